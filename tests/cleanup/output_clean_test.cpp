// Output character cleanup of raw generations.
#include <gtest/gtest.h>

#include <thread>

#include "cleanup/cleanup.h"
#include "cleanup/simplified.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

TEST(KeepChar, KeepSetByCodePoint) {
  const struct {
    char32_t c;
    bool keep;
  } cases[] = {
      {U' ', true},      {U'\u3000', true}, {U'\u4E00', true}, {U'\u9FFF', true},
      {U'\u4DFF', false}, {U'\uA000', false}, {U'0', true},    {U'9', true},
      {U'A', true},      {U'z', true},      {U'，', true},     {U'。', true},
      {U'·', true},      {U'…', true},      {U'—', true},      {U'《', true},
      {U'》', true},     {U'%', true},      {U'\n', false},    {U'\t', false},
      {U'.', false},     {U',', false},     {U'-', false},     {U'(', false},
      {U'（', false},    {U'“', false},     {U'５', false},    {U'％', false},
      {U'é', false},     {U'あ', false},    {U'한', false},    {U'\U0001F600', false},
      {U'\u3400', false}, {U'\uF900', false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_keep_char(c.c), c.keep) << static_cast<unsigned long>(c.c);
}

TEST(StripHallucPrefix, FirstEntryAtTheVeryStart) {
  const struct {
    u32 in;
    u32 out;
    bool hit;
  } cases[] = {
      {U"情人眼里出西施，他来了", U"他来了", true},
      {U"情人，。、, 他来了", U"他来了", true},
      {U"椒在锅里", U"锅里", true},  // the longer entry wins
      {U"椒盐", U"盐", true},
      {U"鞋子 好", U"好", true},
      {U"纪晓岚说", U"说", true},
      {U"使用", U"", true},
      {U" 情人他来了", U" 情人他来了", false},  // no white space skipped before the test
      {U"他是情人", U"他是情人", false},
      {U"情", U"情", false},
      {U"", U"", false},
  };
  for (const auto& c : cases) {
    auto [text, hit] = strip_halluc_prefix(c.in);
    EXPECT_EQ(text, c.out) << to_utf8(c.in);
    EXPECT_EQ(hit, c.hit) << to_utf8(c.in);
  }
}

TEST(StripHallucPrefix, TableOrderLongerFirst) {
  ASSERT_EQ(HALLUC_PREFIXES.size(), 17u);
  EXPECT_EQ(HALLUC_PREFIXES.front(), U"情人眼里出西施");
  EXPECT_EQ(HALLUC_PREFIXES.back(), U"鞋子");
  EXPECT_EQ(HALLUC_PREFIXES[14].size(), 3u);
  for (size_t i = 0; i < HALLUC_PREFIXES.size(); ++i)
    for (size_t j = i + 1; j < HALLUC_PREFIXES.size(); ++j)
      EXPECT_FALSE(startswith(HALLUC_PREFIXES[j], HALLUC_PREFIXES[i]))
          << to_utf8(HALLUC_PREFIXES[i]) << " shadows " << to_utf8(HALLUC_PREFIXES[j]);
}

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
  // Global terms reach the name restoration.
  EXPECT_EQ(clean_english(U"他是总督大人", U"他是巡抚大人", {U"巡抚"}), U"他是巡抚大人");
}

TEST(ToSimplified, SharedConverterAcrossThreads) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&ok, i] {
      for (int k = 0; k < 50; ++k) ok[i] += to_simplified(U"軟體與網絡") == U"软件与网络";
    });
  for (auto& t : threads) t.join();
  for (int v : ok) EXPECT_EQ(v, 50);
  EXPECT_EQ(to_simplified(U""), U"");
}

}  // namespace
