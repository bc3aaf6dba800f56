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
      // other hyphens, asterisks and quotation marks go; a hyphen inside a Latin token stays
      {U"e-mail", U"e-mail"},
      {U"好- 吧", U"好 吧"},
      {U"外援让-保罗·马丁", U"外援让-保罗·马丁"},
      {U"**重点**", U"重点"},
      {U"*强调*了", U"强调了"},
      {U"\u201c你好\u201d", U"你好"},
      {U"「他说」'ok'", U"他说ok"},
      // number punctuation
      {U"1.5", U"1.5"},
      {U"1.2.3", U"1.2.3"},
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
      {U"车速20公里/小时，票价5元/人，和/或", U"车速20公里/小时，票价5元/人，和/或"},
      {U"a/b", U"a/b"},
      // white space next to full-width marks
      {U"你好 。", U"你好。"},
      {U"（ 注 ）", U"（注）"},
      // bare leaked placeholder words between digits
      {U"3DECIMAL5", U"3.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(clean_english_punctuation(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// Signs, percents, scores, dates, versions, addresses and phone numbers keep their form;
// a hyphen is a range only where it reads as one.
TEST(CleanEnglishPunctuation, KeepsSignsScoresAndCodes) {
  const Case cases[] = {
      {U"气温降到-15℃", U"气温降到-15℃"},
      {U"从-5到-3度", U"从-5到-3度"},
      {U"占比30 %", U"占比30 %"},
      {U"中国队3-1战胜日本队", U"中国队3-1战胜日本队"},
      {U"中国队以1-3负于日本队", U"中国队以1-3负于日本队"},
      {U"比分定格在2-2", U"比分定格在2-2"},
      {U"小将以11-9、8-11、11-7、11-6逆转", U"小将以11-9、8-11、11-7、11-6逆转"},
      {U"以19-21、21-18、21-16取胜", U"以19-21、21-18、21-16取胜"},
      {U"2024-01", U"2024-01"},
      {U"版本1.2.3", U"版本1.2.3"},
      {U"地址10.0.0.0", U"地址10.0.0.0"},
      {U"COVID-19", U"COVID-19"},
      {U"A-1", U"A-1"},
      {U"电话010-12345678", U"电话010-12345678"},
      {U"热线400-820-8820", U"热线400-820-8820"},
      {U"10:30开会", U"10:30开会"},
      {U"比例:1", U"比例：1"},
      {U"价格3-5元", U"价格3到5元"},
      {U"增长10-20%", U"增长10到20%"},
      {U"气温5-3度", U"气温5-3度"},  // no lower bound first: no range
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(clean_english_punctuation(c.in)), to_utf8(c.want)) << to_utf8(c.in);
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
  for (const auto& c : cases) EXPECT_EQ(to_utf8(clean_english_punctuation(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(CleanPunctOverlap, EdgeCases) {
  const Case cases[] = {
      {U"", U""},       {U"好吗？。", U"好吗？"},     {U"真的！。", U"真的！"}, {U"然后，。", U"然后。"},
      {U"；。", U"。"}, {U"是吗？。。", U"是吗？。"}, {U"没事。", U"没事。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_clean_punct_overlap(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(PostCorrectText, DictionaryInOrderThenTrim) {
  const Case cases[] = {
      {U"", U""},
      {U"个个月", U"个月"},
      {U"个个个月", U"个个月"},  // once per occurrence
      {U"简历筹选靠技术栩", U"简历筛选靠技术栈"},
      {U" \n 逆袠 之路 \n\t", U"逆袭 之路"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(post_correct_text(U"原文不参与", c.in)), to_utf8(c.want)) << to_utf8(c.in);
  EXPECT_EQ(post_correct_text(U"", U"技术栉刃"), U"技术栈");
}

// Entries that change a number or a real phrase fire only toward the source's own form; the
// others only where they stand as the typo, and never where the source has the same text.
TEST(PostCorrectText, OnlyWhereTheTypoStands) {
  const struct {
    const char32_t* orig;
    const char32_t* in;
    const char32_t* want;
  } cases[] = {
      {U"他拿到了七八个大厂的录用", U"两七八个大厂", U"七八个大厂"},  // the longer entry runs first
      {U"他面试了两三个人", U"两七八个人", U"两三个人"},
      {U"原文不参与", U"两七八个人", U"两七八个人"},
      {U"原文不参与", U"两七八个大厂", U"两七八个大厂"},
      {U"市值上千亿美元的公司", U"市值上千亿美元的公司", U"市值上千亿美元的公司"},
      {U"原文不参与", U"上千亿美元", U"上千亿美元"},
      {U"原文不参与", U"规模上千亿美。", U"规模上千亿。"},
      {U"价格与销量呈负向的关系", U"价格和销量呈负向的关系", U"价格和销量呈负向的关系"},
      {U"原文不参与", U"负向的关系", U"负向的关系"},
      {U"大厂有严格筛选标准", U"大厂有负向的关系", U"大厂有严格筛选标准"},
      {U"原文不参与", U"员工同事都来了", U"员工同事都来了"},
      {U"原文不参与", U"职工同事都来了", U"职工同事都来了"},
      {U"原文不参与", U"我和工同事吃饭", U"我和工位同事吃饭"},
      {U"原文不参与", U"归还阶段", U"归还阶段"},
      {U"原文不参与", U"毕业生涯", U"毕业生涯"},
      {U"985高校毕业生", U"毕业生涯", U"毕业生"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(post_correct_text(c.orig, c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

}  // namespace
