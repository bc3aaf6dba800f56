// zerafin-probe answers for the number protection and the output checks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "support/support.h"

namespace {

std::string probe(const std::string& fn, const std::string& input) {
  // The empty check must come first, because back() on an empty string is undefined. Stripping the
  // final newlines lets the expected answers be written without them.
  std::string out = zerafin::testing::run_probe(fn, input).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(NumbersProbe, EveryFunctionAnswers) {
  // Arguments are a JSON array and answers are JSON text, so a string result keeps its quotes:
  // "\"\"" is an empty string, not missing output. 999999999999 is still written out in full,
  // while 1000000000000 and a number beyond 64 bits both give the empty string.
  const struct {
    const char* fn;
    const char* in;
    const char* want;
  } cases[] = {
      {"num_to_cn", "[110]", "\"一百十\""},
      {"num_to_cn_full", "[999999999999]", "\"九千九百九十九亿九千九百九十九万九千九百九十九\""},
      {"num_to_cn_full", "[1000000000000]", "\"\""},
      {"num_to_cn_full", "[100000000000000000000]", "\"\""},
      {"_cn_small_full", "[15]", "\"十五\""},
      {"_cn_remainder", "[15]", "\"一十五\""},
      {"cn_to_int", "[\"四百两\"]", "400"},
      {"mix_cn_numbers", "[\"共有3个人\"]", "\"共有三个人\""},
      {"cn_percent_to_arabic", "[\"百分之六点二零\"]", "\"6.2%\""},
      {"_protect_nums", "[\"全市的医院数量不少\", \"全市共有35家医院\"]", "\"全市的35家医院数量不少\""},
      {"_restore_cn_ranks", "[\"正一品\", \"从一品\"]", "\"从一品\""},
      {"_detect_time_misread", "[\"晚上8点到达\", \"8小时\"]", "true"},
      {"_full_quality_ok", "[\"\", \"\"]", "false"},
      {"_is_echo_sentence", "[\"数字铁律保持原文段落\"]", "true"},
      {"_is_echo_sentence_strong", "[\"数字铁律保持原文段落\"]", "true"},
      {"strip_echoed_rules", "[\"该方案保留了原有设计。\"]", "\"该方案保留了原有设计。\""},
      {"strip_echo_blocks", "[\"该方案保留了原有设计。\"]", "\"该方案保留了原有设计。\""},
      {"read_quantities", "[\"3公里\", true]",
       "[{\"text\": \"3公里\", \"value\": \"3\", \"measure\": \"3000\", \"unit\": \"公里\", \"dimension\": \"length\", "
       "\"span\": [0, 1, 1, 1, 3], \"marks\": [\"digits\"]}]"},
      {"lock_quantities", "[\"全程3公里。\", \"全程3米。\"]", "\"全程3公里。\""},
      {"guard_verdicts", "[\"全程3公里。\", \"全程3米。\"]", "[\"全程3公里。\", [[\"repaired\", \"units\"]]]"},
  };
  // The comparison is on exact text, so key order and spacing in the read_quantities answer matter
  // too. EXPECT_EQ lets the remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(probe(c.fn, c.in), c.want) << c.fn << " " << c.in;
}

}  // namespace
