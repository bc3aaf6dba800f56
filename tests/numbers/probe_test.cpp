// zerafin-probe answers for the number protection and the output checks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/support.h"

namespace {

std::string probe(const std::string& fn, const std::string& input) {
  std::string out = zerafin::testing::run_probe(fn, input).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(NumbersProbe, EveryFunctionAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {"num_to_cn", "[110]"},
      {"num_to_cn_full", "[999999999999]"},
      {"num_to_cn_full", "[1000000000000]"},
      {"num_to_cn_full", "[100000000000000000000]"},
      {"_cn_small_full", "[15]"},
      {"_cn_remainder", "[15]"},
      {"cn_to_int", "[\"四百两\"]"},
      {"mix_cn_numbers", "[\"共有3个人\"]"},
      {"cn_percent_to_arabic", "[\"百分之六点二零\"]"},
      {"_protect_nums", "[\"全市的医院数量不少\", \"全市共有35家医院\"]"},
      {"_restore_cn_ranks", "[\"正一品\", \"从一品\"]"},
      {"_detect_time_misread", "[\"晚上8点到达\", \"8小时\"]"},
      {"_full_quality_ok", "[\"\", \"\"]"},
      {"_is_echo_sentence", "[\"数字铁律保持原文段落\"]"},
      {"_is_echo_sentence_strong", "[\"数字铁律保持原文段落\"]"},
      {"strip_echoed_rules", "[\"该方案保留了原有设计。\"]"},
      {"strip_echo_blocks", "[\"该方案保留了原有设计。\"]"},
  };
  const char* want[] = {
      "\"一百十\"", "\"九千九百九十九亿九千九百九十九万九千九百九十九\"", "\"\"", "\"\"",
      "\"十五\"", "\"一十五\"", "400", "\"共有三个人\"", "\"6.2%\"", "\"全市的35家医院数量不少\"",
      "\"从一品\"", "true", "false", "true", "true", "\"该方案保留了原有设计。\"",
      "\"该方案保留了原有设计。\"",
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(probe(cases[i].first, cases[i].second), want[i]) << cases[i].first << " " << cases[i].second;
}

}  // namespace
