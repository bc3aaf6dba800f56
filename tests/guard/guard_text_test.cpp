// What the guard takes out of a rewrite: only text that echoes the prompt's rules. A sentence
// that keeps content of the source stays, however the rewrite worded it and whatever a cleanup
// joined to it.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "cleanup/cleanup.h"

namespace zerafin::guard {
namespace {

TEST(GuardText, SentencesWithTheSourcesContentStay) {
  const u32 source =
      U"高温补贴标准为每人每月300元，发放时间为6月至9月。这一标准与去年一致。企业不得用高温补贴抵扣工资。";
  const u32 rewrite =
      U"今年高温补贴按每人每月300元发放，时间是6月至9月。以上标准和去年相同。企业不能拿高温补贴抵扣工资。";
  // Alone, and after the final chain joined the middle sentence to the last.
  for (const u32& r : {rewrite, cleanup::reduce_ai_post_process(rewrite, source)}) {
    const GuardResult g = guard_facts(source, r);
    EXPECT_TRUE(g.replacements.empty());
    EXPECT_EQ(to_utf8(g.text), to_utf8(r));
  }
  struct Case {
    const char32_t* source;
    const char32_t* text;
    const char32_t* want;
  } cases[] = {
      // a clause that opens like a preamble but says what the source says
      {U"第一段。\n这次修改涉及三项内容：补贴上调、时间延长、范围扩大。",
       U"这次修改的内容有三项：补贴上调、时间延长、范围扩大。",
       U"这次修改的内容有三项：补贴上调、时间延长、范围扩大。"},
      // a preamble glued to a sentence of the text: the announcing words go, the sentence stays
      {U"一位家长说：孩子每天9点前能写完作业。", U"以下是改写后的一位家长说：孩子每天9点前就能写完作业。",
       U"一位家长说：孩子每天9点前就能写完作业。"},
      {U"以上数据与去年相比变化不大。", U"以上数据和去年相比变化不大。", U"以上数据和去年相比变化不大。"},
      // what echoes the rules still goes
      {U"价格上涨了5%。", U"以下是改写后的文章：价格涨了5%。", U"价格涨了5%。"},
      {U"价格上涨了5%。", U"价格涨了5%。以上改写保持了原文的所有数字。", U"价格涨了5%。"},
      {U"价格上涨了5%。", U"价格涨了5%。（文中数字都没有改动，段落也与原文相同。）", U"价格涨了5%。"},
      {U"价格上涨了5%。", U"本段包含这些数字：5。价格涨了5%。", U"价格涨了5%。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(strip_instruction_text(c.source, c.text)), to_utf8(c.want)) << to_utf8(c.text);
}

// The echo filters keep a sentence of the source in other words; a rule echo still goes.
TEST(GuardText, EchoFiltersKeepTheSourcesSentences) {
  const u32 source = U"语文老师反复强调的写作要求是：每个段落都要有完整的结尾。";
  const u32 text = U"每个段落都必须有完整的结尾，这是语文老师一再强调的写作要求。";
  ASSERT_TRUE(checks::_is_echo_sentence_strong(text));
  EXPECT_EQ(checks::strip_echo_blocks(text), U"");
  EXPECT_EQ(checks::strip_echo_blocks(text, source), text);
  EXPECT_EQ(checks::strip_echoed_rules(text, source), text);
  const u32 echo = U"每个段落都必须完整输出，以句号结尾，禁止合并句子。";
  EXPECT_EQ(checks::strip_echo_blocks(echo + text, source), text);
}

}  // namespace
}  // namespace zerafin::guard
