// Whole-article acceptance.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "common/text.h"
#include "support/rewrite_corpus.h"

namespace ck = zerafin::checks;
using zerafin::u32;

namespace {

// A rewrite unlike its source character by character (ratio well below 0.65).
u32 filler(size_t n) {
  static const u32 pool = U"甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";
  u32 out;
  for (size_t i = 0; i < n; ++i) out += pool[i % pool.size()];
  return out;
}

u32 source(size_t n) {
  static const u32 pool = U"春夏秋冬东南西北金木水火土风雨雷电山川湖海";
  u32 out;
  for (size_t i = 0; i < n; ++i) out += pool[i % pool.size()];
  return out;
}

TEST(FullQuality, NumbersKept) {
  // A source without numbers passes whatever the output holds.
  EXPECT_TRUE(ck::_full_quality_ok(source(40), filler(40) + U"123"));
  // 2024, 2024, 15 against 2024 and 十五: 1 of 3 missing, not below 0.3.
  EXPECT_FALSE(ck::_full_quality_ok(source(40) + U"2024年2024年15人", filler(40) + U"2024年十五人"));
  // Ten numbers, two missing, a Chinese numeral present: 0.2 passes.
  u32 orig = source(40), out = filler(40) + U"一";
  for (int i = 10; i < 20; ++i) {
    orig += zerafin::from_utf8(std::to_string(i)) + U"个";
    if (i >= 12) out += zerafin::from_utf8(std::to_string(i)) + U"个";
  }
  EXPECT_TRUE(ck::_full_quality_ok(orig, out));
  // Any missing number fails without a Chinese numeral character in the output.
  EXPECT_FALSE(ck::_full_quality_ok(source(40) + u32(U"1a2b3c4d5e6f7g8h9i10j"), filler(40) + U"1a2b3c4d5e6f7g8h9i"));
  // One number written three times and lost counts three times: 3 of 10 fails.
  u32 o3 = source(40), n3 = filler(40) + U"一";
  for (int i = 0; i < 7; ++i) {
    o3 += zerafin::from_utf8(std::to_string(20 + i)) + U"个";
    n3 += zerafin::from_utf8(std::to_string(20 + i)) + U"个";
  }
  o3 += U"99个99个99个";
  EXPECT_FALSE(ck::_full_quality_ok(o3, n3));
  // Whole matches compared as text: 12 is missing when the output has only 2012; 3.0 is not 3.
  EXPECT_FALSE(ck::_full_quality_ok(source(40) + U"12", filler(40) + U"2012"));
  EXPECT_FALSE(ck::_full_quality_ok(source(40) + U"3.0", filler(40) + U"3"));
  // Numbers compare as the numbers they are: thousands commas and full-width digits.
  EXPECT_TRUE(ck::_full_quality_ok(source(40) + U"3,000人", filler(40) + U"3000人"));
  EXPECT_TRUE(ck::_full_quality_ok(source(40) + U"２０２４年", filler(40) + U"2024年"));
  EXPECT_TRUE(ck::_full_quality_ok(source(40) + U"2024年共1,234,567人", filler(40) + U"２０２４年共1234567人"));
  EXPECT_FALSE(ck::_full_quality_ok(source(40) + U"3,000人", filler(40) + U"300人"));
}

TEST(FullQuality, ParagraphsKept) {
  const u32 b = source(20), r = filler(20);
  auto blocks = [](const u32& piece, int n) {
    u32 out;
    for (int i = 0; i < n; ++i) out += (i ? U"\n\n" : U"") + piece;
    return out;
  };
  EXPECT_FALSE(ck::_full_quality_ok(blocks(b, 5), blocks(r, 3) + filler(40)));
  EXPECT_TRUE(ck::_full_quality_ok(blocks(b, 5), blocks(r, 4) + filler(20)));
  // One block in the source (single line breaks) never fails this test.
  EXPECT_TRUE(ck::_full_quality_ok(b + U"\n" + b + U"\n" + b, filler(62)));
}

TEST(FullQuality, LengthKeptInIntegers) {
  const u32 orig = source(100);
  EXPECT_TRUE(ck::_full_quality_ok(orig, filler(55)));
  EXPECT_FALSE(ck::_full_quality_ok(orig, filler(54)));
}

TEST(FullQuality, ClockTimesAndSimilarity) {
  EXPECT_FALSE(ck::_full_quality_ok(source(30) + U"晚上8点到达", filler(30) + U"用了8个小时到达"));
  EXPECT_TRUE(ck::_full_quality_ok(source(30) + U"晚上8点到达", filler(30) + U"8点用了8个小时到达"));
  // A duration the source itself states is kept, not a clock time misread; one more of it is.
  EXPECT_TRUE(
      ck::_full_quality_ok(source(30) + U"晚上八点出发，开了8小时车", filler(30) + U"开了8小时车，晚上八点出发"));
  EXPECT_TRUE(
      ck::_full_quality_ok(source(30) + U"晚上8点出发，开了8小时车", filler(30) + U"开了8个小时车，晚上8点出发"));
  EXPECT_FALSE(
      ck::_full_quality_ok(source(30) + U"晚上八点出发，开了8小时车", filler(30) + U"开了8小时车，8个小时出发"));
  EXPECT_FALSE(ck::_full_quality_ok(source(50), source(50)));
  EXPECT_FALSE(ck::_full_quality_ok(U"", U""));
}

// A rewrite a careful writer hands in keeps every fact and reads differently enough: accepted.
TEST(FullQuality, GoodRewritesAccepted) {
  const auto articles = zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR);
  ASSERT_FALSE(articles.empty());
  for (const auto& a : articles) {
    SCOPED_TRACE(a.name);
    std::vector<u32> src, good;
    for (const auto& p : a.paragraphs) {
      src.push_back(zerafin::from_utf8(p.source));
      good.push_back(zerafin::from_utf8(p.good));
    }
    EXPECT_TRUE(ck::_full_quality_ok(zerafin::join(src, U"\n\n"), zerafin::join(good, U"\n\n")));
  }
}

}  // namespace
