// Number segments, their values and the locks' sentence cut.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

// Pins where numbers are found in a text, what value each one yields and where the text is cut
// into sentence pieces. The matches are flattened to text@start-end and joined with |, so one
// string compares wording, order and position at once, and an empty string means no match. Offsets
// count UTF-32 characters with the end exclusive: in 共5 个 the segment covers characters 1 and 2,
// the digit and the space behind it.
std::string segs(const std::u32string& text) {
  std::string out;
  for (const auto& s : nb::_num_matches(text)) {
    if (!out.empty()) out += "|";
    out += to_utf8(s.text) + "@" + std::to_string(s.start) + "-" + std::to_string(s.end);
  }
  return out;
}

TEST(NumSegments, SegmentLists) {
  const std::pair<const char32_t*, const char*> cases[] = {
      {U"共5 个", "5 @1-3"},
      {U"增长１２％", "１２@2-4"},
      {U"3．5亿", "3@0-1|5亿@2-4"},
      // Runs that are words are no segments; 十分钟 and 百分之五 are numbers.
      {U"一一对应", ""},
      {U"万一出事", ""},
      {U"千万不要", ""},
      {U"千万人", "千万@0-2"},
      {U"十分钟", "十@0-1"},
      {U"增长百分之五", "五@5-6"},
      {U"五%", "五@0-1"},
      {U"老百姓", ""},
      {U"第一", ""},
      {U"一个人", ""},
      {U"十分", ""},
      {U"3千万", "3千万@0-3"},
      {U"3,000人", "3,000@0-5"},
      {U"350千克", "350@0-3"},
      {U"八千八百六十万千瓦", "八千八百六十万@0-7"},
      {U"二〇二四年", "二〇二四@0-4"},
      {U"3.5万", "3.5万@0-4"},
      {U"1.2.3", "1.2@0-3|3@4-5"},
      {U"十一个人", "十一@0-2"},
      {U"两万人", "两万@0-2"},
      {U"两千五百", "两千五百@0-4"},
      {U"两三个", ""},
      {U"两个", ""},
      {U"一两万", "两万@1-3"},
      {U"四百两", "四百@0-2"},
      {U"零", "零@0-1"},
      {U"12  ", "12  @0-4"},
      {U"第三章有1.5亿和二十人", "1.5亿@4-8|二十@9-11"},
      {U"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(segs(in), want) << to_utf8(in);
}

TEST(NumSegments, Values) {
  const std::pair<const char32_t*, double> cases[] = {
      {U"3.5万", 35000.0}, {U"12 ", 12.0},   {U"四百", 400.0},   {U"十二", 12.0},       {U"１２", 12.0},
      {U"5亿", 5e8},       {U"7 百", 700.0}, {U"2千", 2000.0},   {U"零", 0.0},          {U"三万五千", 35000.0},
      {U"两万", 20000.0},  {U"3千万", 3e7},  {U"3,000", 3000.0}, {U"二〇二四", 2024.0}, {U"二零二四", 2024.0},
  };
  for (const auto& [in, want] : cases) {
    auto v = nb::_seg_value(in);
    ASSERT_TRUE(v.has_value()) << to_utf8(in);
    EXPECT_DOUBLE_EQ(*v, want) << to_utf8(in);
  }
}

TEST(NumSegments, SentencePieces) {
  using V = std::vector<u32>;
  // A mark stays with the piece before it, and a text ending in a mark leaves an empty last piece;
  // 好!! is cut after each mark.
  EXPECT_EQ(nb::_split_sents(U"甲。乙！"), (V{U"甲。", U"乙！", U""}));
  EXPECT_EQ(nb::_split_sents(U""), (V{U""}));
  EXPECT_EQ(nb::_split_sents(U"好!!"), (V{U"好!", U"!", U""}));
  EXPECT_EQ(nb::_split_sents(U"a;b?c；d"), (V{U"a;", U"b?", U"c；", U"d"}));
  const u32 text = U"第一句。  第二句？第三\n句";
  u32 joined;
  // Joined without a separator, the pieces must give back the whole text, spaces and line break
  // included.
  for (const auto& p : nb::_split_sents(text)) joined += p;
  EXPECT_EQ(joined, text);
}

}  // namespace
