// Punctuation normalisation, the doubled-end-mark cleanup and the typo dictionary.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

struct Case {
  const char32_t* in;
  const char32_t* want;
};

TEST(CleanEnglishPunctuation, EdgeCases) {
  const Case cases[] = {
      {U"", U""},
      // digit ranges
      {U"3-5", U"3到5"},
      {U"3 ~ 5", U"3到5"},
      {U"2020—2021", U"2020到2021"},
      {U"第3–5章", U"第3到5章"},
      // other hyphens, asterisks and quotation marks go
      {U"e-mail", U"email"},
      {U"**重点**", U"重点"},
      {U"*强调*了", U"强调了"},
      {U"\u201c你好\u201d", U"你好"},
      {U"「他说」'ok'", U"他说ok"},
      // number punctuation
      {U"1.5", U"1.5"},
      {U"1.2.3", U"1.2。3"},
      {U"see Word.", U"see Word。"},
      {U"好,对吧?", U"好，对吧？"},
      {U"注意:看(这里)[一]", U"注意：看（这里）【一】"},
      {U"a<b>{c}", U"abc"},
      // markdown heading marks and stray symbols
      {U"# 标题\n正文", U"标题\n正文"},
      {U"#标题", U"标题"},
      {U"#1号", U"#1号"},
      {U"##", U""},
      {U"50%", U"50%"},
      {U"增长 % 了", U"增长  了"},
      {U"甲 / 乙", U"甲  乙"},
      {U"a/b", U"a/b"},
      // white space next to full-width marks
      {U"你好 。", U"你好。"},
      {U"（ 注 ）", U"（注）"},
      // bare leaked placeholder words between digits
      {U"3DECIMAL5", U"3.5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(clean_english_punctuation(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// Number forms that the punctuation pass must not break.
TEST(CleanEnglishPunctuation, KeepsNumberForms) {
  const Case cases[] = {
      // a thousands comma stays ASCII (not "1，000")
      {U"1,000", U"1,000"},
      {U"营收1,234,567元", U"营收1,234,567元"},
      {U"3DECIMAL_COMMA000", U"3,000"},
      {U"甲,乙", U"甲，乙"},
      // ISO dates keep their hyphens (not "2024到01到15"); true ranges still become 到
      {U"2024-01-15", U"2024-01-15"},
      {U"会议于2024-1-5召开，为期3-5天", U"会议于2024-1-5召开，为期3到5天"},
      {U"2024-01-15~2024-01-20", U"2024-01-15到2024-01-20"},
      {U"2020-2021", U"2020到2021"},
      // a Chinese-numeral percentage keeps its sign for the percentage conversion
      {U"增长三十%", U"增长三十%"},
      {U"降了两%，", U"降了两%，"},
      {U"好%", U"好"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(clean_english_punctuation(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(CleanPunctOverlap, EdgeCases) {
  const Case cases[] = {
      {U"", U""},
      {U"好吗？。", U"好吗？"},
      {U"真的！。", U"真的！"},
      {U"然后，。", U"然后。"},
      {U"；。", U"。"},
      {U"是吗？。。", U"是吗？。"},
      {U"没事。", U"没事。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_clean_punct_overlap(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(PostCorrectText, DictionaryInOrderThenTrim) {
  const Case cases[] = {
      {U"", U""},
      {U"两七八个大厂", U"七八个大厂"},   // the longer entry runs first
      {U"两七八个人", U"两三个人"},
      {U"个个月", U"个月"},
      {U"个个个月", U"个个月"},           // once per occurrence
      {U"简历筹选靠技术栩", U"简历筛选靠技术栈"},
      {U" \n 逆袠 之路 \n\t", U"逆袭 之路"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(post_correct_text(U"原文不参与", c.in)), to_utf8(c.want)) << to_utf8(c.in);
  EXPECT_EQ(post_correct_text(U"", U"技术栉刃"), U"技术栈");
}

}  // namespace
