// The chain table: how run_chain applies a chain (steps in order, the fact guard last and only
// on a guarded chain, passed-through sources kept), the steps that stand in for a blank, and
// every guarded chain over the corpus of good rewrites.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "service/chains.h"
#include "support/rewrite_corpus.h"

namespace zerafin::service {
namespace {

const u32 kSource = U"工厂去年的产量达到了1200吨，比前年多出一成。";
const u32 kRewrite = U"去年工厂一共产出1200吨，比前年多了一成。";

u32 replace_all(u32v t, u32v from, u32v to) {
  u32 out;
  for (size_t at = 0;;) {
    const size_t hit = t.find(from, at);
    out += t.substr(at, hit == u32v::npos ? u32v::npos : hit - at);
    if (hit == u32v::npos) return out;
    out += to;
    at = hit + from.size();
  }
}

constexpr Step kBreakNumber{"1200 -> 1300", [](u32 t, const ChainInput&) { return replace_all(t, U"1200", U"1300"); }};
constexpr Step kMendNumber{"1300 -> 1200", [](u32 t, const ChainInput&) { return replace_all(t, U"1300", U"1200"); }};
constexpr Step kBreakOnly[] = {kBreakNumber};
constexpr Step kBreakThenMend[] = {kBreakNumber, kMendNumber};

// A step that ends each text with the first character of its source.
constexpr Step kMarkSource{"mark", [](u32 t, const ChainInput& in) {
                             if (!in.source.empty()) t.push_back(in.source.front());
                             return t;
                           }};
constexpr Step kMarkOnly[] = {kMarkSource};

TEST(RunChain, StepsRunInOrderAndTheGuardJudgesTheirResultLast) {
  const ChainInput in{kSource};
  // Unguarded: the steps' text as they left it, no verdicts.
  const guard::GuardResult broken = run_chain(Chain{"broken", kBreakOnly}, kRewrite, in);
  EXPECT_TRUE(contains(broken.text, U"1300"));
  EXPECT_TRUE(broken.paragraphs.empty());
  // Guarded: the guard sees the changed number and the paragraph is not the model's.
  const guard::GuardResult guarded = run_chain(Chain{"broken", kBreakOnly, true}, kRewrite, in);
  ASSERT_EQ(guarded.paragraphs.size(), 1u);
  EXPECT_NE(guarded.paragraphs[0].source, "model");
  EXPECT_FALSE(contains(guarded.text, U"1300")) << to_utf8(guarded.text);
  // The second step sees the first one's text, and the guard only the last one's.
  const guard::GuardResult mended = run_chain(Chain{"mended", kBreakThenMend, true}, kRewrite, in);
  ASSERT_EQ(mended.paragraphs.size(), 1u);
  EXPECT_EQ(mended.paragraphs[0].source, "model");
  EXPECT_EQ(mended.text, kRewrite);
}

TEST(RunChain, APassedThroughSourceSkipsTheStepsOfAChainThatKeepsIt) {
  const u32 heading = U"第一章 2023年的12项工作";
  ASSERT_TRUE(pipeline::passes_through(heading));
  ASSERT_NE(numbers::mix_cn_numbers(heading), heading);  // the steps would change it
  EXPECT_EQ(apply_chain(STREAM_FINISHED, heading, {heading}), heading);
  // A rewrite of it is no pass-through: the steps run.
  const u32 rewritten = U"第一章 2023年完成的12项工作";
  EXPECT_EQ(apply_chain(STREAM_FINISHED, rewritten, {heading}), numbers::mix_cn_numbers(rewritten));
}

TEST(EachParagraph, PairsByPositionOnlyWhenTheCountsAgree) {
  const std::vector<u32> sources = {U"甲段原文。", U"乙段原文。"};
  const ChainInput in{U"甲段原文。\n\n乙段原文。", &sources};
  const Chain mark{"mark", kMarkOnly};
  EXPECT_EQ(each_paragraph(mark, U"第一段。\n\n第二段。", in), U"第一段。甲\n\n第二段。乙");
  EXPECT_EQ(each_paragraph(mark, U"第一段。\n\n第二段。\n\n第三段。", in), U"第一段。\n\n第二段。\n\n第三段。");
  EXPECT_EQ(each_paragraph(mark, U"只有一段。", in), U"只有一段。");
}

// A blank text never goes out: the source paragraph stands in, noted as the local stand-in;
// a text with content, and a blank source, are left alone.
TEST(StandInSteps, ABlankTextGetsItsSourceNotedAsTheLocalStandIn) {
  const Chain* blank_chains[] = {&SEGMENT_STAND_IN, &STREAM_COMPLETED, &STREAM_SHOWN, &STREAM_IN_ORDER,
                                 &STREAM_CLOSING};
  const std::vector<u32> terms;
  for (const Chain* chain : blank_chains) {
    auto origins = std::make_shared<pipeline::OriginRecord>();
    pipeline::set_thread_origins(origins);
    ChainInput in{kSource};
    in.global_terms = &terms;
    const u32 out = run_chain(*chain, U"  ", in).text;
    EXPECT_FALSE(strip(out).empty()) << chain->name;
    EXPECT_TRUE(contains(out, U"比前年多")) << chain->name << ": " << to_utf8(out);
    const auto note = origins->find(kSource);
    ASSERT_TRUE(note.has_value()) << chain->name;
    EXPECT_EQ(note->source, "local");
    EXPECT_EQ(note->cause, "empty");
    EXPECT_TRUE(strip(run_chain(*chain, U"  ", {U""}).text).empty()) << chain->name;
    pipeline::set_thread_origins(nullptr);
  }
  EXPECT_EQ(apply_chain(SEGMENT_STAND_IN, kRewrite, {kSource}), kRewrite);
}

// Every chain that ends a road keeps a good rewrite: the guard replaces none of the corpus's
// good rewrites after the chain's steps, paragraph by paragraph and article by article.
TEST(GuardedChains, KeepEveryGoodRewriteOfTheCorpus) {
  const auto articles = testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR);
  ASSERT_FALSE(articles.empty());
  const Chain* paragraph_chains[] = {&STREAM_SHOWN, &STREAM_IN_ORDER, &STREAM_CLOSING};
  const Chain* article_chains[] = {&WHOLE_FINISHED, &PARAGRAPHS_FINISHED, &STREAM_LOW_END_ARTICLE, &REVIEW_RESULT};
  const std::vector<u32> terms;
  for (const auto& a : articles) {
    std::vector<u32> sources, goods;
    for (const auto& p : a.paragraphs) {
      sources.push_back(from_utf8(p.source));
      goods.push_back(from_utf8(p.good));
      ChainInput in{sources.back()};
      in.global_terms = &terms;
      for (const Chain* chain : paragraph_chains) {
        const guard::GuardResult g = run_chain(*chain, goods.back(), in);
        EXPECT_TRUE(g.replacements.empty()) << chain->name << ": " << p.source;
      }
    }
    const u32 source = join(sources, U"\n\n");
    const ChainInput in{source, &sources};
    for (const Chain* chain : article_chains) {
      const guard::GuardResult g = run_chain(*chain, join(goods, U"\n\n"), in);
      EXPECT_TRUE(g.replacements.empty()) << chain->name << ": " << a.name;
      EXPECT_EQ(g.paragraphs.size(), sources.size()) << chain->name << ": " << a.name;
    }
  }
}

}  // namespace
}  // namespace zerafin::service
