// Vague-range lock and its back-fill.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;

namespace {

TEST(VagueLock, EdgeCases) {
  const std::tuple<const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"增长了四到六倍", U"增长了46倍", U"增长了四到六倍"},
      {U"约三四万人", U"约三四十万人", U"约三四万人"},
      {U"二到四", U"二至四", U"二到四"},
      {U"官居从一品", U"官居正一品", U"官居从一品"},
      {U"五十万元", U"50万元", U"五十万元"},
      {U"一两天", U"1天", U"一两天"},
      {U"两三个", U"23个", U"两三个"},
      {U"二三十个人", U"二十个人", U"二三十个人"},
      // Found anywhere in the rewrite: nothing to repair for that match.
      {U"三四万人", U"三四万人，后来30万", U"三四万人，后来30万"},
      // Anchor missing, or its last occurrence starts the text.
      {U"三四万人", U"很多人", U"很多人"},
      {U"三四万人", U"万人", U"万人"},
      // Written back only over a number zone, and a decimal point belongs to the number.
      {U"三五天", U"过了几天", U"过了几天"},
      {U"三四万", U"3.5万", U"三四万"},
      {U"三十岁", U"30岁的他十分努力", U"30岁的他十分努力"},
      {U"一百二十三人", U"十多人", U"十多人"},
      // Modifiers stay outside the zone; the last anchor occurrence is the one repaired.
      {U"约三四万人", U"大约3万人，另有5万", U"大约3万人，另有三四万"},
      // Two missing ranks: the later one of the source stays at the last 品.
      {U"从一品和正二品", U"三品", U"正二品"},
      {U"从一品", U"品", U"品"},
      {U"没有数字", U"有三四个", U"有三四个"},
      {U"三四个", U"", U""},
  };
  for (const auto& [orig, rewrite, want] : cases)
    EXPECT_EQ(to_utf8(nb::lock_vague(orig, rewrite)), to_utf8(want)) << to_utf8(orig) << " / " << to_utf8(rewrite);
}

TEST(VagueLock, BackfillZone) {
  const std::tuple<const char32_t*, const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"共46倍", U"四到六倍", U"倍", U"共四到六倍"},
      // Digits of any kind and range words belong to the zone, 约 does not.
      {U"约２至③倍", U"二到三倍", U"倍", U"约二到三倍"},
      {U"倍数为3倍", U"五倍", U"倍", U"倍数为五倍"},
      {U"倍", U"五倍", U"倍", U"倍"},
      {U"共46", U"四到六倍", U"倍", U"共46"},
  };
  for (const auto& [text, seg, anchor, want] : cases)
    EXPECT_EQ(to_utf8(nb::_backfill(text, seg, anchor)), to_utf8(want)) << to_utf8(text);
}

}  // namespace
