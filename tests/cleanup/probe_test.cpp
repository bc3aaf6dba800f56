// zerafin-probe answers for the cleanup's functions: the final chain, the light rewrite, the
// output cleanup, the key terms and the name restoration.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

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
      {"_keep_char", R"(["，"])", "true\n"},
      {"_keep_char", R"(["."])", "false\n"},
      {"strip_halluc_prefix", R"(["情人，好"])", "[\"好\", true]\n"},
      {"strip_halluc_prefix", R"(["好"])", "[\"好\", false]\n"},
      {"strip_halluc_prefix", R"(["使用寿命", "电池的使用寿命"])", "[\"使用寿命\", false]\n"},
      {"_clean_chars", R"(["iPhone售价5999元。", "iPhone的价格"])", "\"iPhone售价5999元。\"\n"},
      {"normalize_width", R"(["１２ＡＢ％"])", "\"12AB%\"\n"},
      {"clean_english", R"(["這說OK。。"])", "\"这说。\"\n"},
      {"clean_english", R"(["他是巡府大人", "他是巡抚大人", ["巡抚"]])", "\"他是巡抚大人\"\n"},
      {"extract_key_terms", R"(["李白写诗，李白喝酒", "他"])", "[\"李白\"]\n"},
      {"extract_key_terms", R"(["苏州市", "", 1])", "[\"苏州市\"]\n"},
      {"extract_global_terms", R"([["知府来了"]])", "[\"知府\"]\n"},
      {"restore_names", R"(["今天诸葛亮来了，诸葛亮走了", "今天诸葛凉来了，他走了"])", "\"今天诸葛亮来了，他走了\"\n"},
  };
  for (const auto& c : cases) {
    auto r = zerafin::testing::run_probe(c.fn, c.in);
    EXPECT_EQ(r.out, c.want) << c.fn << " " << c.in;
    EXPECT_EQ(r.code, 0) << c.fn;
  }
}

}  // namespace
