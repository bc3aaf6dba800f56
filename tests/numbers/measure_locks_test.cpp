// Measure-word and historical-unit locks.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;

namespace {

TEST(QuantifierLock, EdgeCases) {
  const std::tuple<const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"50万辆", U"50万台", U"50万辆"}, {U"买了3辆车，5只羊", U"买了3台车，5头羊", U"买了3辆车，5只羊"},
      {U"三个人", U"三位人", U"三位人"}, {U"三百两", U"三百斤", U"三百斤"},
      {U"三百斤", U"三百两", U"三百两"}, {U"有5 个", U"有5 位", U"有5 个"},
      {U"3辆和5辆", U"3台", U"3台"},     {U"3辆", U"3", U"3"},
  };
  for (const auto& [orig, rewrite, want] : cases)
    EXPECT_EQ(to_utf8(nb::lock_quantifier(orig, rewrite)), to_utf8(want)) << to_utf8(orig) << " / " << to_utf8(rewrite);
  EXPECT_EQ(to_utf8(nb::_quant_after(U"5辆", 1)), "辆");
  EXPECT_EQ(to_utf8(nb::_quant_after(U"5辆", 2)), "");
  EXPECT_EQ(to_utf8(nb::_quant_after(U"5斤", 1)), "");
}

TEST(HistUnitLock, EdgeCases) {
  const std::tuple<const char32_t*, const char32_t*, const char32_t*> cases[] = {
      {U"180两白银", U"180两斤大米", U"180两白银"},
      {U"180斛米", U"180斛银子", U"180斛米"},
      {U"走了三十里路", U"走了三十两路", U"走了三十里路"},
      {U"五百两。", U"五百两大米。", U"五百两。"},
      {U"五百两。", U"五百两黄金。", U"五百两黄金。"},
      {U"二十亩粮", U"二十亩地", U"二十亩地"},
      {U"十两白银", U"十两的白银", U"十两白银"},
      {U"三十里路", U"三十里的路", U"三十里路"},
      // Both nouns allowed: the source's wins.
      {U"十两银子", U"十两黄金", U"十两银子"},
      // After a swap the noun stays as the rewrite has it.
      {U"十两白银", U"十里大米", U"十两大米"},
      // The noun ends with its first word of two characters or more (at most 4 characters):
      // 面粉 after it stays.
      {U"十两白银", U"十两斤大米面粉", U"十两白银面粉"},
      // Two pairs, worked from the back; the first edit changes the length.
      {U"10两白银，5斛米", U"10两的白银，5斛银子", U"10两白银，5斛米"},
      {U"十两白银", U"十两的白银和15斛米", U"十两的白银和15斛米"},
      {U"白银", U"十两大米", U"十两大米"},
      {U"十斤米", U"十斤面", U"十斤面"},
  };
  for (const auto& [orig, rewrite, want] : cases)
    EXPECT_EQ(to_utf8(nb::lock_hist_unit(orig, rewrite)), to_utf8(want)) << to_utf8(orig) << " / " << to_utf8(rewrite);
}

TEST(HistUnitLock, UnitAndNoun) {
  const std::tuple<const char32_t*, long, const char32_t*, const char32_t*> cases[] = {
      {U"两白银", 0, U"两", U"白银"},
      {U"两斤大米", 0, U"两", U"斤大米"},
      {U"两的白银", 0, U"两", U"的白银"},
      {U"两，共计", 0, U"两", U""},
      {U"两白银的", 0, U"两", U"白银"},
      {U"两白银三", 0, U"两", U"白银"},
      {U"里路程很远", 0, U"里", U"路程"},
      {U"亩 地", 0, U"亩", U""},
      {U"180两白银", 3, U"两", U"白银"},
      {U"180斤米", 3, U"", U""},
      {U"两", 1, U"", U""},
      {U"两", 5, U"", U""},
  };
  for (const auto& [text, pos, unit, noun] : cases) {
    const auto [u, n] = nb::_hist_unit_noun(text, pos);
    EXPECT_EQ(to_utf8(u), to_utf8(unit)) << to_utf8(text);
    EXPECT_EQ(to_utf8(n), to_utf8(noun)) << to_utf8(text);
  }
}

}  // namespace
