// The pipeline's functions called from many threads at once give the answers of one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/text.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

// Results in the order they were pushed. Equality compares them place by place, so a run matches
// only if every text agrees.
struct Answers {
  std::vector<u32> texts;
  bool operator==(const Answers&) const = default;
};

Answers run_once() {
  testing::StubModel model([](const u32& user) { return U"改：" + user + U"<|im_end|>尾"; });
  const u32 art =
      U"第一章 总则\n\n2023年营收增长15.5%，达到1,200万元。\n\n据 Apple Inc. sold many devices worldwide 报道。";
  const u32 shuffled = U"据报道。\n\n第一章 总则\n\n2023年营收增长15.5%，达到1,200万元。";
  Answers a;
  for (const u32& p : split_paragraphs(art)) {
    a.texts.push_back(build_prompt(p, false, 3));
    a.texts.push_back(finalize_segment(p, p));
    a.texts.push_back(preprocess_input(p));
  }
  a.texts.push_back(rewrite_full_article(art, 3));
  a.texts.push_back(_rewrite_all_paras_force(art, 4));
  a.texts.push_back(_fix_paragraph_order(art, shuffled));
  a.texts.push_back(_repair_missing_paragraphs(art, U"第一章 总则\n\n据报道。", 2));
  a.texts.push_back(_fix_verbatim_paragraphs(art, art, 2));
  return a;
}

TEST(PipelineThreads, SameAnswersFromManyThreads) {
  // The reference comes from one thread before the others start; they only read it.
  const Answers want = run_once();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i)
        if (!(run_once() == want)) ++mismatches;
    });
  // Joining first makes the count final and keeps the captured locals alive while threads use
  // them.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace zerafin::pipeline
