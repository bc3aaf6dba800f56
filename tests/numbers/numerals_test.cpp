// Writing and reading Chinese numerals.
#include <gtest/gtest.h>

#include <climits>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

// One integer with both spellings: short_form is checked against num_to_cn and full_form against
// num_to_cn_full.
struct FormCase {
  long long n;
  const char32_t* short_form;
  const char32_t* full_form;
};

// The forms part in two places. The full form writes the 一 before an inner 十 (110 is 一百一十, not
// 一百十), and it has 亿 where the short form stacks 万, so 100000000 is 一亿 against 一万万.
TEST(Numerals, WorkedExamplesInBothForms) {
  const FormCase cases[] = {
      {0, U"零", U"零"},
      {2, U"二", U"二"},
      {10, U"十", U"十"},
      {15, U"十五", U"十五"},
      {105, U"一百零五", U"一百零五"},
      {110, U"一百十", U"一百一十"},
      {118, U"一百十八", U"一百一十八"},
      {1005, U"一千零五", U"一千零五"},
      {1010, U"一千零十", U"一千零一十"},
      {1100, U"一千一百", U"一千一百"},
      {2000, U"二千", U"二千"},
      {2026, U"二千零二十六", U"二千零二十六"},
      {10000, U"一万", U"一万"},
      {10005, U"一万零五", U"一万零五"},
      {10050, U"一万零五十", U"一万零五十"},
      {10100, U"一万零一百", U"一万零一百"},
      {15000, U"一万五千", U"一万五千"},
      {20000, U"二万", U"二万"},
      {100000, U"十万", U"十万"},
      {100000000, U"一万万", U"一亿"},
      {120000000, U"一万二千万", U"一亿二千万"},
      {-5, U"负五", U"负五"},
      {-118, U"负一百十八", U"负一百一十八"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8(nb::num_to_cn(c.n)), to_utf8(c.short_form)) << c.n;
    EXPECT_EQ(to_utf8(nb::num_to_cn_full(c.n)), to_utf8(c.full_form)) << c.n;
  }
}

// The full form covers up to twelve digits on either side of zero and returns an empty string
// beyond that. LLONG_MIN matters because its positive counterpart does not fit in a long long.
// Note the tails: 10015 ends in 一十五, but 100000015 ends in 十五.
TEST(Numerals, FullFormGroupsAndRange) {
  const std::pair<long long, const char32_t*> cases[] = {
      {100020000, U"一亿零二万"},
      {110000000, U"一亿一千万"},
      {100000015, U"一亿零十五"},
      {1500000000, U"十五亿"},
      {150000, U"十五万"},
      {10015, U"一万零一十五"},
      {1018, U"一千零一十八"},
      {5502000000, U"五十五亿零二百万"},
      {80000000000, U"八百亿"},
      {999999999999, U"九千九百九十九亿九千九百九十九万九千九百九十九"},
      {-999999999999, U"负九千九百九十九亿九千九百九十九万九千九百九十九"},
      {1000000000000, U""},
      {-1000000000000, U""},
      {LLONG_MAX, U""},
      {LLONG_MIN, U""},
  };
  for (const auto& [n, want] : cases) EXPECT_EQ(to_utf8(nb::num_to_cn_full(n)), to_utf8(want)) << n;
}

TEST(Numerals, ShortFormNestsWan) {
  // 123456789 splits into 12345 and 6789. The upper part is itself written with 万, then a second 万
  // follows, then the rest.
  EXPECT_EQ(to_utf8(nb::num_to_cn(123456789)), "一万二千三百四十五万六千七百八十九");
  EXPECT_EQ(to_utf8(nb::num_to_cn(10000100)), "一千万零一百");
  // Any integer has a short form, the extremes included.
  EXPECT_FALSE(nb::num_to_cn(LLONG_MAX).empty());
  EXPECT_EQ(nb::num_to_cn(LLONG_MIN).substr(0, 1), U"负");
}

// The values place a 2 in the ones, tens, hundreds and thousands and in the 万 and 亿 groups, where
// a writer might be tempted to use 两.
TEST(Numerals, NeverWritesLiang) {
  for (long long n : {2LL, 22LL, 200LL, 2222LL, 20000LL, 22222222LL, 222222222222LL - 1, 200000000LL}) {
    EXPECT_EQ(nb::num_to_cn(n).find(U'两'), u32::npos) << n;
    EXPECT_EQ(nb::num_to_cn_full(n).find(U'两'), u32::npos) << n;
  }
}

// The two helpers differ at the front: 15 standing alone is 十五, but as a remainder after a higher
// group it is 一十五.
TEST(Numerals, GroupHelpers) {
  EXPECT_EQ(to_utf8(nb::_cn_small_full(0)), "零");
  EXPECT_EQ(to_utf8(nb::_cn_small_full(15)), "十五");
  EXPECT_EQ(to_utf8(nb::_cn_remainder(10)), "一十");
  EXPECT_EQ(to_utf8(nb::_cn_remainder(18)), "一十八");
  EXPECT_EQ(to_utf8(nb::_cn_remainder(9999)), "九千九百九十九");
}

TEST(Numerals, ReadingChineseNumerals) {
  // A closing 两 is read as the unit of weight and adds nothing, so 四百两 is 400, while in 两万 it is
  // the digit two. Digits without place words do not add up: in 二零二四 each replaces the one before,
  // leaving 4.
  const std::pair<const char32_t*, long long> cases[] = {
      {U"", 0},
      {U"两", 0},
      {U"一两", 1},
      {U"四百两", 400},
      {U"两万", 20000},
      {U"两千五百", 2500},
      {U"两十", 10},
      {U"十五", 15},
      {U"一百零五", 105},
      {U"一万零五", 10005},
      {U"七百万", 7000000},
      {U"三万五千", 35000},
      {U"一亿二千万", 120000000},
      {U"三亿五千万", 350000000},
      {U"一万亿", 10000},
      {U"二零二四", 4},
      {U"一一", 1},
      {U"十几", 10},
      {U"零", 0},
      {U"百", 100},
  };
  for (const auto& [s, want] : cases) EXPECT_EQ(nb::cn_to_int(s), want) << to_utf8(s);
}

// Samples must stay within the full form's range. Past it the writer returns an empty string,
// which reads back as 0.
TEST(Numerals, ReadingRoundTripsTheFullForm) {
  for (long long n : {7LL, 15LL, 110LL, 1018LL, 10015LL, 120000000LL, 5502000000LL, 999999999999LL})
    EXPECT_EQ(nb::cn_to_int(nb::num_to_cn_full(n)), n) << n;
}

}  // namespace
