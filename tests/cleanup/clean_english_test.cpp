// The output character cleanup of raw generations, with and without a source paragraph.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

TEST(CleanEnglish, CharacterStepsWithoutSource) {
  const struct {
    u32 in;
    u32 out;
  } cases[] = {
      {U"", U""},
      {U"第一句。\n第二句。", U"第一句。第二句。"},
      {U"好\uFFFD\x01\x1F坏\t了", U"好坏了"},
      {U"AI和ai，Ai与aI留下，OK和PM不留", U"AI和ai，Ai与aI留下，和不留"},
      {U"ABC好abcd", U"好"},
      {U"5G网络", U"5网络"},
      {U"5Ga", U"5"},  // Ga is a two-letter run
      {U"3.5倍", U"35倍"},
      {U"a5b", U"a5"},
      {U"开头 This is an English sentence.", U"开头"},
      {U"好。This is an English sentence.很好", U"好。 很好"},
      {U"short text ok好", U"好"},  // under 17 characters: only the letter steps
      {U"好。。。", U"好。"},
      {U"好。．。", U"好。"},
      {U"好   很  好", U"好 很 好"},
      {U"\u3000 好 \u3000", U"好"},
      {U"軟體這個問題", U"软件这个问题"},
      {U"日本語のテキスト好", U"日本语好"},
      {U"한국어好", U"好"},
      {U"café好😀", U"好"},
      {U"１２３，５０％。", U"，。"},
      {U"“引号”（括号）", U"引号括号"},
      {U"情人，我们走", U"我们走"},
      {U" 情人我们", U"情人我们"},  // trimmed only after the prefix test
      {U"我们情人", U"我们情人"},
      {U"《书》第3章…—·%", U"《书》第3章…—·%"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_english(c.in), c.out) << to_utf8(c.in);
}

TEST(CleanEnglish, RepairsNeedASource) {
  const u32 orig = U"张三丰说，张三丰笑";
  // No source, or an empty one: nothing is restored.
  EXPECT_EQ(clean_english(U"张三风说，张三风笑"), U"张三风说，张三风笑");
  EXPECT_EQ(clean_english(U"张三风说，张三风笑", U""), U"张三风说，张三风笑");
  // With a source the names come back.
  EXPECT_EQ(clean_english(U"张三风说，\n张三风笑", orig), U"张三丰说，张三丰笑");
  // The repairs run on an empty cleaned text too.
  EXPECT_EQ(clean_english(U"Hello", orig), U"张三丰");
  // The number passes follow: a lost number with its unit comes back, and so does the
  // decimal point that the character cleanup dropped.
  EXPECT_EQ(clean_english(U"他今年岁了，很开心", U"他今年30岁了，很开心"),
            U"他今年30岁了，很开心");
  EXPECT_EQ(clean_english(U"价格是3.5万元", U"价格是3.5万元"), U"价格是3.5万元");
  EXPECT_EQ(clean_english(U"价格是3.5万元"), U"价格是35万元");
  // Global terms reach the name restoration.
  EXPECT_EQ(clean_english(U"他是总督大人", U"他是巡抚大人", {U"巡抚"}), U"他是巡抚大人");
}

}  // namespace
