/*
 * Pins the exact text sent to the model, along with input cleaning, token budgets and the class of
 * characters to strip. Fixtures fix whole prompts byte for byte, while the other prompt tests cut
 * the result of build_prompt into its system and user turns and check each against the template
 * constants. A change of wording therefore usually has to be made in both the constants and the
 * fixtures. The tests share no state and set up no model or server, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "cleanup/bad_chars.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

using testing::read_fixture;
using testing::system_part;
using testing::user_part;

// The instruction of a level template: after its system header, up to its first <|eot_id|>.
u32 instruction_of(u32v tpl) {
  // Templates carry different turn markers from the finished prompt, so only the instruction
  // between them can be compared. The header must be present, because the result of find is used
  // unchecked.
  const u32v head = U"<|begin_of_text|><|start_header_id|>system<|end_header_id|>\n\n";
  const size_t from = tpl.find(head) + head.size();
  return u32(tpl.substr(from, tpl.find(U"<|eot_id|>") - from));
}

TEST(Prompt, EveryTemplateMatchesItsFixture) {
  const u32 para = U"2023年营收增长15.5%，3．5倍，3个苹果和3个梨。";
  const struct {
    const char* file;
    u32 text;
    long level;
  } cases[] = {
      {"level1_conservative.txt", para, 1},
      {"level2_light.txt", para, 2},
      {"level3_medium.txt", para, 3},
      {"level4_deep.txt", para, 4},
      {"level5_rewrite.txt", para, 5},
      {"level2_no_digits.txt", U"今天天气很好，我们去公园散步。", 2},
      {"strict_heading.txt", U"第3章 2024年总结", 2},
      {"strict_summary.txt", U"摘要：本文讨论3个问题", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(to_utf8(build_prompt(c.text, false, c.level)), read_fixture(c.file));
  }
}

TEST(Prompt, UserAndSystemTextOfLevelTwo) {
  const u32 p = build_prompt(U"2023年营收增长15.5%。", false, 2);
  // The user turn is the rule line, then the number lock, then the paragraph itself. The lock
  // lists 15.5 without its percent sign.
  EXPECT_EQ(to_utf8(user_part(p)),
            "每句完整、句号/感叹号/问号结尾，段落完整输出。\n⟦数字锁定⟧本段包含这些数字：2023、15.5。"
            "改写后这些数字必须全部原样出现，禁止改成一半/大部分/接近等模糊说法。⟦/数字锁定⟧\n"
            "2023年营收增长15.5%。");
  EXPECT_EQ(system_part(p), u32(QWEN_EXTRA) + instruction_of(PROMPT_TEMPLATE_LIGHT));
  EXPECT_TRUE(startswith(p, U"<|im_start|>system\n【铁律】\n"));
  // The prompt ends with the assistant turn left open, so that the model continues with the reply.
  EXPECT_TRUE(endswith(p, U"<|im_end|>\n<|im_start|>assistant\n"));
}

TEST(Prompt, LevelSelectionAndStrictFlag) {
  const u32 para = U"他今天走了很远的路，终于到家。";
  // Levels outside 1 to 5 are clamped to the nearest end: 0 and -3 act as 1, and 9 acts as 5.
  EXPECT_EQ(build_prompt(para, false, 0), build_prompt(para, false, 1));
  EXPECT_EQ(build_prompt(para, false, -3), build_prompt(para, false, 1));
  EXPECT_EQ(build_prompt(para, false, 9), build_prompt(para, false, 5));
  EXPECT_EQ(build_prompt(para, true, 3), build_prompt(para, false, 3));
  const std::pair<long, u32v> chosen[] = {{1, PROMPT_TEMPLATE_CONSERVATIVE},
                                          {2, PROMPT_TEMPLATE_LIGHT},
                                          {3, PROMPT_TEMPLATE_MEDIUM},
                                          {4, PROMPT_TEMPLATE_DEEP},
                                          {5, PROMPT_TEMPLATE_REWRITE}};
  for (const auto& [level, tpl] : chosen) {
    SCOPED_TRACE(level);
    const u32 p = build_prompt(para, false, level);
    EXPECT_EQ(system_part(p), u32(QWEN_EXTRA) + instruction_of(tpl));
    // No digit: the rule line, then the paragraph.
    EXPECT_EQ(user_part(p), u32(FORCE_SAFE_RULES) + para);
  }
}

TEST(Prompt, HeadingAndSummaryGetTheStrictTemplateAlone) {
  // Runs past both ends of the level range, since the kind of paragraph decides here and the level
  // must not matter. Digits in a heading or summary bring no number lock either.
  for (long level = 0; level <= 6; ++level) {
    SCOPED_TRACE(level);
    const u32 h = build_prompt(U"第一章 总则", false, level);
    EXPECT_EQ(to_utf8(user_part(h)), "第一章 总则");
    EXPECT_EQ(system_part(h), u32(QWEN_EXTRA) + instruction_of(PROMPT_TEMPLATE_STRICT));
    EXPECT_EQ(to_utf8(user_part(build_prompt(U"第2节 2024年", false, level))), "第2节 2024年");
    EXPECT_EQ(to_utf8(user_part(build_prompt(U"导语：3个要点，", false, level))), "导语：3个要点，");
  }
}

TEST(Prompt, NumberLockLists) {
  auto locked = [](u32v para) {
    const u32 user = user_part(build_prompt(para, false, 2));
    const u32v head = U"⟦数字锁定⟧本段包含这些数字：";
    const size_t a = user.find(head);
    if (a == u32::npos) return std::string("<none>");
    const size_t from = a + head.size();
    return to_utf8(u32v(user).substr(from, user.find(U"。改写后", from) - from));
  };
  // Numbers are listed in text order with repeats kept, hence 3 twice for the apples and the
  // pears. The full-width dot in 3．5 comes out as a plain point.
  EXPECT_EQ(locked(U"2023年营收增长15.5%，3．5倍，3个苹果和3个梨"), "2023、15.5、3.5、3、3");
  EXPECT_EQ(locked(U"共计1,000元。"), "1、000");
  // A number takes at most one decimal part, so 12.5.6 is listed as 12.5 and then 6.
  EXPECT_EQ(locked(U"版本12.5.6发布。"), "12.5、6");
  EXPECT_EQ(locked(U"在２０２３年。"), "２０２３");
  EXPECT_EQ(locked(U"比例是3·5比一。"), "3.5");
  EXPECT_EQ(locked(U"没有数字。"), "<none>");
}

TEST(Prompt, PreprocessInput) {
  // Long runs of Latin prose are removed, and the spaces left around them shrink to one. The limit
  // is tested from both sides with 16 and 17 letters. A technical token splits a run: the words up
  // to iPhone stay, and the longer stretch after it goes.
  const std::pair<u32, u32> cases[] = {
      {U"据 Apple Inc. sold many devices worldwide 报道", U"据 报道"},
      {U"买了 iPhone 15 手机", U"买了 iPhone 15 手机"},
      {U"看 abcdefghijklmnop 了", U"看 abcdefghijklmnop 了"},  // a run of 16 stays
      {U"看 abcdefghijklmnopq 了", U"看 了"},                  // 17 characters go
      {U"坏\uFFFD字\u0001符\u001F号\u000B", U"坏字符号"},
      {U"a  b", U"a b"},
      {U"a\tb", U"a\tb"},
      {U"a\n\nb", U"a b"},
      {U"3．5·2", U"3.5.2"},
      // technical tokens are facts of the paragraph, not prose: they stay, the prose goes
      {U"支持 Node.js, Wi-Fi, USB-C 等", U"支持 Node.js, Wi-Fi, USB-C 等"},
      {U"见https://www.example.com/abcdefghijklmnopq/index.html页面",
       U"见https://www.example.com/abcdefghijklmnopq/index.html页面"},
      {U"据 the new iPhone is now available in stores 报道", U"据 the new iPhone 报道"},
      {U" \u3000 正文 \u3000", U"正文"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(to_utf8(in));
    EXPECT_EQ(to_utf8(preprocess_input(in)), to_utf8(want));
  }
}

TEST(Prompt, ContextBlockAndChatMarkersInText) {
  const u32 para = U"他今天回家了。";
  // 1,000 characters of context, with 界 as the 800th. The expected text ends at that character, so
  // an off-by-one in the cut shows up at once; the beginning of the context is kept, not its end.
  const u32 ctx = repeat(U"上", 799) + U"界" + repeat(U"下", 200);
  const u32 user = user_part(build_prompt(para, false, 2, ctx));
  EXPECT_EQ(user, u32(FORCE_SAFE_RULES) +
                      U"【上文】（这是当前段落之前的内容，帮助你理解语义和上下文，不要改写它，只改写下面的当前段）\n" +
                      repeat(U"上", 799) + U"界" + U"\n\n【当前要改写的段落】\n" + para);
  EXPECT_EQ(build_prompt(para, false, 2, U""), build_prompt(para, false, 2));
  // The chat conversion runs after the paragraph is filled in.
  EXPECT_EQ(to_utf8(user_part(build_prompt(U"甲<|begin_of_text|>乙。", false, 2))),
            to_utf8(u32(FORCE_SAFE_RULES) + U"甲乙。"));
  // Braces in the paragraph are plain characters.
  EXPECT_EQ(user_part(build_prompt(U"写{input}和{x}。", false, 3)), u32(FORCE_SAFE_RULES) + U"写{input}和{x}。");
}

TEST(Prompt, ConstantTexts) {
  // Sizes count code points, not bytes. Any edit to these texts changes what the model is sent, so
  // the numbers must be updated deliberately.
  EXPECT_EQ(QWEN_EXTRA.size(), 193u);
  EXPECT_EQ(FULL_SYSTEM.size(), 293u);
  EXPECT_EQ(count(FULL_SYSTEM, U"\""), 22);
  EXPECT_FALSE(contains(FULL_SYSTEM, U'\n'));
  EXPECT_EQ(FORCE_BLOCK.size(), 103u);
  EXPECT_EQ(FORCE_SAFE_RULES.size(), 25u);
  // Each template has a single place to fill in and no other brace, so the paragraph has just one
  // spot to go.
  for (u32v t : {PROMPT_TEMPLATE_STRICT, PROMPT_TEMPLATE_CONSERVATIVE, PROMPT_TEMPLATE_LIGHT, PROMPT_TEMPLATE_MEDIUM,
                 PROMPT_TEMPLATE_DEEP, PROMPT_TEMPLATE_REWRITE}) {
    EXPECT_EQ(count(t, U"{input}"), 1);
    EXPECT_EQ(count(t, U"{"), 1);
    EXPECT_EQ(count(t, U"}"), 1);
    EXPECT_FALSE(contains(t, U"句子划分"));
  }
  // Looking up 1 to 5 and then checking for a size of five shows that there is an entry for each
  // level and no other.
  for (long level = 1; level <= 5; ++level) EXPECT_EQ(REWRITE_TEMP.at(level), 0.01);
  EXPECT_EQ(REWRITE_TEMP.size(), 5u);
}

TEST(Prompt, MaxNewFor) {
  // The budgets fit length times a factor, truncated, with a minimum per level. Level 2 fits 1.4
  // and 120: 87 gives 121.8, so 121, while 85 gives 119 and is raised to 120. For 90 the
  // floating-point product falls just short of 126, hence 125; rounding instead of truncating
  // would break this case.
  const struct {
    long n, level;
    int want;
  } cases[] = {
      {90, 2, 125},  {10, 1, 110},  {100, 3, 160}, {200, 5, 400}, {0, 4, 200},  {0, 0, 110},
      {100, 0, 140}, {100, 9, 240}, {121, 5, 242}, {85, 2, 120},  {86, 2, 120}, {87, 2, 121},
      {300, 4, 540}, {93, 3, 150},  {94, 3, 150},  {95, 3, 152},  {-5, 2, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + "/" + std::to_string(c.level));
    EXPECT_EQ(max_new_for(c.n, c.level), c.want);
  }
  EXPECT_EQ(max_new_for(90), 125);
}

TEST(BadChars, ClassOfThirtyCodePoints) {
  using cleanup::BAD_CHAR_CODES;
  using cleanup::BAD_CHAR_RE;
  // Thirty is U+FFFD plus the 32 control characters below the space, less tab, line feed and
  // carriage return.
  ASSERT_EQ(BAD_CHAR_CODES.size(), 30u);
  EXPECT_EQ(BAD_CHAR_CODES[0], 0xFFFDu);
  for (char32_t c : BAD_CHAR_CODES) {
    // With an ideograph on each side, a match must span exactly the one character from 1 to 2.
    const u32 s = u32(U"甲") + c + U"乙";
    auto m = BAD_CHAR_RE.search(s);
    ASSERT_TRUE(m.has_value()) << static_cast<unsigned>(c);
    EXPECT_EQ(m->start(), 1);
    EXPECT_EQ(m->end(), 2);
  }
  // Near misses that must stay: the whitespace controls, DEL and the controls after it, and the
  // direct neighbours of U+FFFD.
  for (char32_t c : {U'\t', U'\n', U'\r', char32_t(0x7F), char32_t(0x80), char32_t(0x9F), U' ', U'a', U'字',
                     char32_t(0xFFFC), char32_t(0xFFFE)})
    EXPECT_FALSE(BAD_CHAR_RE.test(u32(1, c))) << static_cast<unsigned>(c);
  // The length of 8 is given because the literal contains U+0000, where a constructor without a
  // length would stop reading.
  EXPECT_EQ(to_utf8(BAD_CHAR_RE.sub(U"", u32(U"a\u0000b\uFFFDc\u0008\td", 8))), "abc\td");
}

}  // namespace
}  // namespace zerafin::pipeline
