// The pipeline's one road to the model: number-lock leftovers never get past it, and a
// cancelled request asks the model for nothing more, whichever step it is in.
#include <gtest/gtest.h>

#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

using testing::StubModel;

TEST(LockLeftovers, OnlyClosedOrFinalLeftoversGo) {
  struct Case {
    u32 in, out;
  } cases[] = {
      {U"甲。[数字锁定：3、5/数字锁定]乙", U"甲。乙"},
      {U"甲。【数字锁定】3、5/数字锁定】乙", U"甲。】乙"},
      {U"甲。⟦数字锁定⟧3⟦/数字锁定⟧乙", U"甲。⟦数字锁定⟧3⟦/数字锁定⟧乙"},
      {U"甲[数字锁定3\n乙", U"甲[数字锁定3\n乙"},
      {U"乙[数字锁定3", U"乙"},
      {U"乙[数字锁定3\n", U"乙\n"},
      {U"]数字锁定/数字锁定]甲[数字锁定x/数字锁定", U"甲"},
      {U"没有残留的句子。", U"没有残留的句子。"},
      {U"", U""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(strip_lock_leftovers(c.in)), to_utf8(c.out)) << to_utf8(c.in);
}

TEST(GenerateText, RepliesComeWithoutLockLeftovers) {
  StubModel model(
      [](const u32&) { return U"三号线要到2026年才能通车。[数字锁定：5、2026/数字锁定]到那时线路会修到高铁站。"; });
  EXPECT_EQ(to_utf8(generate_one(U"提示", 100)), "三号线要到2026年才能通车。到那时线路会修到高铁站。");
}

TEST(GenerateText, CancelledThreadAsksForNothing) {
  StubModel model([](const u32&) { return U"改写后的段落。"; });
  bool cancelled = false;
  set_thread_cancel([&] { return cancelled; });
  EXPECT_EQ(generate_one(U"提示", 100), U"改写后的段落。");
  cancelled = true;
  EXPECT_TRUE(thread_cancelled());
  EXPECT_EQ(generate_one(U"提示", 100), U"");
  // A whole forced round makes no completion once the request is cancelled.
  EXPECT_EQ(_rewrite_all_paras_force(U"第一段写了很多内容。\n\n第二段也写了很多内容。", 3), U"");
  EXPECT_EQ(model.requests.size(), 1u);
  set_thread_cancel({});
  EXPECT_FALSE(thread_cancelled());
  EXPECT_EQ(generate_one(U"提示", 100), U"改写后的段落。");
}

}  // namespace
}  // namespace zerafin::pipeline
