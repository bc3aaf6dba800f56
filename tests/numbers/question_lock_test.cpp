// Interpretation-question lock.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;

namespace {

TEST(QuestionLock, EdgeCases) {
  const std::tuple<const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"他的年俸是180两银子。180两什么概念？相当于今天的几十万元。",
       U"他一年拿180两银子。这是指多少钱呢？换算下来大约几十万。",
       U"他一年拿180两银子。180两什么概念？换算下来大约几十万。"},
      {U"他的年俸是180两银子。", U"这是指多少钱呢？", U"这是指多少钱呢？"},
      {U"180两什么概念？", U"他一年拿180两银子。", U"他一年拿180两银子。"},
      // Only the first made-up question is replaced.
      {U"为何如此？", U"比例是多少？意味着什么？", U"为何如此？意味着什么？"},
      {U"他为何来？", U"是指谁？", U"他为何来？"},
      {U"你成为第一了吗？", U"是指谁？", U"你成为第一了吗？"},
      {U"这么多吗？", U"是指谁？", U"这么多吗？"},
      {U"你去吗？", U"是指谁？", U"是指谁？"},
      // The first source question holding a digit wins over an earlier one without.
      {U"为何？那3两什么概念？", U"是指谁？", U"那3两什么概念？"},
      {U"为何？怎么办？", U"是指谁？", U"为何？"},
      {U"怎么办?没办法。", U"是不是很难?没办法。是指谁？", U"怎么办?没办法。是指谁？"},
      // Full-width digits are digits too.
      {U"为何？那３两什么概念？", U"好。比例呢?", U"好。那３两什么概念？"},
  };
  for (const auto& [orig, rewrite, want] : cases)
    EXPECT_EQ(to_utf8(nb::lock_halluc_retain(orig, rewrite)), to_utf8(want))
        << to_utf8(orig) << " / " << to_utf8(rewrite);
}

}  // namespace
