// zerafin-probe answers for the output checks.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Runs the probe once per row and compares its whole output and exit code, then looks into two
// word tables that the probe prints by name.
TEST(ChecksProbe, EveryFunctionAnswers) {
  const struct {
    const char* fn;
    // A JSON array of the arguments in order. In the raw strings \n stays two characters, which
    // JSON reads as a line break.
    const char* in;
    // The closing line break belongs to the answer, and text answers keep their JSON quotes and
    // escapes. For guard_facts, [1, "numbers"] marks the second paragraph, counted from 0: 共4座
    // goes back to 共3座, while 百分之五 passes for 5%.
    const char* want;
  } cases[] = {
      // A null source is absent, "" is an empty source that takes part.
      {"is_bad", R"(["这意味着什么？", null])", "false\n"},
      {"is_bad", R"(["这意味着什么？", ""])", "true\n"},
      {"is_bad", R"(["他的年俸是一千两。", "他一年俸禄有一千两。", ["俸禄"], true])", "true\n"},
      {"is_truncated", R"(["完了，"])", "true\n"},
      {"has_repeated_chars", R"(["哈哈哈"])", "true\n"},
      {"has_fragments", R"(["司 一"])", "true\n"},
      {"has_halluc_sentence", R"(["", "这意味着什么？"])", "true\n"},
      {"has_inner_repeat", R"(["好好好好好好好好好好好"])", "true\n"},
      {"check_topic_drift", R"(["总督巡抚知府", "总督", 0.3])", "false\n"},
      {"_need_retry", R"(["甲乙丙丁戊己庚辛", null])", "false\n"},
      {"_need_retry", R"(["甲乙丙丁戊己庚辛", "甲乙丙丁戊己庚辛"])", "true\n"},
      {"_has_long_dup", R"(["河边的柳树发芽", "河边的柳树发芽", 6])", "true\n"},
      {"_mild_echo",
       R"(["春天来了，河边的柳树已经慢慢地抽出了嫩绿的新芽。", "春天来了，河边的柳树已经慢慢地抽出了嫩绿的新芽。"])",
       "true\n"},
      {"_has_garble", R"(["比高。"])", "true\n"},
      {"guard_facts", R"(["涨了5%。\n\n共3座。", "涨了百分之五。\n\n共4座。"])",
       "[\"涨了百分之五。\\n\\n共3座。\", [[1, \"numbers\"]]]\n"},
      {"number_values", R"(["三千万和一个", true])", "[\"30000000\", \"1\"]\n"},
      {"_en_missing", R"(["GPT-4o发布", "GPT-4发布"])", "true\n"},
      {"_en_added", R"(["USB-C接口", "USB-A接口"])", "true\n"},
      {"latin_compounds", R"(["iPhone 15 Pro售价5999元"])", "[\"iPhone15Pro\"]\n"},
      {"strip_echo_blocks", R"(["第一段的内容。\n第二段的内容。"])", "\"第一段的内容。\\n第二段的内容。\"\n"},
      {"strip_echo_blocks", R"(["每个段落都必须完整输出，不得省略。好。", "每个段落都必须完整输出，不得省略。"])",
       "\"每个段落都必须完整输出，不得省略。好。\"\n"},
      {"strip_echoed_rules", R"(["每个段落都必须完整输出，不得省略。好。"])", "\"好。\"\n"},
  };
  for (const auto& c : cases) {
    auto r = zerafin::testing::run_probe(c.fn, c.in);
    EXPECT_EQ(r.out, c.want) << c.fn << " " << c.in;
    // A "false" verdict also exits with 0, since the verdict stands in the output alone.
    EXPECT_EQ(r.code, 0) << c.fn;
  }
  auto words = zerafin::testing::run_probe("HALLUC_WORDS", "[]");
  EXPECT_EQ(words.code, 0);
  // The quotes in the pattern make it match a whole entry, not part of a longer one.
  EXPECT_NE(words.out.find("\"九寨沟\""), std::string::npos);
  auto keys = zerafin::testing::run_probe("CORE_KEYWORDS", "[]");
  // Searching backwards from position 0 can match only at the start, so 总督 must be the first
  // entry.
  EXPECT_EQ(keys.out.rfind("[\"总督\"", 0), 0u);
}

}  // namespace
