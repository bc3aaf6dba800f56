#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

using testing::read_fixture;
using testing::StubModel;
using testing::system_part;
using testing::user_part;

TEST(FullArticle, BlankContentMakesNoRequest) {
  StubModel model([](const u32&) { return U"不该调用"; });
  EXPECT_EQ(rewrite_full_article(U"   ", 3), U"   ");
  EXPECT_EQ(rewrite_full_article(U"", 3), U"");
  EXPECT_EQ(rewrite_full_article(U"\r\n\u3000", 2), U"\r\n\u3000");
  EXPECT_TRUE(model.requests.empty());
}

TEST(FullArticle, RequestMatchesFixtureAndReplyIsCut) {
  StubModel model([](const u32&) { return U"  改写甲。\n\n改写乙。\n改写丙。<|im_end|>多余的文字<|im_end|>"; });
  const u32 art = U"  2024年3月营收增长3.5%，达到1,200万元。\r\n\r\n第二段没有数字。\n第三段。 ";
  const u32 out = rewrite_full_article(art, 3);
  ASSERT_EQ(model.requests.size(), 1u);
  const auto& req = model.requests[0];
  EXPECT_EQ(to_utf8(req.prompt), read_fixture("full_article.txt"));
  EXPECT_EQ(req.opts.max_new, 1100);
  EXPECT_TRUE(req.opts.sample);
  EXPECT_EQ(req.opts.temperature, 0.01);
  EXPECT_EQ(req.opts.repeat_penalty, 1.12);
  EXPECT_EQ(req.opts.seed, 1337);
  // Three non-blank lines already: cut and trimmed only.
  EXPECT_EQ(to_utf8(out), "改写甲。\n\n改写乙。\n改写丙。");
}

TEST(FullArticle, PromptPartsBudgetAndTemperature) {
  StubModel model([](const u32&) { return U""; });
  // No digit: FULL_SYSTEM followed directly by the paragraph-count block.
  EXPECT_EQ(rewrite_full_article(U"甲段\n\n乙段\n丙段", 2), U"");
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(
      to_utf8(system_part(model.requests[0].prompt)),
      to_utf8(u32(FULL_SYSTEM)) + "【段落铁律】原文共3段。输出必须保持3段，段与段之间用空行分隔，不得合并或拆分段落。");
  EXPECT_FALSE(contains(model.requests[0].prompt, QWEN_EXTRA));

  // The number block lists every number in place, duplicates kept.
  rewrite_full_article(U"2024年3月营收增长3.5%，达到1,200万元，3月", 1);
  EXPECT_TRUE(contains(model.requests[1].prompt,
                       U"【数字铁律】原文包含这些数字：2024、3、3.5、1、200、3。改写后这些数字必须全部出现，"
                       U"一个都不能少，禁止改成一半/大部分/接近等模糊说法。【段落铁律】原文共1段。"));

  // Budget: max(1100, int(1.2 * length)); a level missing from the table runs at 0.85.
  rewrite_full_article(repeat(U"字", 500), 3);
  EXPECT_EQ(model.requests[2].opts.max_new, 1100);
  rewrite_full_article(repeat(U"字", 2000), 3);
  EXPECT_EQ(model.requests[3].opts.max_new, 2400);
  rewrite_full_article(repeat(U"字", 917), 3);
  EXPECT_EQ(model.requests[4].opts.max_new, 1100);
  rewrite_full_article(repeat(U"字", 1001), 7);
  EXPECT_EQ(model.requests[5].opts.max_new, 1201);
  EXPECT_EQ(model.requests[5].opts.temperature, 0.85);
  // Every level of the table gives the same request.
  rewrite_full_article(U"甲段。\n乙段。", 1);
  rewrite_full_article(U"甲段。\n乙段。", 5);
  EXPECT_EQ(model.requests[6].prompt, model.requests[7].prompt);
  EXPECT_EQ(model.requests[6].opts.temperature, model.requests[7].opts.temperature);
}

TEST(FullArticle, ShortReplyIsRecutIntoSourceParagraphCount) {
  StubModel model([](const u32&) { return U"甲。乙。丙。丁。"; });
  const u32 src = repeat(U"一", 10) + U"\n" + repeat(U"二", 10) + U"\n" + repeat(U"三", 20);
  EXPECT_EQ(to_utf8(rewrite_full_article(src, 3)), "甲。\n\n乙。\n\n丙。丁。");
}

TEST(FullArticle, RestoreParagraphs) {
  const u32 p10 = repeat(U"一", 10), p20 = repeat(U"二", 20), p30 = repeat(U"三", 30), p5 = repeat(U"五", 5);
  const struct {
    u32 result, original;
    std::string want;
  } cases[] = {
      {U"甲。乙。丙。丁。", p10 + U"\n" + p10 + U"\n" + p20, "甲。\n\n乙。\n\n丙。丁。"},
      {U"甲。乙。丙。丁。", p10 + U"\n\n" + p30, "甲。\n\n乙。丙。丁。"},
      {U"一二三四五六七八九十。甲。乙。丙。", p5 + U"\n" + p5 + U"\n" + p5 + U"\n" + p5,
       "一二三四五六七八九十。\n\n甲。\n\n乙。\n\n丙。"},
      // A reply with paragraph breaks of its own is never re-cut: lines become blank-line
      // paragraphs, blank-line paragraphs stay, whatever their number.
      {U"甲。\n乙。\n丙。", p10 + U"\n" + p10 + U"\n" + p20, "甲。\n\n乙。\n\n丙。"},
      {U"甲。\n乙。\n丙。\n丁。", p10 + U"\n" + p20, "甲。\n\n乙。\n\n丙。\n\n丁。"},
      {U"甲。乙。\n\n丙。", p10 + U"\n" + p10 + U"\n" + p20, "甲。乙。\n\n丙。"},
      {U"甲。\r\n\r\n乙。丙。", p10 + U"\n" + p10 + U"\n" + p20, "甲。\n\n乙。丙。"},
      // One source paragraph: unchanged whatever its shape.
      {U"甲。乙。丙。", p30, "甲。乙。丙。"},
      // No sentence mark: one trimmed paragraph.
      {U" 甲乙丙丁 ", p10 + U"\n" + p10 + U"\n" + p10, "甲乙丙丁"},
      {U"甲乙\r\n丙丁 ", p10 + U"\n" + p10 + U"\n" + p10, "甲乙\n\n丙丁"},
      // Pieces enough for every paragraph: exactly one paragraph per source paragraph, even
      // where a long last piece would pass two cut positions at once.
      {U"甲。乙。丙丙丙丙丙丙。", p10 + U"\n" + p10 + U"\n" + p20, "甲。\n\n乙。\n\n丙丙丙丙丙丙。"},
      {U"甲甲甲甲甲甲甲甲。乙。丙。", p10 + U"\n" + p10 + U"\n" + p10, "甲甲甲甲甲甲甲甲。\n\n乙。\n\n丙。"},
      // A run of marks is cut after each mark.
      {U"真的吗？！好。", U"一\n二\n三", "真的吗？\n\n！\n\n好。"},
      // A closing quotation mark starts the next piece.
      {U"他说：“好。”然后走了。", p10 + U"\n" + p10, "他说：“好。\n\n”然后走了。"},
      // Two sentences for five paragraphs: at most two.
      {U"甲。乙。", p5 + U"\n" + p5 + U"\n" + p5 + U"\n" + p5 + U"\n" + p5, "甲。\n\n乙。"},
      {U"", p10 + U"\n" + p10, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.result));
    EXPECT_EQ(to_utf8(_restore_paragraphs(c.result, c.original)), c.want);
  }
}

TEST(SinglePara, PromptBudgetAndTemperature) {
  StubModel model([](const u32&) { return U"第一句。\n\n第二句。<|im_end|>残余"; });
  EXPECT_EQ(_rewrite_single_para(U" \u3000\n ", 3, true), U"");
  EXPECT_TRUE(model.requests.empty());

  EXPECT_EQ(to_utf8(_rewrite_single_para(U"  第3季度营收增长12.5%\n", 3, true)), "第一句。\n第二句。");
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(to_utf8(model.requests[0].prompt), read_fixture("single_force.txt"));
  EXPECT_EQ(model.requests[0].opts.temperature, 0.88);
  EXPECT_TRUE(model.requests[0].opts.sample);
  EXPECT_EQ(model.requests[0].opts.max_new, 200);

  // No force, no digit: FULL_SYSTEM then straight to the user part.
  _rewrite_single_para(repeat(U"字", 150), 3, false);
  EXPECT_EQ(model.requests[1].prompt, U"<|im_start|>system\n" + u32(FULL_SYSTEM) + U"<|im_end|>\n<|im_start|>user\n" +
                                          repeat(U"字", 150) + U"<|im_end|>\n<|im_start|>assistant\n");
  EXPECT_EQ(model.requests[1].opts.max_new, 300);
  EXPECT_EQ(model.requests[1].opts.temperature, 0.01);

  // Without force the number block has its short ending and no force block comes first.
  _rewrite_single_para(U"第3季度营收增长12.5%", 2, false);
  EXPECT_EQ(
      to_utf8(system_part(model.requests[2].prompt)),
      to_utf8(u32(FULL_SYSTEM)) + "【数字铁律】原文包含这些数字：3、12.5。改写后这些数字必须全部出现，一个都不能少。");
  EXPECT_FALSE(contains(model.requests[2].prompt, FORCE_BLOCK));

  // A level missing from the table: 0.75, forced 0.88.
  _rewrite_single_para(U"甲", 8, false);
  _rewrite_single_para(U"甲", 8, true);
  EXPECT_EQ(model.requests[3].opts.temperature, 0.75);
  EXPECT_EQ(model.requests[4].opts.temperature, 0.88);
  EXPECT_EQ(model.requests[3].opts.max_new, 200);
}

TEST(SinglePara, ReplyLinesKeptUntrimmed) {
  StubModel model([](const u32&) { return U"  甲 \n \n 乙\n\u3000\n丙  "; });
  EXPECT_EQ(to_utf8(_rewrite_single_para(U"原文。", 2)), "甲 \n 乙\n丙");
}

TEST(ForceAll, RewritesEveryBlockInOrder) {
  StubModel model([](const u32& user) { return U"改写：" + user; });
  EXPECT_EQ(to_utf8(_rewrite_all_paras_force(U"甲段。\n\n乙段。", 3)), "改写：甲段。\n\n改写：乙段。");
  ASSERT_EQ(model.requests.size(), 2u);
  EXPECT_TRUE(contains(model.requests[0].prompt, FORCE_BLOCK));
  EXPECT_EQ(model.requests[0].opts.temperature, 0.88);

  // Single line breaks stay in one block; three line feeds cut like two.
  EXPECT_EQ(to_utf8(_rewrite_all_paras_force(U"甲行。\n乙行。\n\n\n丙段。", 2)),
            "改写：甲行。\n乙行。\n\n改写：丙段。");
  EXPECT_EQ(user_part(model.requests[2].prompt), U"甲行。\n乙行。");
  EXPECT_EQ(user_part(model.requests[3].prompt), U"丙段。");

  // CR LF blank lines separate blocks like blank lines; an article pasted with single line
  // breaks has one block per line.
  EXPECT_EQ(to_utf8(_rewrite_all_paras_force(U"甲。\r\n\r\n乙。", 2)), "改写：甲。\n\n改写：乙。");
  EXPECT_EQ(model.requests.size(), 6u);
  EXPECT_EQ(to_utf8(_rewrite_all_paras_force(U"甲。\r\n乙。\n丙。", 2)), "改写：甲。\n\n改写：乙。\n\n改写：丙。");
  EXPECT_EQ(model.requests.size(), 9u);
  EXPECT_EQ(_rewrite_all_paras_force(U" \n\n \n\n", 2), U"");
  EXPECT_EQ(model.requests.size(), 9u);
}

TEST(ForceAll, FailedBlockKeepsItsTrimmedSource) {
  StubModel model([](const u32& user) { return user == U"乙段。" ? U"" : U"新" + user; });
  EXPECT_EQ(to_utf8(_rewrite_all_paras_force(U"甲段。\n\n  乙段。 \n\n丙段。", 2)), "新甲段。\n\n乙段。\n\n新丙段。");
}

// When the model gives nothing for any block (server down), the result is empty, so the
// caller keeps its current rewrite rather than taking the source article for one.
TEST(ForceAll, NothingRewrittenGivesEmptyText) {
  StubModel model([](const u32&) { return U""; });
  EXPECT_EQ(_rewrite_all_paras_force(U"甲段。\n\n乙段。\n\n丙段。", 2), U"");
  EXPECT_EQ(model.requests.size(), 3u);
}

}  // namespace
}  // namespace zerafin::pipeline
