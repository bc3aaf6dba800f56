// Approximation-tail lock.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;

namespace {

TEST(TailLock, EdgeCases) {
  const std::tuple<const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"十几人", U"十多人", U"十几人"},
      {U"六百多年", U"六百余年", U"六百多年"},
      {U"达到9.5万", U"达到9.5万多", U"达到9.5万"},
      // Repaired only where the number stands whole: the 十 of 二十 is another number.
      {U"十几个", U"十多个，二十多岁", U"十几个，二十多岁"},
      {U"十几个", U"二十多岁", U"二十多岁"},
      {U"12多人", U"112几人", U"112几人"},
      {U"一多半", U"一几半", U"一几半"},
      {U"十几人", U"十人", U"十人"},
      {U"20多人", U"20多位", U"20多位"},
      // Step 2 after a white space the segment took behind the digits.
      {U"有5 人", U"有5 多人", U"有5 人"},
      // Not exactly at the end of the segment: stays.
      {U"有5人", U"有5人多", U"有5人多"},
      // Two added tails, deleted from the back.
      {U"3万和5万", U"3万余和5万多", U"3万和5万"},
      {U"没有数字", U"5万多", U"5万多"},
      {U"3万", U"3万多，5万", U"3万多，5万"},
      // The number found at position 0 counts.
      {U"20余人", U"20多人", U"20余人"},
  };
  for (const auto& [orig, rewrite, want] : cases)
    EXPECT_EQ(to_utf8(nb::lock_tail(orig, rewrite)), to_utf8(want)) << to_utf8(orig) << " / " << to_utf8(rewrite);
}

TEST(TailLock, MatchesAndTailAfter) {
  const auto m = nb::_tail_matches(U"一多半，十几个，三余，千余，20多");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(to_utf8(m[0].text), "十几");
  EXPECT_EQ(m[0].start, 4);
  EXPECT_EQ(m[0].end, 6);
  EXPECT_EQ(to_utf8(m[1].text), "千余");
  EXPECT_EQ(to_utf8(m[2].text), "20多");
  EXPECT_EQ(to_utf8(nb::_tail_after(U"5多", 1)), "多");
  EXPECT_EQ(to_utf8(nb::_tail_after(U"5余", 1)), "余");
  EXPECT_EQ(to_utf8(nb::_tail_after(U"5个", 1)), "");
  EXPECT_EQ(to_utf8(nb::_tail_after(U"5", 1)), "");
  EXPECT_EQ(to_utf8(nb::_tail_after(U"5", 9)), "");
}

}  // namespace
