// Output number policy.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

TEST(NumberPolicy, EdgeCases) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"", U""},
      {U"共有3个人", U"共有三个人"},
      {U"2个", U"二个"},
      {U"800亿, 1100家", U"八百亿, 一千一百家"},
      {U"10005元", U"一万零五元"},
      {U"120000000", U"一亿二千万"},
      {U"58.73亿", U"58.73亿"},
      {U"3．5", U"3.5"},
      {U"2026年; 2020年到2022年", U"2026年; 2020年到2022年"},
      {U"1899年", U"一千八百九十九年"},
      {U"2100; 2101", U"2100; 二千一百零一"},
      {U"2024个", U"二千零二十四个"},
      {U"２０２４年", U"二千零二十四年"},
      // Codes stay digits: a leading zero, a hyphen to the next digit group, six or more
      // digits without a unit that do not end in 000.
      {U"0999", U"0999"},
      {U"咨询电话010-12345678", U"咨询电话010-12345678"},
      {U"股票代码600519", U"股票代码600519"},
      {U"热线13812345678", U"热线13812345678"},
      {U"共100000", U"共十万"},
      {U"600519股", U"600519股"},
      {U"7月8日; 90后", U"7月8日; 90后"},
      {U"地铁5号线开通运营; 3 号楼; 12号上午; 5个号码", U"地铁5号线开通运营; 3 号楼; 12号上午; 五个号码"},
      {U"10点; 3小时; 15分钟; 10时", U"十点; 三小时; 十五分钟; 十时"},
      {U"70%; 70 ％", U"70%; 70 ％"},
      {U"百分之70", U"百分之七十"},
      {U"iPhone 15; A1; 5G; 100GB; 3.5GB; 25kg", U"iPhone 15; A1; 5G; 100GB; 3.5GB; 25kg"},
      {U"5 kg", U"五 kg"},
      {U"5个A; 10月A", U"五个A; 十月A"},
      {U"-5度", U"-5度"},
      {U"3-5个; 3~5个", U"3-5个; 三~五个"},
      {U"5 个; 有 5 本书; 5 6个", U"五个; 有 五本书; 五六个"},
      {U"3千克; 3点5; 第1; 0个", U"三千克; 三点五; 第一; 零个"},
      {U"身份证号110101199003071234", U"身份证号110101199003071234"},
      {U"共999999999999人", U"共九千九百九十九亿九千九百九十九万九千九百九十九人"},
      {U"共1000000000000人", U"共1000000000000人"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_utf8(nb::mix_cn_numbers(in)), to_utf8(want)) << to_utf8(in);
}

TEST(NumberPolicy, LongDigitRunStaysDigits) {
  const u32 digits(400, U'7');
  EXPECT_EQ(nb::mix_cn_numbers(U"编号" + digits + U"号"), U"编号" + digits + U"号");
}

// A comma or colon between two digit runs joins them into one figure: neither run is
// converted on its own ("3,000元" is not "三,零元", "10:30" is not "十:三十").
TEST(NumberPolicy, ThousandsCommaAndClockColonStayDigits) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"3,000元", U"3,000元"},
      {U"10:30开会", U"10:30开会"},
      {U"共1,234,567人", U"共1,234,567人"},
      {U"10：30开会", U"10：30开会"},
      // A comma or colon that does not stand between digits changes nothing.
      {U"有3个,还有5个", U"有三个,还有五个"},
      // Commas between single digits list numbers, they group no thousands.
      {U"第1,2,3章", U"第一,二,三章"},
      {U"12,3456人", U"十二,三千四百五十六人"},
      {U"时间:3点", U"时间:三点"},
      {U"有3个，5个", U"有三个，五个"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_utf8(nb::mix_cn_numbers(in)), to_utf8(want)) << to_utf8(in);
}

}  // namespace
