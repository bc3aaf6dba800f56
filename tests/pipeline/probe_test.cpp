// zerafin-probe answers for the pipeline's functions.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cleanup/cleanup.h"
#include "common/text.h"
#include "support/support.h"

namespace {

// Runs one function through the probe. The input is a JSON array of its arguments, and the result
// is the probe's output with its closing newline. The exit status goes to `code` when a pointer is
// passed and is dropped otherwise.
std::string probe(const std::string& fn, const std::string& input, int* code = nullptr) {
  auto r = zerafin::testing::run_probe(fn, input);
  if (code) *code = r.code;
  return r.out;
}

TEST(PipelineProbe, PureFunctions) {
  // A trailing argument may be left out: [90] gives max_new_for the same 125 as [90, 2]. In
  // join_subs each pair holds a piece and the separator that replaces the piece's own end mark, so
  // 甲。 with ， and 乙！ with 。 become 甲，乙。
  const struct {
    const char* fn;
    const char* in;
    const char* want;
  } cases[] = {
      {"split_paragraphs", "[\"甲\\r\\n\\r\\n  乙 \\r丙\\n\"]", "[\"甲\", \"乙\", \"丙\"]\n"},
      {"_is_heading", "[\"第一章 总则\"]", "true\n"},
      {"_is_heading", "[null]", "false\n"},
      {"_is_summary", "[\"  导语:今天\"]", "true\n"},
      {"_is_single_short_sentence", "[\"你好。再见。\"]", "false\n"},
      {"finalize_segment", "[\"结果如下  \", \"结果如下。\"]", "\"结果如下。\"\n"},
      {"finalize_segment", "[\"今天很好\", null]", "\"今天很好。\"\n"},
      {"split_chunk", "[\"甲。乙。丙。\", 2]", "[\"甲。\", \"乙。\", \"丙。\"]\n"},
      {"split_chunk", "[\"甲。乙。丙。\"]", "[\"甲。乙。丙。\"]\n"},
      {"split_dense", "[\"甲\"]", "[[\"甲\", \"\"]]\n"},
      {"join_subs", "[[[\"甲。\", \"，\"], [\"乙！\", \"。\"]]]", "\"甲，乙。\"\n"},
      {"join_subs", "[[]]", "\"\"\n"},
      {"preprocess_input", "[\"a  b\\u0001\"]", "\"a b\"\n"},
      {"max_new_for", "[90, 2]", "125\n"},
      {"max_new_for", "[10, 1]", "110\n"},
      {"max_new_for", "[200, 5]", "400\n"},
      {"max_new_for", "[90]", "125\n"},
      {"_restore_paragraphs", "[\"甲。乙。\", \"一\\n二\"]", "\"甲。\\n\\n乙。\"\n"},
      {"_fix_paragraph_order", "[\"甲乙丙丁\\n\\n戊己庚辛\", \"戊子丑寅\\n\\n甲卯辰巳\"]",
       "\"甲卯辰巳\\n\\n戊子丑寅\"\n"},
  };
  for (const auto& c : cases) {
    // The first check below fills this in through the pointer, so the status check has to come
    // second.
    int code = -1;
    EXPECT_EQ(probe(c.fn, c.in, &code), c.want) << c.fn << " " << c.in;
    EXPECT_EQ(code, 0) << c.fn;
  }
  // The answer is JSON, so a line break inside the prompt appears as a backslash and an n.
  // Matching from the user marker through to the end marker shows that a heading is sent bare,
  // with no rule line before it.
  const std::string prompt = probe("build_prompt", "[\"第一章 总则\", true, 3]");
  EXPECT_NE(prompt.find("<|im_start|>user\\n第一章 总则<|im_end|>"), std::string::npos) << prompt;
}

// Outside a GPU engine the regeneration never calls the model: the local rewrite answers.
TEST(PipelineProbe, RegenerationWithoutGpuIsTheLocalRewrite) {
  const zerafin::u32 orig = U"这家工厂每天生产大量零件，工人们轮班工作，机器几乎从不停歇。";
  const zerafin::u32 text = U"这家工厂每天生产大量零件，工人们轮班工作，机器几乎从不停止。";
  std::string want = "\"";
  // Takes the candidate text first and the source second, the reverse of the probe call below.
  // Adding plain quotes yields valid JSON only while the text needs no escaping.
  want += zerafin::to_utf8(zerafin::cleanup::_light_postprocess(text, orig));
  want += "\"\n";
  EXPECT_EQ(probe("_regen_echo_paragraph", "[\"" + zerafin::to_utf8(orig) + "\", \"" + zerafin::to_utf8(text) + "\"]"),
            want);
}

TEST(PipelineProbe, EveryFunctionIsRegistered) {
  // The list holds one name per line. Searching with the newline included keeps a longer name that
  // merely begins with the wanted one from counting.
  const std::string list = probe("--list", "");
  for (const char* fn : {"split_paragraphs",
                         "_is_heading",
                         "_is_summary",
                         "_is_single_short_sentence",
                         "finalize_segment",
                         "split_chunk",
                         "join_subs",
                         "preprocess_input",
                         "build_prompt",
                         "max_new_for",
                         "rewrite_full_article",
                         "_rewrite_single_para",
                         "_rewrite_all_paras_force",
                         "_fix_paragraph_order",
                         "_repair_missing_paragraphs",
                         "_fix_verbatim_paragraphs",
                         "generate_one",
                         "generate_with_retry",
                         "generate_batch",
                         "rewrite_segments",
                         "_regen_echo_paragraph"})
    EXPECT_NE(list.find(std::string(fn) + "\n"), std::string::npos) << fn;
}

}  // namespace
