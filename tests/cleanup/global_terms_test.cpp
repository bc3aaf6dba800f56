// The article's global terms.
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
