// zerafin-probe answers of the post-review repairs and the hard-error classification.
#include <gtest/gtest.h>

#include "support/support.h"

namespace zerafin {
namespace {

TEST(ReviewProbe2, AnswersOfTheRepairFunctions) {
  struct Case {
    const char* fn;
    // A JSON array of the function's arguments. Offsets count characters, not UTF-8 bytes: in
    // 甲。乙丙丁；戊, 3 and 4 are 丙 and 丁, which gives 乙丙丁.
    const char* input;
    // The exact output: the result as JSON plus a newline, so strings keep their quotes and "no
    // hard error" is null.
    const char* out;
  } cases[] = {
      {"_dedup_leaders", R"(["说白了，甲很好。说白了，乙也很好。"])", "\"说白了，甲很好。乙也很好。\"\n"},
      {"_strip_extra_leaders", R"(["说白了，今天很好。", "今天很好。"])", "\"今天很好。\"\n"},
      {"_tweak_sentence", R"(["同样是旗舰机型"])", "\"即便是旗舰机型\"\n"},
      {"_post_structure_tweak", R"(["但是短。", "但是短。"])", "\"但是短。\"\n"},
      {"_extract_sentence", R"(["甲。乙丙丁；戊", 3, 4])", "\"乙丙丁\"\n"},
      {"classify_hard_error", R"(["营收达1.8万元", "营收达十八万元"])", "\"数字错误\"\n"},
      {"classify_hard_error", R"(["天气晴朗", "天气很好"])", "null\n"},
      {"_has_neg", R"(["他非常满意"])", "true\n"},
      {"_looks_proper_name", R"(["知府大人"])", "true\n"},
  };
  for (const auto& c : cases) {
    auto r = testing::run_probe(c.fn, c.input);
    // EXPECT lets the remaining cases run after a failure; the function name tells which case
    // failed.
    EXPECT_EQ(r.code, 0) << c.fn;
    EXPECT_EQ(r.out, c.out) << c.fn << " " << c.input;
  }
}

}  // namespace
}  // namespace zerafin
