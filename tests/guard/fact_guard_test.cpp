// The fact guard: numbers read by value, instruction text stripped, paragraphs paired, and
// failing paragraphs replaced by the local rewrite of their source.
#include "guard/fact_guard.h"

#include <gtest/gtest.h>

#include "common/similarity.h"
#include "support/corpus.h"

namespace zerafin::guard {
namespace {

std::vector<std::string> values(const char32_t* s) { return number_values(s); }

TEST(FactGuardNumbers, ReadsEveryFormByValue) {
  struct Case {
    const char32_t* text;
    std::vector<std::string> want;
  } cases[] = {
      {U"投资约158亿元，全长12.6公里", {"15800000000", "12.6"}},
      {U"三千万元和3000万元", {"30000000", "30000000"}},
      {U"增长百分之十五，也就是15%", {"15", "15"}},
      {U"百分之五", {"5"}},
      {U"二〇二四年和2024年", {"2024", "2024"}},
      {U"三点五倍，四点五亿", {"3.5", "450000000"}},
      {U"两百多名志愿者，三座车站", {"200", "3"}},
      {U"千万不要，十分方便，万一不行，一些人，今年", {}},
      {U"1,200吨，１２吨", {"1200", "12"}},
      {U"第十一个冠军", {"11"}},
  };
  for (const auto& c : cases) EXPECT_EQ(values(c.text), c.want) << to_utf8(c.text);
  // A rewrite's lone 一 or 十 before a measure word is a number too; a source's is not.
  EXPECT_EQ(number_values(U"一个人走了十天", true), (std::vector<std::string>{"1", "10"}));
  EXPECT_EQ(number_values(U"第五名", true), (std::vector<std::string>{"5"}));
  // A source's 十天 counts (a rewrite writing 二十天 changed it); its 一个 asks for nothing.
  EXPECT_EQ(number_values(U"一个人走了十天"), std::vector<std::string>{"10"});
}

TEST(FactGuardNumbers, GluedNumbers) {
  EXPECT_TRUE(has_glued_numbers(U"780亿元", U"七百八十亿780亿元"));
  EXPECT_TRUE(has_glued_numbers(U"8495万台和413.5万台", U"八84953413.5万台"));
  EXPECT_FALSE(has_glued_numbers(U"780亿元", U"780亿元"));
  EXPECT_FALSE(has_glued_numbers(U"第3十", U"第3十"));  // the source's own pair stays
  EXPECT_FALSE(has_glued_numbers(U"周一8点开会", U"周一8点开会"));
  EXPECT_FALSE(has_glued_numbers(U"下周一8点开会", U"周一8点才开会"));  // 周一 is no number
}

TEST(FactGuardStrip, InstructionTextTheSourceLacks) {
  struct Case {
    const char32_t* source;
    const char32_t* text;
    const char32_t* want;
  } cases[] = {
      {U"价格上涨了5%。", U"以下是改写后的文章：\n价格涨了5%。", U"\n价格涨了5%。"},
      {U"价格上涨了5%。", U"好的，以下是改写后的内容：价格涨了5%。", U"价格涨了5%。"},
      {U"价格上涨了5%。", U"改写后：价格涨了5%。", U"价格涨了5%。"},
      {U"部门称价格上涨了5%。", U"部门，以下是改写后的内容：价格涨了5%。", U"部门，价格涨了5%。"},
      {U"我国人口下降。", U"以下是改写后的文章国人口在减少。", U"国人口在减少。"},
      {U"价格上涨了5%。", U"价格涨了5%。（所有数字均保持不变，段落数量与原文一致。）", U"价格涨了5%。"},
      {U"价格上涨了5%。", U"⟦数字锁定⟧本段包含这些数字：5。改写后这些数字必须全部原样出现。⟦/数字锁定⟧价格涨了5%。",
       U"价格涨了5%。"},
      {U"价格上涨了5%。", U"[数字锁定：5]价格涨了5%。", U"价格涨了5%。"},
      {U"价格上涨了5%", U"价格涨了5%所有数字均保持不变，段落数量与原文一致。", U"价格涨了5%"},
      {U"价格上涨了5%。", U"价格涨了5%。所有数继续保持不变，段落数量与原文一致。", U"价格涨了5%。"},
      {U"面积保持不变。", U"面积维持不变。", U"面积维持不变。"},
      {U"就业人数保持不变。", U"就业的人数保持不变。", U"就业的人数保持不变。"},
      // The source's own text stays, also where a split paragraph opens a line with it.
      {U"改写后：这是标题。", U"改写后：这是标题。", U"改写后：这是标题。"},
      {U"办法已印发。这次修改主要涉及三个方面：对象、标准和方式。",
       U"办法已印发。\n这次修改主要涉及三个方面：对象、标准和方式。",
       U"办法已印发。\n这次修改主要涉及三个方面：对象、标准和方式。"},
      {U"价格上涨了5%。", U"价格涨了5%。", U"价格涨了5%。"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_instruction_text(c.source, c.text), c.want) << to_utf8(c.text);
}

TEST(FactGuard, ReplacesOnlyTheParagraphsThatFail) {
  const u32 source =
      U"地铁5号线今日开通，全长12.6公里。\n\n共设8座车站，总投资约158亿元。\n\n乘客都说很方便，通勤时间缩短了不少。";
  struct Case {
    const char32_t* result;
    std::vector<size_t> replaced;
    std::string reason;
  } cases[] = {
      {U"5号线地铁今天通车，总长12.6公里。\n\n一共有8座车站，总投资大约158亿元。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。",
       {},
       ""},
      {U"5号线地铁今天通车，总长12.8公里。\n\n一共有8座车站，总投资大约158亿元。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。",
       {0},
       "numbers"},
      {U"5号线地铁今天通车，总长12.6公里。\n\n一共有8座车站，总投资大约一百五十八亿元。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。",
       {},
       ""},
      {U"5号线地铁今天通车，总长12.6公里。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。", {1}, "missing"},
      {U"カカカカカカカカカカカカ\n\nカカカカカカカカ\n\nカカカカカカカカ", {0, 1, 2}, ""},
      {U"", {0, 1, 2}, "missing"},
      {U"5号线地铁今天通车，总长12.6公里。\n\n一共有8座车站，in other words，总投资大约158亿元。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。",
       {},
       ""},
      {U"5号线地铁今天通车，总长12.6公里。\n\n一共有8座车站，总投资大约158亿元，真是great。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。",
       {},
       ""},
      {U"5号线地铁今天通车，总长12.6公里。\n\n一共有8座車站，总投资大约158亿元。\n\n乘客们都觉得挺方便，上下班路上省了不少时间。",
       {},
       ""},
  };
  for (const auto& c : cases) {
    const GuardResult g = guard_facts(source, c.result);
    std::vector<size_t> got;
    for (const auto& r : g.replacements) got.push_back(r.index);
    EXPECT_EQ(got, c.replaced) << to_utf8(c.result);
    if (!c.reason.empty() && !g.replacements.empty()) {
      EXPECT_EQ(g.replacements[0].reason, c.reason);
    }
    const std::vector<u32> paras = paragraph_list(g.text);
    ASSERT_EQ(paras.size(), 3u) << to_utf8(g.text);
    EXPECT_FALSE(contains(g.text, U"車"));
    EXPECT_FALSE(contains(g.text, U"great") || contains(g.text, U"words") || contains(g.text, U"，，"))
        << to_utf8(g.text);
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(breaks_facts(paragraph_list(source)[i], paras[i])) << to_utf8(paras[i]);
    EXPECT_FALSE(startswith(paras[2], U"说白了"));
  }
}

// Each paragraph says where its text came from; a failing paragraph is asked once more
// before the safe text stands in, and the second answer is judged like the first.
TEST(FactGuard, VerdictsAndTheSecondAnswer) {
  const u32 src = U"总长12.6公里，共设8座车站。\n\n乘客们都觉得挺方便。";
  const u32 bad = U"总长12.8公里，共设8座车站。\n\n大家都说挺方便的。";
  const GuardResult plain = guard_facts(src, bad);
  ASSERT_EQ(plain.paragraphs.size(), 2u);
  EXPECT_NE(plain.paragraphs[0].source, "model");
  EXPECT_EQ(plain.paragraphs[0].reason, "numbers");
  EXPECT_EQ(plain.paragraphs[1].source, "model");
  EXPECT_EQ(guard_reason_text("numbers"), "数字与原文不符");

  std::vector<size_t> asked;
  const GuardResult fixed = guard_facts(src, bad, [&](size_t i, u32v, u32v) {
    asked.push_back(i);
    return u32(U"全线12.6公里，一共8座车站。");
  });
  EXPECT_EQ(asked, std::vector<size_t>{0});
  EXPECT_TRUE(fixed.replacements.empty());
  EXPECT_EQ(fixed.paragraphs[0].source, "model");
  EXPECT_TRUE(fixed.paragraphs[0].reasked);
  EXPECT_EQ(paragraph_list(fixed.text)[0], U"全线12.6公里，一共8座车站。");

  const GuardResult still = guard_facts(src, bad, [](size_t, u32v, u32v) { return u32(U"全线13公里。"); });
  ASSERT_EQ(still.replacements.size(), 1u);
  EXPECT_FALSE(still.paragraphs[0].reasked);
  EXPECT_NE(still.paragraphs[0].source, "model");
}

// A source pasted with single line breaks has a paragraph per line; an empty source leaves
// the result alone.
TEST(FactGuard, TraditionalCharactersTheSourceLacksAreSimplified) {
  const GuardResult g = guard_facts(U"乾隆年间，他说了3句话。", U"乾隆年間，他說了3句話。");
  EXPECT_TRUE(g.replacements.empty());
  EXPECT_EQ(g.text, U"乾隆年间，他说了3句话。");
}

// Latin words the source has stay, whatever surrounds them.
TEST(FactGuard, LatinWordsOfTheSourceStay) {
  const u32 src = U"一季度GDP增长5.3%，CPI与上年持平。";
  const GuardResult g = guard_facts(src, U"一季度GDP涨了5.3%，by the way，CPI和上年差不多。");
  EXPECT_TRUE(g.replacements.empty());
  EXPECT_EQ(g.text, U"一季度GDP涨了5.3%，CPI和上年差不多。");
  // A phrase at the end of a heading goes without taking the paragraph break with it.
  EXPECT_EQ(guard_facts(U"标题\n\n正文。", U"标题 overall\n\n正文。").text, U"标题\n\n正文。");
}

TEST(FactGuard, SingleLineBreaksAndEmptySource) {
  const GuardResult g =
      guard_facts(U"标题一行\n正文有3个数字，分别是4和5。", U"标题一行\n\n正文有3个数字，分别是4和5。");
  EXPECT_TRUE(g.replacements.empty());
  EXPECT_EQ(g.text, U"标题一行\n\n正文有3个数字，分别是4和5。");
  EXPECT_EQ(guard_facts(U"", U"随便").text, U"随便");
}

// Over the corpus: an article that is its own rewrite passes untouched (apart from the
// blank-line join), and a nonsense result becomes the local rewrites, every number kept.
TEST(FactGuard, CorpusIdentityAndNonsense) {
  const auto articles = zerafin::testing::corpus_articles();
  ASSERT_FALSE(articles.empty());
  for (const auto& a : articles) {
    const u32 src = from_utf8(a.text);
    const GuardResult same = guard_facts(src, src);
    EXPECT_TRUE(same.replacements.empty())
        << a.name << " " << same.replacements[0].index << " " << same.replacements[0].reason;
    EXPECT_EQ(same.text, join(paragraph_list(src), U"\n\n")) << a.name;
    const GuardResult junk = guard_facts(src, U"カカカカカカ\n\n乱码乱码");
    const std::vector<u32> sp = paragraph_list(src), gp = paragraph_list(junk.text);
    ASSERT_EQ(gp.size(), sp.size()) << a.name;
    for (size_t i = 0; i < sp.size(); ++i) {
      EXPECT_EQ(number_values(gp[i]), number_values(sp[i])) << a.name << " " << i;
      EXPECT_FALSE(breaks_facts(sp[i], gp[i])) << a.name << " " << i;
    }
  }
}

}  // namespace
}  // namespace zerafin::guard
