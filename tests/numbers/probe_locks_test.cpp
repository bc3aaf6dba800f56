// zerafin-probe answers for the cleanup-chain number locks and the number checks.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Trailing newlines are stripped so that the answers compare exactly. The empty check must come
// before back(), which is undefined on an empty string.
std::string probe(const std::string& fn, const std::string& input) {
  std::string out = zerafin::testing::run_probe(fn, input).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(NumbersLocksProbe, EveryFunctionAnswers) {
  // Each input is a JSON array of the arguments in the function's own order, and each answer is
  // JSON text, so strings keep their quotes. Positions count characters, not bytes: in 十几个，20多 the
  // second tail spans 4 to 7, end excluded. The optional third argument sets the tolerated ratio:
  // 75 against 70 is about 1.07, below 1.15.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"lock_yuan", R"(["投资5万", "投资5万元"])", R"("投资5万")"},
      {"lock_currency", R"(["耗资10亿美元", "耗资10亿人民币"])", R"("耗资10亿美元")"},
      {"lock_percent", R"(["增长30%", "增长百分之三十"])", R"("增长三十%")"},
      {"lock_magnitude", R"(["数亿元", "几亿元"])", R"("数亿元")"},
      {"extract_num_vals", R"(["5千万"])", "[5000, 10000000]"},
      {"num_magnitude_mismatch", R"(["70万", "700万"])", "true"},
      {"num_magnitude_mismatch", R"(["70万", "75万", 1.15])", "false"},
      {"check_number_mutation", R"(["增长5%", "增长50%"])", "true"},
      {"_backfill", R"(["增长了46倍", "四到六倍", "倍"])", R"("增长了四到六倍")"},
      {"lock_vague", R"(["官居从一品", "官居正一品"])", R"("官居从一品")"},
      {"_tail_matches", R"(["十几个，20多"])", R"([["十几", 0, 2], ["20多", 4, 7]])"},
      {"_tail_after", R"(["5多", 1])", R"("多")"},
      {"lock_tail", R"(["十几人", "十多人"])", R"("十几人")"},
      {"_quant_after", R"(["5辆", 1])", R"("辆")"},
      {"lock_quantifier", R"(["50万辆", "50万台"])", R"("50万辆")"},
      {"_hist_unit_noun", R"(["两斤大米", 0])", R"(["两", "斤大米"])"},
      {"lock_hist_unit", R"(["180两白银", "180两斤大米"])", R"("180两白银")"},
      {"lock_halluc_retain", R"(["180两什么概念？", "这是指多少钱呢？"])", R"("180两什么概念？")"},
  };
  for (const auto& [fn, input, want] : cases) EXPECT_EQ(probe(fn, input), want) << fn << " " << input;
}

}  // namespace
