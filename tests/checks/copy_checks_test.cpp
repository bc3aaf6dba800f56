// Copy, verbatim-block, garble and Latin-name checks.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "ideograph_runs.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"

namespace ck = zerafin::checks;
using zerafin::u32;
using zerafin::u32v;

using zerafin::checks::testing::run;

TEST(LongDup, BlocksAndLimits) {
  const u32 s29 = run(0x8000, 29), s60 = run(0x8000, 60);
  EXPECT_FALSE(ck::_has_long_dup(s29, s29, 30));  // source shorter than min_len
  EXPECT_TRUE(ck::_has_long_dup(s29, s29, 25));
  EXPECT_TRUE(ck::_has_long_dup(s60, run(0x9000, 5) + s60.substr(10, 30) + run(0x9100, 5)));
  EXPECT_FALSE(ck::_has_long_dup(s60, run(0x9000, 5) + s60.substr(10, 29) + run(0x9100, 5)));
  // 41 copied characters broken in the middle by one changed character: two blocks of 20.
  u32 broken = s60.substr(0, 41);
  broken[20] = U'\u9200';
  EXPECT_FALSE(ck::_has_long_dup(s60, broken));
  EXPECT_FALSE(ck::_has_long_dup(U"", s60));
  EXPECT_FALSE(ck::_has_long_dup(s60, U""));
}

TEST(MildEcho, AlignedSentences) {
  const u32 a = run(0x8000, 12) + U"。", b = run(0x8100, 12) + U"。", c = run(0x8200, 12) + U"。";
  const u32 x = run(0x8300, 12) + U"。";
  EXPECT_TRUE(ck::_mild_echo(x + b + x, a + b + c));
  EXPECT_FALSE(ck::_mild_echo(x + b, a + b + c));      // counts differ, even with a copy
  EXPECT_FALSE(ck::_mild_echo(b + x + x, a + b + c));  // not aligned
  // A 7-character sentence is left out before the counts are compared.
  EXPECT_TRUE(ck::_mild_echo(b, b + U"七个字的句子。"));
  EXPECT_FALSE(ck::_mild_echo(U"", b));
  EXPECT_FALSE(ck::_mild_echo(b, U""));
  EXPECT_FALSE(ck::_mild_echo(U"短句。", U"短句。"));  // no long sentence at all
  // Above 0.85 with no upper bound; 0.85 itself is not an echo.
  u32 one = b;  // 12 of 13 kept: 0.923
  one[3] = U'\u9300';
  EXPECT_TRUE(ck::_mild_echo(one, b));
  const u32 s20 = run(0x8400, 19) + U"。";
  u32 three = s20;  // 17 of 20 kept: 0.85
  three[2] = U'\u9301';
  three[8] = U'\u9302';
  three[14] = U'\u9303';
  EXPECT_FALSE(ck::_mild_echo(three, s20));
}

TEST(Garble, Patterns) {
  struct Case { u32v text; bool garbled; };
  const Case cases[] = {
      {U"两一个人", true}, {U"渐渐", false}, {U"好好学习", false}, {U"早早起床", false}, {U"高高的", false},
      {U"比他高。", false}, {U"比高。", true}, {U"比便宜！", true}, {U"价格高于。", true},
      {U"价格高于，", true}, {U"价格高于去年。", false},
      {U"中 a", false}, {U"中 ，", true}, {U"中  文", false}, {U"中\u3000文", false},
      {U"", false}, {U"正常的一句话。", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::_has_garble(c.text), c.garbled) << zerafin::to_utf8(c.text);
}

// A doubled character is garble only inside a word: reduplicated words and two words that
// meet on the same character are ordinary Chinese.
TEST(Garble, DoubledCharactersInsideAWord) {
  struct Case { u32v text; bool garbled; };
  const Case cases[] = {
      // reduplication
      {U"他慢慢地走过来。", false}, {U"天天跑步。", false}, {U"足足有三米高。", false},
      {U"短短三天。", false}, {U"迟迟不来。", false}, {U"病情稍稍好转。", false}, {U"你去问问他。", false},
      {U"一一列举。", false}, {U"一一对应。", false}, {U"三三两两地走来。", false}, {U"看看吧。", false},
      {U"大家高高兴兴地回家。", false}, {U"家家户户都亮了灯。", false},
      // two words meeting
      {U"中国国际航空公司。", false}, {U"假期期间景区人多。", false}, {U"其中中央财政补助。", false},
      {U"还需要财政政策配合。", false}, {U"全国疫情情况平稳。", false}, {U"控股股东的责任。", false},
      {U"耕地地力保护补贴。", false}, {U"个别应用用起来不方便。", false}, {U"可以以个人名义申请。", false},
      {U"城市发展展现新貌。", false},
      // a character doubled inside a word
      {U"代表团团长。", false}, {U"学生会会长。", false}, {U"发行A股股票。", false}, {U"2025年年底。", false},
      {U"推动经济济增长。", true}, {U"我们们一起去。", true}, {U"可可以做到。", true}, {U"这样，可可以做到。", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::_has_garble(c.text), c.garbled) << zerafin::to_utf8(c.text);
}

// A space between ideographs splits a word (garble) or separates the parts of a headline.
TEST(Garble, SpacesBetweenIdeographs) {
  EXPECT_TRUE(ck::_has_garble(U"我们是中 国人。"));
  EXPECT_TRUE(ck::_has_garble(U"中 文"));
  EXPECT_FALSE(ck::_has_garble(U"寒潮来袭 北方多地气温骤降"));
  EXPECT_FALSE(ck::_has_garble(U"主场3-1逆转 申城队豪取联赛五连胜"));
  EXPECT_FALSE(ck::_has_garble(U"NBA常规赛：凯尔特人主场大胜 锁定东部第一"));
}

// Ordinary Chinese is not garbled: no paragraph of the article corpus, no source and no good
// rewrite of the rewrite corpora, titles included.
TEST(Garble, CorporaOfOrdinaryChinese) {
  const auto paras = zerafin::testing::corpus_paragraphs();
  ASSERT_FALSE(paras.empty());
  for (const auto& p : paras) EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(p))) << p;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(p.source))) << a.name << ": " << p.source;
      EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(p.good))) << a.name << ": " << p.good;
    }
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(c.source))) << c.kind << ": " << c.source;
    EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(c.good))) << c.kind << ": " << c.good;
  }
}

// Latin tokens are compared whole (a single letter included), as a multiset, together with
// the numbers and tokens beside them; a point that ends a sentence is no part of a token.
TEST(EnMissing, WholeTokensWithTheirNeighbours) {
  struct Case { u32v orig, text; bool missing; };
  const Case cases[] = {
      {U"开放API接口", U"提供API服务", false}, {U"开放API接口", U"提供APIs服务", true},
      {U"开放API接口", U"提供api服务", true},   {U"A股上涨", U"股市上涨", true},
      {U"A股上涨", U"H股上涨", true},           {U"A股上涨", U"A股涨了", false},
      {U"", U"", false},                        {U"没有拉丁字母", U"", false},
      {U"GPT4和GPT4o", U"GPT4o", true},         {U"Qwen2.5模型", U"Qwen2模型", true},
      {U"GPT-4o发布", U"GPT-4发布", true},       {U"USB-C接口", U"USB-A接口", true},
      {U"USB-C接口", U"接口是USB-C", false},     {U"见example.com.", U"请看example.com。", false},
      {U"苹果Inc.公司", U"苹果Inc公司", false},   {U"用C++写", U"用C+写", true},
      // a number beside a token belongs to its name; a quantity does not
      {U"iPhone 15 Pro和Mate 60 Pro", U"Mate 60 Pro和iPhone 15 Pro", false},
      {U"iPhone 15 Pro和Mate 60 Pro", U"iPhone15 Pro和Mate60 Pro", false},
      {U"iPhone 15 Pro和Mate 60 Pro", U"iPhone 15和Mate 60 Pro", true},
      {U"iPhone 15和Mate 60 Pro", U"iPhone 15 Pro和Mate 60", true},
      {U"iPhone 15和Mate 60", U"iPhone 60和Mate 15", true},
      {U"GPT-4o 2024年发布", U"2024年发布的GPT-4o", false},
      {U"iPhone 15 Pro售价5999元", U"售价5999元的iPhone 15 Pro", false},
      // every occurrence counts
      {U"A股和A股", U"A股", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ck::_en_missing(c.orig, c.text), c.missing) << zerafin::to_utf8(c.orig) << " / " << zerafin::to_utf8(c.text);
}

TEST(EnMissing, AddedTokens) {
  EXPECT_TRUE(ck::_en_added(U"USB-C接口", U"USB-A接口"));
  EXPECT_TRUE(ck::_en_added(U"A股上涨", U"A股和H股上涨"));
  EXPECT_FALSE(ck::_en_added(U"A股和H股", U"H股"));
  EXPECT_FALSE(ck::_en_added(U"AI很热", U"AI很火，AI很热"));  // a repeated token adds nothing
  EXPECT_FALSE(ck::_en_added(U"", U"没有"));
}

TEST(LatinCompounds, GroupsTokensAndNumbersApartBySpaces) {
  using V = std::vector<u32>;
  EXPECT_EQ(ck::latin_compounds(U"iPhone 15 Pro和Mate 60 Pro售价5999元"), (V{U"iPhone15Pro", U"Mate60Pro"}));
  EXPECT_EQ(ck::latin_compounds(U"8 GB内存，2024年的GPT-4o"), (V{U"8GB", U"GPT-4o"}));
  EXPECT_EQ(ck::latin_compounds(U"GPT-4o 2024年发布"), (V{U"GPT-4o"}));
  EXPECT_EQ(ck::latin_compounds(U"A股和H股，涨了3 %"), (V{U"A", U"H"}));
  EXPECT_TRUE(ck::latin_compounds(U"3-5元，1.5倍，10:30").empty());
}
