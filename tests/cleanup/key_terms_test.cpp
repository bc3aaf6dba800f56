// Key terms of a paragraph pair and the article's global terms.
#include <gtest/gtest.h>

#include <algorithm>

#include "cleanup/cleanup.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

std::vector<u32> sorted(std::vector<u32> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ExtractKeyTerms, Cases) {
  const struct {
    u32 orig, new_text;
    int min_count;
    std::vector<u32> want;
  } cases[] = {
      {U"", U"", 2, {}},
      {U"甲", U"", 2, {}},
      {U"天地玄黄", U"", 2, {}},  // nothing repeats
      {U"李白写诗，李白喝酒", U"他写诗", 2, {U"李白"}},
      {U"李白写诗，李白喝酒", U"李白写诗", 2, {}},
      // four equal ideographs: the three-run counted twice, the two-run three times
      {U"山山山山", U"", 2, {U"山山", U"山山山"}},
      {U"山山山山", U"山山", 2, {U"山山山"}},
      {U"山山山山", U"山山山", 2, {}},
      // a stop character breaks the window; its neighbours still count
      {U"天地之玄黄，天地之玄黄", U"", 2, {U"天地", U"玄黄"}},
      {U"天1地天1地", U"", 2, {}},
      {U"天A地天A地", U"", 2, {}},
      {U"㐀㐀㐀㐀", U"", 2, {}},        // extension A lies outside the range
      {U"龥龦龦龥龦龦", U"", 2, {U"龥龦", U"龦龦", U"龥龦龦"}},  // past U+9FA5 still counts
      {U"天地玄", U"", 1, {U"地玄", U"天地", U"天地玄"}},
      {U"天地玄", U"天地", 1, {U"地玄", U"天地玄"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(extract_key_terms(c.orig, c.new_text, c.min_count)), sorted(c.want))
        << to_utf8(c.orig) << " / " << to_utf8(c.new_text);
}

TEST(ExtractKeyTerms, DistinctTerms) {
  auto v = extract_key_terms(U"风光好风光好风光", U"");
  auto s = sorted(v);
  EXPECT_EQ(std::adjacent_find(s.begin(), s.end()), s.end());
  EXPECT_EQ(s, sorted({U"风光", U"光好", U"好风", U"风光好", U"光好风", U"好风光", U"风光好风",
                       U"光好风光"}));
}

TEST(ExtractGlobalTerms, Cases) {
  const struct {
    std::vector<u32> paras;
    std::vector<u32> want;
  } cases[] = {
      {{}, {}},
      {{U"天地玄黄"}, {}},
      // a repeated run may straddle two paragraphs
      {{U"好风", U"光好风光"}, {U"好风", U"风光", U"好风光"}},
      // one occurrence of a keyword: it and the runs of one or two characters before it,
      // punctuation and stop characters included
      {{U"他是，甲知府。"}, {U"知府", U"甲知府", U"，甲知府"}},
      {{U"知府来了"}, {U"知府"}},  // at the very start
      {{U"米一斛"}, {U"一斛", U"米一斛"}},  // one-character keyword
      {{U"斛"}, {}},
      {{U"任兵部尚书"}, {U"兵部尚书"}},
      {{U"的清朝"}, {U"清朝", U"的清朝"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(extract_global_terms(c.paras)), sorted(c.want))
        << (c.paras.empty() ? "" : to_utf8(c.paras[0]));
}

TEST(ExtractGlobalTerms, EveryKeywordOccurrence) {
  // 银两 and the neighbours of each of its occurrences; nothing else repeats.
  auto got = sorted(extract_global_terms({U"甲银两乙银两"}));
  EXPECT_EQ(got, sorted({U"银两", U"甲银两", U"两乙银两", U"乙银两"}));
}

}  // namespace
