// Reply cleanup and the refusal checks of the review reply.
#include <gtest/gtest.h>

#include "review/review.h"

namespace zerafin::review {
namespace {

TEST(ReviewLeakStrip, Cases) {
  struct Case {
    const char32_t* in;
    const char32_t* out;
  };
  const Case cases[] = {
      {U"", U""},
      {U"第一段。\nlet me recheck the numbers\n第二段。", U"第一段。\n\n第二段。"},
      {U"Let Me Re-Read this\n正文。", U"正文。"},
      {U"甲。\n\n\n\n乙。", U"甲。\n\n乙。"},
      {U"甲。\n \t\n\t\n乙。", U"甲。\n\n乙。"},
      {U"甲。\nThis has issues in it.\n乙。", U"甲。\n\n乙。"},
      {U"1。原文是三人\n正文。", U"正文。"},
      {U"原文是三人，正文。", U"原文是三人，正文。"},
      {U"2、 这句可以保留\n正文。", U"正文。"},
      {U"修正后：\n正文。", U"正文。"},
      {U"修正后输出（按段）：\n正文。", U"正文。"},
      {U"修正后：正文。", U"修正后：正文。"},
      {U"甲。\n这里有语病需要处理\n乙。", U"甲。\n\n乙。"},
      {U"  只有正文。  ", U"只有正文。"},
      {U"Hmm, let me think\n正文。", U"正文。"},
      {U"I don’t see the text\n正文。", U"正文。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_strip_review_thinking_leak(c.in)), to_utf8(c.out)) << to_utf8(c.in);
}

TEST(ReviewReplyCheck, RefusalsAndLeaks) {
  struct Case {
    const char32_t* text;
    int why;  // 0 accepted, 1 phrase, 2 leak pattern
  };
  // A reply can be refused for a listed phrase (1) or for a leak pattern (2), and the row fixes
  // which reason is reported. The last row is accepted because "letme" written as one word is not
  // taken for a leak.
  const Case cases[] = {
      {U"正常的修正稿。", 0},
      {U"正文。请提供原文。", 1},
      {U"正文里有 NO CONTENT 字样。", 1},
      {U"按规则0a删除。", 1},
      {U"【修正后的完整文章】正文。", 1},
      {U"正文。修正后（第一段）", 2},
      {U"正文。You've given me text.", 2},
      {U"【原文】：甲【降味后】：乙", 2},
      {U"正文。the 降味后 has semantic drift", 2},
      {U"正文 letme recheck", 0},
  };
  for (const auto& c : cases) {
    int why = 0;
    bool refused = review_reply_refused(c.text, &why);
    EXPECT_EQ(refused, c.why != 0) << to_utf8(c.text);
    // The reason is compared only for a refused reply; an accepted one is judged by the return
    // value alone.
    if (refused) {
      EXPECT_EQ(why, c.why) << to_utf8(c.text);
    }
  }
}

TEST(ReviewPrompt, ShapeOfTheBasePrompt) {
  const u32& p = REVIEW_BASE_PROMPT;
  EXPECT_EQ(count(p, U"\n"), 53);
  EXPECT_EQ(p.size(), 5802u);
  for (const char32_t* phrase :
       {U"你是一名拥有二十年经验的资深审校员",
        U"只修正错误，其余原样保留",
        U"【输出主体隔离（铁律，最重要）】",
        U"【防拉回禁令（铁律，输出前必须逐段自检）】",
        U"真正的硬错误",
        U"逐句核对（必须做到，逐句读、不能漏）",
        U"【一、病句】",
        U"【二、乱句】",
        U"【三、语义偏差】",
        U"规则腔复读",
        U"审核职责（对照原文补全，这是核心）",
        U"句式去重（重要）",
        U"绝对禁止（区分清楚）",
        U"严禁添加任何引导词或口头禅",
        U"防拉回铁律（最高优先，必须执行）",
        U"最终自检（铁律，输出前必须执行）",
        U"重要：直接输出【修正后的完整文章】本身，段落数与原文完全相同、段间用空行分隔、段落顺序不变。"
        U"不要输出错误清单、不要解释、不要加任何标记。",
        U"【输出纯净铁律·最高优先级】",
        U"2026",
        U"系统指令的复读",
        U"误输出的指令",
        U"只保留真正的改写内容",
        U"【原文】",
        U"【降味后】"})
    EXPECT_TRUE(contains(p, phrase)) << to_utf8(phrase);
  EXPECT_EQ(review_system_text(U""), p);
  EXPECT_EQ(review_user_text(U"甲．乙", U"丙．丁"), U"【原文】\n甲.乙\n\n【降味后】\n丙．丁");
}

}  // namespace
}  // namespace zerafin::review
