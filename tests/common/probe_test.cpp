// zerafin-probe answers from standard input.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/support.h"

namespace {

using ProbeRun = zerafin::testing::ProbeReply;

// Runs the probe program once per check through run_probe and compares its exit code and standard
// output with fixed text. The function name travels as the argument and its parameters as a JSON
// array on standard input. An accepted call must exit with 0 and print its result as JSON plus a
// line feed.
ProbeRun probe(const std::string& args, const std::string& input) { return zerafin::testing::run_probe(args, input); }

TEST(Probe, AnswersTheSharedTextFunctions) {
  struct Case {
    const char* fn;
    const char* in;
    const char* want;
  } cases[] = {
      {"sentence_cut", "[\"甲。乙！？丙\"]", "[\"甲。\", \"乙！\", \"？\", \"丙\"]\n"},
      {"sentence_cut", "[\"甲；乙\", true]", "[\"甲；\", \"乙\"]\n"},
      {"sentence_cut", "[\"\"]", "[\"\"]\n"},
      {"split_paragraphs", "[\"甲\\r\\n\\r\\n  乙 \\r丙\\n\"]", "[\"甲\", \"乙\", \"丙\"]\n"},
      {"block_list", "[\"a\\n\\n\\nb\"]", "[\"a\", \"b\"]\n"},
      {"number_list", "[\"1,200 与 ３.５\"]", "[\"1\", \"200\", \"３.５\"]\n"},
      {"strip", "[\"\\u3000 中 \\n\"]", "\"中\"\n"},
  };
  for (const auto& c : cases) {
    ProbeRun r = probe(c.fn, c.in);
    EXPECT_EQ(r.code, 0) << c.fn << " " << c.in;
    EXPECT_EQ(r.out, c.want) << c.fn << " " << c.in;
  }
}

TEST(Probe, RefusesUnknownFunctionsAndBadInput) {
  EXPECT_EQ(probe("no_such_function", "[]").code, 2);
  EXPECT_EQ(probe("strip", "{\"not\": \"an array\"}").code, 2);
  EXPECT_EQ(probe("strip", "[1").code, 2);
  // Valid JSON of the wrong type is refused with the same code 2 as the incomplete array above it.
  EXPECT_EQ(probe("strip", "[5]").code, 2);
  ProbeRun list = probe("--list", "");
  EXPECT_EQ(list.code, 0);
  // The added line feed makes each name match only at the end of a printed line.
  for (const char* name : {"split_paragraphs", "block_list", "sentence_cut", "number_list", "strip"})
    EXPECT_NE(list.out.find(std::string(name) + "\n"), std::string::npos) << name;
}

}  // namespace
