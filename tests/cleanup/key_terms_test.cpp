// Key terms of a paragraph pair: the names that repeat in the source and that the rewrite
// lacks, never a run across two words or a common word.
#include <gtest/gtest.h>

#include <algorithm>

#include "cleanup/cleanup.h"
#include "common/text.h"
#include "common/words.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

std::vector<u32> sorted(std::vector<u32> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class KeyTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_words(shared_word_dict())) GTEST_SKIP() << "no word dictionary at " << WORD_DICT_PATH;
  }
};

TEST_F(KeyTerms, RepeatedNamesTheRewriteLacks) {
  const struct {
    u32 orig, new_text;
    int min_count;
    std::vector<u32> want;
  } cases[] = {
      {U"", U"", 2, {}},
      {U"甲", U"", 2, {}},
      {U"记者张建国说，张建国认为订单会增长。", U"他说订单会增长。", 2, {U"张建国"}},
      {U"记者张建国说，张建国认为订单会增长。", U"记者张建国说订单会增长。", 2, {}},  // the rewrite has it
      {U"记者张建国说，订单会增长。", U"他说订单会增长。", 2, {}},                    // said once
      {U"记者张建国说，订单会增长。", U"他说订单会增长。", 1, {U"张建国"}},
      {U"苏州市的企业和苏州市的高校。", U"当地企业和高校。", 2, {U"苏州市"}},
      // repeated runs that are no names: common words, runs across words, stop characters
      {U"取得了以上成绩，又取得了以上成绩。", U"成绩不错。", 2, {}},
      {U"苏州市新能源汽车产业，苏州市新能源汽车产值。", U"苏州新能源汽车。", 2, {U"苏州市"}},
      {U"天地之玄黄，天地之玄黄", U"", 2, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(extract_key_terms(c.orig, c.new_text, c.min_count)), sorted(c.want))
        << to_utf8(c.orig) << " / " << to_utf8(c.new_text);
}

TEST_F(KeyTerms, IdeographWindowsOnly) {
  // Terms are runs of two to four ideographs, whatever the names around them.
  for (const u32& t : extract_key_terms(U"华锐电子集团和华锐电子集团，苏州市和苏州市。", U"", 2)) {
    EXPECT_GE(t.size(), 2u);
    EXPECT_LE(t.size(), 4u);
    for (char32_t ch : t) EXPECT_TRUE(is_cjk(ch));
  }
}

}  // namespace
