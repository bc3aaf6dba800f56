// The keep set, the hallucinated opening words and the conversion to Simplified Chinese.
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
      {U' ', true},       {U'\u3000', true},      {U'\u4E00', true},  {U'\u9FFF', true},  {U'\u4DFF', false},
      {U'\uA000', false}, {U'0', true},           {U'9', true},       {U'A', true},       {U'z', true},
      {U'，', true},      {U'。', true},          {U'·', true},       {U'…', true},       {U'—', true},
      {U'《', true},      {U'》', true},          {U'%', true},       {U'\n', false},     {U'\t', false},
      {U'.', false},      {U',', false},          {U'-', false},      {U'(', false},      {U'（', false},
      {U'“', false},      {U'５', false},         {U'％', false},     {U'é', false},      {U'あ', false},
      {U'한', false},     {U'\U0001F600', false}, {U'\u3400', false}, {U'\uF900', false}, {U'℃', true},
      {U'‰', true},       {U'㎡', true},          {U'±', true},       {U'¥', true},       {U'\u2212', true},
  };
  for (const auto& c : cases) EXPECT_EQ(_keep_char(c.c), c.keep) << static_cast<unsigned long>(c.c);
}

// A hit removes the entry and the marks and spaces after it: "情人，。、, 他来了" loses 情人, then the run
// "，。、, ", and 他来了 remains. When the source contains the matched word, the text comes back
// unchanged with hit false.
TEST(StripHallucPrefix, FirstEntryAtTheVeryStart) {
  const struct {
    u32 in;
    u32 out;
    bool hit;
    u32 orig = U"";
  } cases[] = {
      {U"情人眼里出西施，他来了", U"他来了", true},
      {U"情人，。、, 他来了", U"他来了", true},
      {U"椒在锅里", U"锅里", true},  // the longer entry wins
      {U"椒盐", U"盐", true},
      {U"鞋子 好", U"好", true},
      {U"纪晓岚说", U"说", true},
      {U"纪晓岚说", U"纪晓岚说", false, U"纪晓岚是清代学者"},  // the source has the word
      {U"使用寿命", U"使用寿命", false, U"电池的使用寿命"},
      {U"情人节", U"节", true, U"春节"},
      {U"使用", U"", true},
      {U" 情人他来了", U" 情人他来了", false},  // no white space skipped before the test
      {U"他是情人", U"他是情人", false},
      {U"情", U"情", false},
      {U"", U"", false},
  };
  for (const auto& c : cases) {
    auto [text, hit] = strip_halluc_prefix(c.in, c.orig);
    EXPECT_EQ(text, c.out) << to_utf8(c.in);
    EXPECT_EQ(hit, c.hit) << to_utf8(c.in);
  }
}

TEST(StripHallucPrefix, TableOrderLongerFirst) {
  // A fatal check, because the fixed index 14 below would read out of bounds in a shorter table.
  ASSERT_EQ(HALLUC_PREFIXES.size(), 17u);
  EXPECT_EQ(HALLUC_PREFIXES.front(), U"情人眼里出西施");
  EXPECT_EQ(HALLUC_PREFIXES.back(), U"鞋子");
  EXPECT_EQ(HALLUC_PREFIXES[14].size(), 3u);
  // The first matching entry wins, so an entry that begins a later one would make the later one
  // unreachable.
  for (size_t i = 0; i < HALLUC_PREFIXES.size(); ++i)
    for (size_t j = i + 1; j < HALLUC_PREFIXES.size(); ++j)
      EXPECT_FALSE(startswith(HALLUC_PREFIXES[j], HALLUC_PREFIXES[i]))
          << to_utf8(HALLUC_PREFIXES[i]) << " shadows " << to_utf8(HALLUC_PREFIXES[j]);
}

TEST(ToSimplified, SharedConverterAcrossThreads) {
  std::vector<std::thread> threads;
  // One int slot per thread, so the threads write to separate objects and need no lock.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&ok, i] {
      for (int k = 0; k < 50; ++k) ok[i] += to_simplified(U"這說發經過們進長") == U"这说发经过们进长";
    });
  // The joins must come before the counts are read.
  for (auto& t : threads) t.join();
  for (int v : ok) EXPECT_EQ(v, 50);
  EXPECT_EQ(to_simplified(U""), U"");
}

}  // namespace
