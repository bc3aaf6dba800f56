// zerafin-probe answers for the output cleanup, the key terms and the name restoration.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Arguments go in as a JSON array and the answer comes back as JSON with a newline. The array
// length varies: clean_english is called with the text alone, and also with a source and a list of
// terms.
TEST(CleanupProbe2, EveryFunctionAnswers) {
  const struct {
    const char* fn;
    const char* in;
    const char* want;
  } cases[] = {
      {"_keep_char", R"(["，"])", "true\n"},
      {"_keep_char", R"(["."])", "false\n"},
      {"strip_halluc_prefix", R"(["情人，好"])", "[\"好\", true]\n"},
      {"strip_halluc_prefix", R"(["好"])", "[\"好\", false]\n"},
      {"clean_english", R"(["軟體OK。。"])", "\"软件。\"\n"},
      {"clean_english", R"(["他是总督大人", "他是巡抚大人", ["巡抚"]])", "\"他是巡抚大人\"\n"},
      {"extract_key_terms", R"(["李白写诗，李白喝酒", "他"])", "[\"李白\"]\n"},
      {"extract_key_terms", R"(["天地", "", 1])", "[\"天地\"]\n"},
      {"extract_global_terms", R"([["知府来了"]])", "[\"知府\"]\n"},
      {"restore_names", R"(["今天诸葛亮来了，诸葛亮走了", "今天孔明来了，孔明走了"])",
       "\"今天诸葛亮来了，诸葛亮走了\"\n"},
  };
  for (const auto& c : cases) {
    // The exit code is checked apart from the output, so a right answer from a failing run still
    // fails.
    auto r = zerafin::testing::run_probe(c.fn, c.in);
    EXPECT_EQ(r.out, c.want) << c.fn << " " << c.in;
    EXPECT_EQ(r.code, 0) << c.fn;
  }
}

}  // namespace
