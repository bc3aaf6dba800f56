// Model-free local rewriting.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "common/text.h"
#include "support/support.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

struct Case {
  u32 in;
  u32 want;
};

TEST(LightPostprocess, SynonymPairsInOrder) {
  // Some rows pin overlapping pairs: 尤其 gains 是 but 尤其是 stays as it is, with no doubled 是, and 特别是
  // becomes 尤其是 where plain 特别 would have given 格外是.
  const Case cases[] = {
      {U"所以他走了", U"因此他走了"},
      {U"因此他走了", U"因此他走了"},
      {U"尤其重要", U"尤其是重要"},
      {U"尤其是重要", U"尤其是重要"},
      {U"特别好", U"格外好"},
      {U"特别是他", U"尤其是他"},
      {U"说白了就这样", U"说到底就这样"},
      {U"今天天气好。", U"今天天气好。"},  // nothing applies, no source: no leader
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_light_postprocess(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// A synonym goes in only where it reads right.
TEST(LightPostprocess, SynonymsOnlyWhereTheyReadRight) {
  // Rows pair a word that changes with a longer word or a use that must not: 旗舰机 grows to 旗舰机型,
  // yet an existing 旗舰机型 gets no second 型; 减少 changes before 了 but stays before its object 开支.
  const Case cases[] = {
      {U"旗舰机型", U"旗舰机型"},
      {U"新款旗舰机", U"新款旗舰机型"},
      {U"再看看", U"再看看"},
      {U"再看这家公司", U"再来看看这家公司"},
      {U"国家外汇管理局", U"国家外汇管理局"},
      {U"管理层", U"管理层"},
      {U"新学期开始了", U"新学期开始了"},
      {U"开始准备考试", U"着手准备考试"},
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
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_light_postprocess(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(LightPostprocess, LeaderWhenNothingChanged) {
  // The unrelated source keeps the sentence transforms out, so only the leader step can act. It
  // leaves exactly one 。 at the very end: 。。 shrinks to one, while a closing ？ or a trailing space
  // gets a 。 after it.
  const Case cases[] = {
      {U"他们今天去了。。", U"说白了，他们今天去了。"},
      {U"我们今天去了。", U"我们今天去了。"},
      {U"  其实还行", U"  其实还行"},
      {U"结论成立？", U"说白了，结论成立？。"},
      {U"结论成立。 ", U"说白了，结论成立。 。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_light_postprocess(c.in, U"毫不相干的另一段原文")), to_utf8(c.want))
        << to_utf8(c.in);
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

TEST(SplitLongSentence, SecondCommaOfLongSentences) {
  const u32 a = repeat(U"甲", 10), b = repeat(U"乙", 10);
  // The length includes white space: the ASCII comma row has 10+1+10+4+20+1 = 46 characters and is
  // split, though it would have only 43 without its three spaces.
  const Case cases[] = {
      {a + U"，" + b + U"，" + repeat(U"丙", 22) + U"。",  // 45 characters
       a + U"，" + b + U"。" + repeat(U"丙", 22) + U"。"},
      {a + U"，" + b + U" ,  " + repeat(U"丙", 20) + U"！",  // ASCII comma counts
       a + U"，" + b + U"。" + repeat(U"丙", 20) + U"！"},
      {a + U"，" + b + U"，" + repeat(U"丙", 21) + U"。",  // 44 characters
       a + U"，" + b + U"，" + repeat(U"丙", 21) + U"。"},
      {repeat(U"甲", 20) + U"，" + repeat(U"乙", 23) + U"。",  // one comma
       repeat(U"甲", 20) + U"，" + repeat(U"乙", 23) + U"。"},
      {U"甲。 乙。", U"甲。乙。"},  // white space between sentences goes
      {U"甲。\n\n 乙。", U"甲。\n\n乙。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_split_long_sentence(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(MergeShortSentences, NeighbouringShortPairs) {
  // The full stop counts towards the length, so 16 characters still merge and 17 do not. A merged
  // pair is not merged again: 丙。 stays apart after 甲，乙。
  const u32 s16 = repeat(U"甲", 15) + U"。", s17 = repeat(U"乙", 16) + U"。";
  const Case cases[] = {
      {s16 + s16, repeat(U"甲", 15) + U"，" + s16},
      {s17 + s16, s17 + s16},
      {U"甲。乙。丙。", U"甲，乙。丙。"},
      {U"真的？！", U"真的，！"},
      {U"甲。乙。\n丙。丁。", U"甲，乙。\n丙，丁。"},  // never across a line feed
      {U"甲。\n乙。", U"甲。\n乙。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_merge_short_sentences(c.in)), to_utf8(c.want)) << to_utf8(c.in);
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

}  // namespace
