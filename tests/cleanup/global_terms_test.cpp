// The article's global terms: the names that repeat in the article, and the domain keywords.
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

bool has(const std::vector<u32>& v, u32v s) { return std::find(v.begin(), v.end(), s) != v.end(); }

class GlobalTerms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_words(shared_word_dict())) GTEST_SKIP() << "no word dictionary at " << WORD_DICT_PATH;
  }
};

TEST_F(GlobalTerms, Cases) {
  const struct {
    std::vector<u32> paras;
    std::vector<u32> want;
  } cases[] = {
      {{}, {}},
      {{U"天地玄黄"}, {}},
      // a name said once in each of two paragraphs
      {{U"苏州市发布数据。", U"苏州市的企业增长。"}, {U"苏州市"}},
      // a domain keyword once is enough; the characters before it only when they make a name
      {{U"他是，甲知府。"}, {U"知府"}},
      {{U"知府来了"}, {U"知府"}},
      {{U"米一斛"}, {}},  // a one-character keyword is no term of two to four characters
      {{U"任兵部尚书"}, {U"兵部尚书"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(extract_global_terms(c.paras)), sorted(c.want)) << (c.paras.empty() ? "" : to_utf8(c.paras[0]));
}

// An ordinary article repeats many runs; only its names become terms.
TEST_F(GlobalTerms, OnlyNamesOfAnOrdinaryArticle) {
  const std::vector<u32> paras = {
      U"苏州新能源汽车产业跑出加速度",
      U"记者从江苏省苏州市工业和信息化局获悉，今年1至9月，苏州市新能源汽车产业实现产值2856亿元，取得了明显成效，增速在规模以上工业中居前。",
      U"在人才和技术方面，苏州大学、苏州市产业技术研究院等单位与企业共建了12个联合实验室。苏州大学能源学院一位教授说，技术转化的服务越来越好。",
      U"充电桩是另一块短板。截至9月底，苏州全市累计建成公共充电桩4.2万个，充电服务半径提升至1公里，取得了以上成绩。",
      U"根据苏州市制定的行动方案，到2025年，全市新能源汽车产业产值力争提升至4000亿元，服务企业5家以上。",
  };
  const std::vector<u32> terms = extract_global_terms(paras);
  for (u32v name : {U"苏州市", U"苏州大学", U"苏州"}) EXPECT_TRUE(has(terms, name)) << to_utf8(name);
  for (u32v frag : {U"市新能", U"能源汽", U"车产", U"取得", U"以上", U"提升至", U"服务", U"充电桩", U"新能源"})
    EXPECT_FALSE(has(terms, frag)) << to_utf8(frag);
}

}  // namespace
