// zerafin-probe answers for the number segments and the segment locks.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Passes a function name and a JSON array of its arguments to the probe and returns the printed
// answer without trailing line feeds, which the test compares with the expected JSON text.
std::string probe(const std::string& fn, const std::string& input) {
  std::string out = zerafin::testing::run_probe(fn, input).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(SegmentProbe, EveryFunctionAnswers) {
  const char* cases[][3] = {
      {"_num_matches", "[\"共5 个\"]", "[[\"5 \", 1, 3]]"},
      {"_seg_value", "[\"3.5万\"]", "35000.0"},
      {"_split_sents", "[\"好!!\"]", "[\"好!\", \"!\", \"\"]"},
      {"restore_numbers", "[\"70万\", \"七百万\"]", "\"70万\""},
      {"lock_adhesion", "[\"300-500\", \"300500\"]", "\"300至500\""},
      {"lock_numbers", "[\"共有300人参加。\", \"参加者共三百人。\"]", "\"参加者共300人。\""},
      {"_lock_numbers_seg", "[\"5分\", \"五十分\"]", "\"5分\""},
      {"lock_units", "[\"售价400元\", \"售价四百两\"]", "\"售价四百元\""},
      {"_lock_units_seg", "[\"3万元\", \"3元\"]", "\"3万元\""},
      {"_unit_after", "[\"3两银子\", 1]", "\"两银子\""},
  };
  // Text is compared, not parsed JSON, so 35000.0 must keep its decimal and list items the space
  // after each comma.
  for (const auto& c : cases) EXPECT_EQ(probe(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

}  // namespace
