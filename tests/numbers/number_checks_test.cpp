// The number checks used by the retry and badness tests.
#include <gtest/gtest.h>

#include <climits>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

TEST(NumberValues, ArabicAndChinese) {
  const std::pair<const char32_t*, std::set<long long>> cases[] = {
      {U"投资2.5万元", {25000}},
      {U"两万五千", {25000}},
      {U"5千万", {5000, 10000000}},
      {U"3万亿", {30000}},
      {U"第十", {}},
      {U"0", {0}},
      {U"3.7个", {3}},
      {U"１２万", {120000}},
      {U"5 百人和七十万", {500, 700000}},
      {U"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(nb::extract_num_vals(text), want) << to_utf8(text);
}

TEST(NumberValues, HugeNumbersNeverFail) {
  const u32 digits400(400, U'9');
  EXPECT_TRUE(nb::extract_num_vals(digits400).empty());
  EXPECT_EQ(nb::extract_num_vals(u32(25, U'9')), std::set<long long>{LLONG_MAX});
  EXPECT_FALSE(nb::num_magnitude_mismatch(digits400, digits400));
  EXPECT_TRUE(nb::check_number_mutation(U"5", digits400));
  EXPECT_FALSE(nb::check_number_mutation(digits400, digits400));
}

TEST(MagnitudeMismatch, EdgeCases) {
  struct Case {
    const char32_t* orig;
    const char32_t* rewrite;
    double threshold;
    bool want;
  };
  const Case cases[] = {
      {U"投资2.5万", U"两万五千", 1.15, false},
      {U"70万", U"700万", 3.0, true},
      {U"70万", U"75万", 1.15, false},
      {U"70万", U"90万", 1.15, true},
      {U"5千万", U"五千万", 3.0, true},
      {U"没有数字", U"70万", 3.0, false},
      {U"70万", U"没有数字", 3.0, false},
      // A zero in the rewrite against a positive source value: ratio 0.
      {U"有5个", U"有0个", 3.0, true},
      // A nearest source value 0 skips the value.
      {U"0和100", U"1", 3.0, false},
      // Exactly the threshold is no mismatch (strict comparisons).
      {U"10个", U"30个", 3.0, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nb::num_magnitude_mismatch(c.orig, c.rewrite, c.threshold), c.want)
        << to_utf8(c.orig) << " / " << to_utf8(c.rewrite);
  EXPECT_TRUE(nb::num_magnitude_mismatch(U"70万", U"700万"));  // default threshold 3.0
}

TEST(NumberMutation, EdgeCases) {
  struct Case {
    const char32_t* orig;
    const char32_t* rewrite;
    bool want;
  };
  const Case cases[] = {
      {U"增长5%", U"增长50%", true},
      {U"增长5%", U"增长49%", false},
      {U"有5个", U"有0.5个", true},
      {U"有5个", U"有0．5个", true},
      {U"没有数字", U"共有150人", true},
      {U"没有数字", U"共有99人", false},
      {U"七八个人", U"78个人", true},
      {U"三十个人", U"30个人", true},
      {U"七八个人", U"七八十个人", false},
      {U"七八个人", U"7个人", false},
      {U"三到五人", U"35人", true},
      {U"2023年", U"0年", true},
      {U"0个", U"0个", false},
      {U"0个和50个", U"1个", false},
      // Nearest on a tie is the first in text order: 20 is as near to 1 as to 39.
      {U"1和39", U"20", true},
      {U"39和1", U"20", false},
      {U"2023年增长了3成", U"2023年增长了3成", false},
      {U"", U"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nb::check_number_mutation(c.orig, c.rewrite), c.want) << to_utf8(c.orig) << " / " << to_utf8(c.rewrite);
}

}  // namespace
