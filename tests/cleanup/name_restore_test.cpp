// Name restoration: a name comes back only over a garbled copy of it; a word the rewrite
// spells correctly, a short form, a pronoun or another name stays as the model wrote it.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "cleanup/name_restore.h"
#include "common/text.h"
#include "common/words.h"
#include "support/rewrite_corpus.h"
#include "support/corpus.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

class NameRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_words(shared_word_dict())) GTEST_SKIP() << "no word dictionary at " << WORD_DICT_PATH;
  }
};

TEST_F(NameRestore, GarbledCopy) {
  const u32 orig = U"苏州大学和苏州大学能源学院";
  const struct {
    u32 work;
    size_t pos;
    u32 term;
    bool want;
  } cases[] = {
      {U"苏州大雪的教授", 0, U"苏州大学", true},
      {U"苏州大学的教授", 0, U"苏州市", false},    // 苏州大 cuts the word 大学
      {U"苏州和能源学院", 0, U"苏州大学", false},  // 和 is the source's own character
      {U"苏州大雪的教授", 0, U"苏州大", false},    // the window ends inside 大雪
      {U"苏州大1的教授", 0, U"苏州大学", false},   // a digit is never written over
      {U"苏州大学", 0, U"苏州大学", false},        // the term itself
      {U"苏州", 0, U"苏州大学", false},            // too short
  };
  for (const auto& c : cases) {
    const auto bounds = word_bounds(c.work);
    EXPECT_EQ(garbled_copy(orig, c.work, bounds, c.pos, c.term), c.want) << to_utf8(c.work) << " / " << to_utf8(c.term);
  }
  // A different name, spelled as the dictionary knows it, is no garbled copy (the guard judges it).
  EXPECT_FALSE(garbled_copy(U"山东的小麦", U"山西的小麦", word_bounds(U"山西的小麦"), 0, U"山东"));
}

TEST_F(NameRestore, Steps) {
  const u32 orig = U"记者张三丰说，张三丰笑了。";
  u32 w = U"记者张三风说，张三笑了。";
  prefix_repair(orig, w, U"张三丰");
  EXPECT_EQ(w, U"记者张三丰说，张三笑了。");  // 张三笑: 笑 is the source's next word
  w = U"甲乙丙丁在X乙丙丁";
  suffix_repair(U"甲乙丙丁来了，甲乙丙丁走了", w, U"甲乙丙丁");
  EXPECT_EQ(w, U"甲乙丙丁在X乙丙丁");  // the term is there: nothing to do
  w = U"在X乙丙丁";
  suffix_repair(U"甲乙丙丁来了，甲乙丙丁走了", w, U"甲乙丙丁");
  EXPECT_EQ(w, U"在甲乙丙丁");
  // A two-character term gets its one wrong character back through the span repair.
  EXPECT_EQ(span_repair(U"他是巡抚大人", U"他是巡府大人", {U"巡抚"}), U"他是巡抚大人");
  EXPECT_EQ(span_repair(U"今天诸葛亮来了", U"今天孔明来了", {U"诸葛亮"}), U"今天孔明来了");  // another word
  EXPECT_EQ(span_repair(U"今天诸葛亮来了", U"今天来了", {U"诸葛亮"}), U"今天来了");          // dropped
}

TEST_F(NameRestore, RestoreNames) {
  const struct {
    u32 orig, new_text;
    std::vector<u32> global;
    u32 want;
  } cases[] = {
      {U"天地玄黄", U"宇宙洪荒", {}, U"宇宙洪荒"},
      {U"", U"宇宙洪荒", {}, U"宇宙洪荒"},
      {U"苏州大学、苏州大学能源学院共建实验室。",
       U"苏州大雪与能源学院共建实验室。",
       {},
       U"苏州大学与能源学院共建实验室。"},
      {U"记者张建国说，张建国认为", U"记者张建果说，他认为", {}, U"记者张建国说，他认为"},
      {U"杨丽华介绍，杨丽华说", U"杨丽花介绍，她说", {}, U"杨丽华介绍，她说"},
      {U"他是巡抚大人", U"他是巡府大人", {U"巡抚"}, U"他是巡抚大人"},
      // nothing garbled: the rewrite comes back as it is
      {U"海淀区和海淀区", U"丰台区和丰台区", {}, U"丰台区和丰台区"},
      {U"苏州市的苏州市", U"苏州的新能源", {}, U"苏州的新能源"},
      {U"诸葛亮说诸葛亮", U"", {}, U""},  // an empty rewrite stays empty
  };
  for (const auto& c : cases) EXPECT_EQ(restore_names(c.orig, c.new_text, c.global), c.want) << to_utf8(c.new_text);
}

// The faults of the old repair, on the article whose repeated runs became terms: none of them
// happens now, with the article's global terms given.
TEST_F(NameRestore, NeverWritesOverCorrectWords) {
  const std::vector<u32> paras = {
      U"在人才和技术方面，苏州大学、苏州市产业技术研究院等单位与企业共建了12个联合实验室，今年已有37项新能源汽车相关专利实现转化。",
      U"苏州市新能源汽车产值提升至2856亿元，苏州市公布的数据显示，苏州的新能源汽车产业取得以上成绩，服务企业多于三百家，本地配套率六成。",
      U"二套房首付比例下调至百分之二十五，苏州市充电桩服务半径不超过1公里，充电桩这块短板正在补齐。",
  };
  const std::vector<u32> terms = extract_global_terms(paras);
  const struct {
    u32 orig, good;
  } cases[] = {
      {paras[0],
       U"苏州大学能源学院与苏州市产业技术研究院等单位和企业共建了12个联合实验室，今年新能源汽车相关专利已转化37项。"},
      {paras[1],
       U"苏州的新能源汽车这两年发展很快，产值提升至2856亿元。苏州市公布，服务企业多于三百家，本地配套率六成，取得以上成绩。"},
      {paras[2], U"充电桩这块短板正在补齐，苏州市充电服务半径不超过1公里；二套房首付比例降到百分之二十五。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restore_names(c.orig, c.good, terms), c.good);
    EXPECT_EQ(restore_names(c.orig, c.good), c.good);
  }
}

// Over the corpora: every good rewrite comes back unchanged, with its article's global terms
// and without; every source paragraph comes back unchanged on itself.
TEST_F(NameRestore, Corpora) {
  size_t n = 0;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR)) {
    std::vector<u32> paras;
    for (const auto& p : a.paragraphs) paras.push_back(from_utf8(p.source));
    const std::vector<u32> terms = extract_global_terms(paras);
    for (const auto& p : a.paragraphs) {
      const u32 s = from_utf8(p.source), g = from_utf8(p.good);
      EXPECT_EQ(restore_names(s, g, terms), g) << a.name;
      EXPECT_EQ(restore_names(s, g), g) << a.name;
      EXPECT_EQ(restore_names(s, s, terms), s) << a.name;
      ++n;
    }
  }
  for (const auto& p8 : zerafin::testing::corpus_paragraphs()) {
    const u32 p = from_utf8(p8);
    EXPECT_EQ(restore_names(p, p, extract_global_terms({p})), p);
    ++n;
  }
  if (n == 0) GTEST_SKIP() << "no corpora";
}

}  // namespace
