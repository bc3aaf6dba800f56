// Currency, percent and magnitude locks.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;
using zerafin::u32v;

namespace {

struct LockCase {
  const char32_t* orig;
  const char32_t* rewrite;
  const char32_t* want;
};

void expect_lock(u32 (*lock)(u32v, u32v), const LockCase& c) {
  EXPECT_EQ(to_utf8(lock(c.orig, c.rewrite)), to_utf8(c.want)) << to_utf8(c.orig) << " / " << to_utf8(c.rewrite);
}

TEST(YuanLock, AddedCurrencyWordRemoved) {
  const LockCase cases[] = {
      {U"投资5万", U"投资5万元", U"投资5万"},
      {U"投资5万", U"投资5万人民币", U"投资5万"},
      {U"投资5万元", U"投资5万人民币", U"投资5万人民币"},
      {U"花了5万多", U"花了5万多元", U"花了5万多"},
      {U"共5万，另有3万元", U"共5万元，另有3万元", U"共5万，另有3万元"},
      // Two deletions from the back: the first one's position must still be right.
      {U"共5万，另有3万", U"共5万人民币，另有3万元", U"共5万，另有3万"},
      // The source's 元 two characters after its number counts as its currency word.
      {U"花了5万多元", U"花了5万多元", U"花了5万多元"},
      // Paired by position from the end: the rewrite's extra first segment is never looked at.
      {U"共3万", U"有2万元，共3万元", U"有2万元，共3万"},
      {U"没有数字", U"5万元", U"5万元"},
      {U"5万", U"没有数字元", U"没有数字元"},
  };
  for (const auto& c : cases) expect_lock(nb::lock_yuan, c);
}

TEST(YuanLock, DecimalPointsNormalisedEvenWithoutChange) {
  const LockCase cases[] = {
      // Only a point between two digits is a decimal point: a name keeps its middle dot.
      {U"甲·乙", U"甲·乙", U"甲·乙"},
      {U"", U"约3．5万元", U"约3.5万元"},
      {U"约3．5万", U"约3·5万元", U"约3.5万"},
  };
  for (const auto& c : cases) expect_lock(nb::lock_yuan, c);
}

TEST(CurrencyLock, DollarAmountStaysDollar) {
  const LockCase cases[] = {
      {U"耗资10亿美元", U"耗资10亿人民币", U"耗资10亿美元"},
      // Only a 人民币 naming the currency of a number whose source partner is a dollar amount.
      {U"美元与美金", U"人民币", U"人民币"},
      {U"花了5美金", U"花了5人民币，折合人民币", U"花了5美金，折合人民币"},
      {U"美元与美金，共5万", U"人民币5万", U"人民币5万"},
      {U"美元和人民币", U"人民币", U"人民币"},
      {U"耗资10亿", U"耗资10亿人民币", U"耗资10亿人民币"},
  };
  for (const auto& c : cases) expect_lock(nb::lock_currency, c);
}

TEST(PercentLock, PercentSignKept) {
  const LockCase cases[] = {
      {U"增长30%", U"增长百分之三十", U"增长三十%"},
      {U"增长30%", U"增长了30百分比", U"增长了30%"},
      {U"增长12.5%", U"增长百分之12.5", U"增长12.5%"},
      // 百分比 becomes a sign only right after a number.
      {U"增长30%", U"百分比 很高，百分之两百", U"百分比 很高，百分之两百"},
      // Only the source's half-width sign counts; 百分比 alone in the rewrite does not.
      {U"这个百分比很高", U"这个百分比很高", U"这个百分比很高"},
      {U"增长30％", U"增长百分之三十", U"增长百分之三十"},
      {U"增长30%", U"增长三成", U"增长三成"},
  };
  for (const auto& c : cases) expect_lock(nb::lock_percent, c);
}

TEST(MagnitudeLock, VagueMagnitudeWordsWrittenBack) {
  const LockCase cases[] = {
      {U"数亿元", U"几亿元", U"数亿元"},
      {U"好几万人", U"几万人", U"好几万人"},
      {U"几百人", U"数百人", U"几百人"},
      {U"上千万人，几十万元", U"数千万人，好几十万元", U"上千万人，几十万元"},
      {U"数十万人与上百家", U"几十万人", U"几十万人"},
      {U"数十万人", U"数十万人", U"数十万人"},
      {U"很多人", U"几万人", U"几万人"},
  };
  for (const auto& c : cases) expect_lock(nb::lock_magnitude, c);
}

}  // namespace
