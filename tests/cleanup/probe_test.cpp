// zerafin-probe answers for the cleanup's functions.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/support.h"

namespace {

std::string probe(const std::string& fn, const std::string& input, int* code) {
  auto r = zerafin::testing::run_probe(fn, input);
  *code = r.code;
  return r.out;
}

TEST(CleanupProbe, EveryFunctionAnswers) {
  const struct {
    const char* fn;
    const char* in;
    const char* want;
  } cases[] = {
      {"clean_english_punctuation", R"(["3-5个,好!"])", "\"3到5个，好！\"\n"},
      {"_clean_punct_overlap", R"(["好吗？。"])", "\"好吗？\"\n"},
      {"post_correct_text", R"(["", " 个个月 "])", "\"个月\"\n"},
      {"reduce_ai_post_process", R"(["众所周知，增长三十%。"])", "\"大家都知道，增长30%。\"\n"},
      {"reduce_ai_hard_replace", R"(["也就是说"])", "\"说白了\"\n"},
      {"reduce_ai_stage4_visual", R"(["甲。乙。丙。"])", "\"甲。乙，丙。\"\n"},
      {"_sim", R"(["ab", "ab"])", "1.0\n"},
      {"_light_postprocess", R"(["所以"])", "\"因此\"\n"},
      {"_light_postprocess", R"(["", "原文"])", "\"\"\n"},
      {"_split_long_sentence", R"(["甲。 乙。"])", "\"甲。乙。\"\n"},
      {"_merge_short_sentences", R"(["甲。乙。"])", "\"甲，乙。\"\n"},
      {"_compress_overlong_segment", R"(["短", "长长长长"])", "\"长长长长\"\n"},
  };
  for (const auto& c : cases) {
    int code = -1;
    EXPECT_EQ(probe(c.fn, c.in, &code), c.want) << c.fn << " " << c.in;
    EXPECT_EQ(code, 0) << c.fn;
  }
}

}  // namespace
