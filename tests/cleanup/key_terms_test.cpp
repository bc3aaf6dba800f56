// Key terms of a paragraph pair.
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

}  // namespace
