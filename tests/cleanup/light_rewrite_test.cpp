// Model-free local rewriting.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "guard/guard_internal.h"
#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/paragraph_kind.h"
#include "common/text.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"
#include "support/support.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

struct Case {
  u32 in;
  u32 want;
};

TEST(LightPostprocess, SynonymPairsInOrder) {
  const Case cases[] = {
      {U"所以他走了", U"因此他走了"},
      {U"因此他走了", U"因此他走了"},
      {U"尤其重要", U"尤其是重要"},
      {U"尤其是重要", U"尤其是重要"},
      {U"特别好", U"特别好"},
      {U"特别是他", U"尤其是他"},
      {U"说白了就这样", U"说到底就这样"},
      {U"今天天气好。", U"今天天气好。"},  // nothing applies, no source: no leader
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_light_postprocess(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// A synonym goes in only where it reads right.
TEST(LightPostprocess, SynonymsOnlyWhereTheyReadRight) {
  const Case cases[] = {
      {U"旗舰机型", U"旗舰机型"},
      {U"新款旗舰机", U"新款旗舰机型"},
      {U"再看看", U"再看看"},
      {U"再看这家公司", U"再来看看这家公司"},
      {U"国家外汇管理局", U"国家外汇管理局"},
      {U"管理层", U"管理层"},
      {U"新学期开始了", U"新学期开始了"},
      {U"开始准备考试", U"开始准备考试"},
      {U"公司表示，利润下降", U"公司称，利润回落"},
      {U"表示感谢", U"表示感谢"},
      {U"负责任的态度", U"负责任的态度"},
      {U"他负责销售", U"他掌管销售"},
      {U"知其所以然", U"知其所以然"},
      {U"香港特别行政区", U"香港特别行政区"},
      {U"非常时期", U"非常时期"},
      {U"来自于民间", U"来自于民间"},
      {U"减少开支", U"减少开支"},
      {U"开支减少了", U"开支变少了"},
      // where the synonym breaks grammar or meaning, the word stays
      {U"越来越多的老年人开始使用手机", U"越来越多的老年人开始使用手机"},
      {U"作用越来越重要", U"作用日渐重要"},
      {U"明天将出现大到暴雨", U"明天将出现大到暴雨"},
      {U"一位来自广州的游客", U"一位来自广州的游客"},
      {U"拟发行超长期特别国债", U"拟发行超长期特别国债"},
      {U"中国储备粮管理集团", U"中国储备粮管理集团"},
      {U"报告认为，这一趋势还将持续", U"报告认为，这一趋势还将持续"},
      {U"这种现象比较普遍。", U"这种现象比较普遍。"},
      {U"比去年增加了5.3个百分点", U"比去年增加了5.3个百分点"},
      {U"比高峰时减少了九成", U"比高峰时减少了九成"},
      {U"CPI同比上涨0.1%", U"CPI同比上涨0.1%"},
      {U"美元指数上涨，", U"美元指数走高，"},
      {U"上座率接近100%", U"上座率逼近100%"},
      {U"比赛接近尾声", U"比赛接近尾声"},
      {U"对此负责。", U"对此负责。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_light_postprocess(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(LightPostprocess, LeaderWhenNothingChanged) {
  const Case cases[] = {
      {U"他们今天去了。。", U"说白了，他们今天去了。"},
      {U"我们今天去了。", U"我们今天去了。"},
      {U"  其实还行", U"  其实还行"},
      {U"结论成立？", U"说白了，结论成立？"},
      {U"结论成立。 ", U"说白了，结论成立。 "},
      {U"他说：“结论成立。”", U"说白了，他说：“结论成立。”"},
      {U"他说“结论成立”。", U"说白了，他说“结论成立”。"},
      // a heading, a summary line or a line without a sentence end stays as it is
      {U"寒潮来袭 北方多地气温骤降", U"寒潮来袭 北方多地气温骤降"},
      {U"摘要：今年共有3.2万名开发者参与调查。", U"摘要：今年共有3.2万名开发者参与调查。"},
      {U"地铁5号线东延段开通\n\n全长12.6公里。", U"地铁5号线东延段开通\n\n全长12.6公里。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_light_postprocess(c.in, U"毫不相干的另一段原文")), to_utf8(c.want)) << to_utf8(c.in);
}

// A blank rewrite stays blank: no lone "说白了，。".
TEST(LightPostprocess, BlankTextStaysBlank) {
  EXPECT_EQ(_light_postprocess(U"", U"原文有内容。"), U"");
  EXPECT_EQ(_light_postprocess(U" \n", U"原文有内容。"), U" \n");
}

TEST(LightPostprocess, SentenceTransformsNeedRatioAboveLimit) {
  // ratio exactly 0.8 (4 of 5 characters each side): no transform, so the leader goes in
  ASSERT_EQ(_sim(U"甲。 乙。", U"甲。丙乙。"), 0.8);
  // The space survives in the result, which shows that the split pass did not run at exactly 0.8.
  EXPECT_EQ(_light_postprocess(U"甲。 乙。", U"甲。丙乙。"), U"说白了，甲。 乙。");
  // above it: the split pass drops the space, the merge pass joins the two short sentences
  EXPECT_EQ(_light_postprocess(U"甲。 乙。", U"甲。 乙。"), U"甲，乙。");
}

// A long sentence is split only at a comma between two complete sentences, from its second
// comma on: the part after it opens a sentence (其中, 这也是, 但是 ...), the part before waits
// for nothing.
TEST(SplitLongSentence, OnlyBetweenCompleteSentences) {
  const Case cases[] = {
      {U"全市二手住宅共成交2.86万套，同比增长18.3%，其中3月份单月成交1.1万套，环比增长12.4%。",
       U"全市二手住宅共成交2.86万套，同比增长18.3%。其中3月份单月成交1.1万套，环比增长12.4%。"},
      {U"主队以124比98大胜来访的对手，提前锁定东部第一的位置，这也是球队近五个赛季中第三次登顶！",
       U"主队以124比98大胜来访的对手，提前锁定东部第一的位置。这也是球队近五个赛季中第三次登顶！"},
      // the first comma is never the cut, even before an opener
      {U"全市二手住宅共成交2.86万套，其中3月份单月成交1.1万套，环比增长12.4%，同比增长31.6%。",
       U"全市二手住宅共成交2.86万套，其中3月份单月成交1.1万套，环比增长12.4%，同比增长31.6%。"},
      // the part before waits for its continuation
      {U"对此，李娜回应称，她会尊重球队的决定，但是希望尽快回到赛场，继续为国家队效力。",
       U"对此，李娜回应称，她会尊重球队的决定，但是希望尽快回到赛场，继续为国家队效力。"},
      {U"数据显示，截至今年6月末，全省住户存款余额达到8.6万亿元，其中定期存款占比超过七成。",
       U"数据显示，截至今年6月末，全省住户存款余额达到8.6万亿元，其中定期存款占比超过七成。"},
      {U"虽然四季度是传统销售旺季，新房库存依然偏高，但是房价短期内仍将以稳为主，波动不会太大。",
       U"虽然四季度是传统销售旺季，新房库存依然偏高，但是房价短期内仍将以稳为主，波动不会太大。"},
      {U"业内人士认为，四季度是传统销售旺季，但新房库存仍然偏高，房价短期内仍将以稳为主。",
       U"业内人士认为，四季度是传统销售旺季，但新房库存仍然偏高，房价短期内仍将以稳为主。"},
      // no opener after any comma: one sentence
      {U"国家统计局数据显示，2024年1—2月，全国规模以上工业增加值同比增长7.0%，比上年全年加快2.4个百分点。",
       U"国家统计局数据显示，2024年1—2月，全国规模以上工业增加值同比增长7.0%，比上年全年加快2.4个百分点。"},
      // shorter than 45 characters
      {U"成交2.86万套，同比增长18.3%，其中3月份成交1.1万套。", U"成交2.86万套，同比增长18.3%，其中3月份成交1.1万套。"},
      {U"甲。 乙。", U"甲。乙。"},  // white space between sentences goes
      {U"甲。\n\n 乙。", U"甲。\n\n乙。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_split_long_sentence(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(MergeShortSentences, NeighbouringShortPairs) {
  const u32 s16 = repeat(U"甲", 15) + U"。", s17 = repeat(U"乙", 16) + U"。";
  const Case cases[] = {
      {s16 + s16, repeat(U"甲", 15) + U"，" + s16},
      {s17 + s16, s17 + s16},
      {U"甲。乙。丙。", U"甲，乙。丙。"},
      {U"甲。乙。\n丙。丁。", U"甲，乙。\n丙，丁。"},  // never across a line feed
      {U"甲。\n乙。", U"甲。\n乙。"},
      // a question or an exclamation keeps its mark; a closing quotation stays with its sentence
      {U"真的？！", U"真的？！"},
      {U"为什么这么说？原因有两个。", U"为什么这么说？原因有两个。"},
      {U"他说：“一定要早诊早治。”大家都点头。", U"他说：“一定要早诊早治。”大家都点头。"},
      {U"“一定要早治。”大家都点头。", U"“一定要早治。”大家都点头。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_merge_short_sentences(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(LightPostprocess, KeepsParagraphBreaksOfArticle) {
  const u32 article = from_utf8(zerafin::testing::read_all(zerafin::testing::fixture_path("article_5000.txt")));
  ASSERT_EQ(block_list(article).size(), 12u);
  const u32 out = _light_postprocess(article, article);
  // Guards against an empty pass: the break counts below would hold trivially if the article came
  // back untouched.
  EXPECT_NE(out, article);
  EXPECT_EQ(split(out, U"\n").size(), split(article, U"\n").size());
  EXPECT_EQ(count(out, U"\n\n"), count(article, U"\n\n"));
  EXPECT_EQ(block_list(out).size(), 12u);

  // The run of three line feeds must keep its exact length, and 戊。 stays alone because its line
  // has no second sentence.
  const u32 small = U"甲。乙。\n\n丙。丁。\n\n\n戊。";
  EXPECT_EQ(_light_postprocess(small, small), U"甲，乙。\n\n丙，丁。\n\n\n戊。");
}

// Over the corpora, the local rewrite of a paragraph (the stand-in of the fact guard) keeps
// every number with its direction, every Latin token and sentence end of its source, garbles
// nothing, and cuts a sentence only before a word that opens one.
TEST(LightPostprocess, StandInsOverTheCorpora) {
  std::vector<u32> paras;
  for (const auto& p : zerafin::testing::corpus_paragraphs()) paras.push_back(from_utf8(p));
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      paras.push_back(from_utf8(p.source));
      paras.push_back(from_utf8(p.good));
    }
  ASSERT_FALSE(paras.empty());
  // Every name of a good-rewrite paragraph survives in the local rewrite of its source.
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      const u32 t = _light_postprocess(from_utf8(p.source), from_utf8(p.source));
      for (const auto& name : p.names) EXPECT_TRUE(contains(t, from_utf8(name))) << name << " in " << to_utf8(t);
    }
  for (const u32& p : paras) {
    const u32 t = _light_postprocess(p, p);
    const std::string at = to_utf8(p) + "\n -> " + to_utf8(t);
    EXPECT_EQ(guard::number_values(t), guard::number_values(p)) << at;
    EXPECT_FALSE(checks::_en_missing(p, t) || checks::_en_missing(t, p)) << at;
    EXPECT_FALSE(checks::_has_garble(t)) << at;
    EXPECT_EQ(guard::detail::direction_fault(p, t), "") << at;
    for (u32v mark : {U"？。", U"！。", U"”。。", U"。。"}) EXPECT_EQ(count(t, mark), count(p, mark)) << at;
    if (_is_heading(p) || _is_summary(p)) {
      EXPECT_FALSE(startswith(t, U"说白了")) << at;
      EXPECT_EQ(count(t, U"。"), count(p, U"。")) << at;
    }
    // Every full stop the rewrite adds stands before a sentence opener or closes the text.
    const u32 body = startswith(t, U"说白了，") ? t.substr(4) : t;
    if (count(body, U"。") > count(p, U"。")) {
      for (size_t i = 0; i + 1 < body.size(); ++i) {
        if (body[i] != U'。') continue;
        const u32v rest = u32v(body).substr(i + 1);
        bool ok = false;
        for (u32v w : LIGHT_SENTENCE_OPENERS) ok = ok || startswith(rest, w);
        ok = ok || contains(p, u32(body.substr(i > 6 ? i - 6 : 0, i > 6 ? 7 : i + 1)) + u32(rest.substr(0, 2)));
        EXPECT_TRUE(ok) << at << " @" << i;
      }
    }
  }
}

}  // namespace
