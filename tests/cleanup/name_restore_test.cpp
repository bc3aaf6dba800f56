// Name restoration: its three steps and the whole pass.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "cleanup/name_restore.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

TEST(PrefixRepair, Cases) {
  const struct {
    u32 work, term, want;
  } cases[] = {
      {U"他说张三风来了", U"张三丰", U"他说张三丰来了"},
      // every occurrence of the first two characters, also before another word
      {U"张三风说，张三笑", U"张三丰", U"张三丰说，张三丰"},
      {U"他说，张三", U"张三丰", U"他说，张三丰"},  // grows at the end
      {U"张三丰说", U"张三丰", U"张三丰说"},
      {U"张三风", U"张三", U"张三风"},  // a two-character term changes nothing
      {U"他来了", U"张三丰", U"他来了"},
      {U"甲张三风乙", U"张三丰说", U"甲张三丰说"},
      // first two characters recurring inside the term: the step ends
      {U"三三", U"三三三", U"三三三"},
      {U"三三三三三", U"三三三", U"三三三三三三"},
      {U"三三x三三", U"三三三", U"三三三三三三"},
      {U"一二x", U"一二一二", U"一二一二"},
      {U"张三。他来了", U"张三丰", U"张三。他来了"},  // the full stop stays
  };
  for (const auto& c : cases) {
    u32 w = c.work;
    prefix_repair(U"", w, c.term);
    EXPECT_EQ(w, c.want) << to_utf8(c.work) << " / " << to_utf8(c.term);
  }
}

TEST(SuffixRepair, Cases) {
  const struct {
    u32 work, term, want;
  } cases[] = {
      {U"他是A乙丙丁来", U"甲乙丙丁", U"他是甲乙丙丁来"},
      {U"他是甲X丙丁来", U"甲乙丙丁", U"他是甲乙丙丁来"},
      {U"他是XY丙丁来", U"甲乙丙丁", U"他是XY丙丁来"},  // two differ
      {U"甲X丙", U"甲乙丙", U"甲X丙"},  // the last two characters are not there
      {U"乙丙来", U"甲乙丙", U"乙丙来"},  // window clamped at the start
      {U"甲乙丙，X乙丙", U"甲乙丙", U"甲乙丙，X乙丙"},  // the term is there
      {U"X乙丙Y乙丙", U"甲乙丙", U"甲乙丙Y乙丙"},  // one repair per term
      {U"张三", U"张三", U"张三"},
      // a mark, a space or a digit is never written over
      {U"到了2023年，工厂一年", U"家工厂", U"到了2023年，工厂一年"},
      {U"他是 乙丙丁来", U"甲乙丙丁", U"他是 乙丙丁来"},
  };
  for (const auto& c : cases) {
    u32 w = c.work;
    suffix_repair(U"", w, c.term);
    EXPECT_EQ(w, c.want) << to_utf8(c.work) << " / " << to_utf8(c.term);
  }
}

TEST(SpanRepair, Cases) {
  const struct {
    u32 orig, work;
    std::vector<u32> terms;
    u32 want;
  } cases[] = {
      {U"今天诸葛亮来了", U"今天孔明来了", {U"诸葛亮"}, U"今天诸葛亮来了"},
      // the whole rewritten span goes, one term comes back
      {U"今天诸葛亮和刘备来了", U"今天两位先生来了", {U"诸葛亮", U"刘备"}, U"今天诸葛亮来了"},
      {U"今天诸葛亮来了", U"今天来了", {U"诸葛亮"}, U"今天诸葛亮来了"},  // delete span
      {U"甲乙", U"甲丙乙", {U"甲乙"}, U"甲丙乙"},  // insert span
      {U"今天下雨", U"今天晴", {U"诸葛亮"}, U"今天晴"},
      {U"诸葛亮说诸葛亮", U"", {U"诸葛亮"}, U"诸葛亮"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(span_repair(c.orig, c.work, c.terms), c.want) << to_utf8(c.work);
}

TEST(RestoreNames, Cases) {
  const struct {
    u32 orig, new_text;
    std::vector<u32> global;
    u32 want;
  } cases[] = {
      {U"天地玄黄", U"宇宙洪荒", {}, U"宇宙洪荒"},
      {U"", U"宇宙洪荒", {}, U"宇宙洪荒"},
      {U"张三丰说，张三丰笑", U"张三风说，张三风笑", {}, U"张三丰说，张三丰笑"},
      // AB followed by another character is overwritten; the later steps see that
      {U"张三丰说，张三丰笑", U"张三风说，张三笑", {}, U"张三丰说，张三丰"},
      {U"李白写诗，李白喝酒", U"他写诗，他喝酒", {}, U"李白写诗，李白喝酒"},
      // a garbled middle character with neither end pair left: the span's source side
      // holds only that character, so nothing comes back
      {U"王安石变法，王安石罢相", U"王X石变法，王X石罢相", {}, U"王X石变法，王X石罢相"},
      // a global term found in the source and missing from the rewrite
      {U"他是巡抚大人", U"他是总督大人", {U"巡抚"}, U"他是巡抚大人"},
      // a global term the source lacks, or the rewrite holds, is no term
      {U"他是巡抚大人", U"他是总督大人", {U"总督", U"知县"}, U"他是总督大人"},
      {U"他是巡抚大人", U"他是总督大人", {U""}, U"他是总督大人"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(restore_names(c.orig, c.new_text, c.global), c.want) << to_utf8(c.new_text);
}

TEST(RestoreNames, EmptyRewriteGetsOneTerm) {
  const u32 got = restore_names(U"诸葛亮说诸葛亮", U"");
  EXPECT_TRUE(got == U"诸葛亮" || got == U"诸葛" || got == U"葛亮") << to_utf8(got);
}

}  // namespace
