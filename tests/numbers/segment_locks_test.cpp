// The segment locks: number restoration, range adhesion, the number lock and the unit lock.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;
using zerafin::u32v;

namespace {

struct Case {
  const char32_t* orig;
  const char32_t* rewrite;
  const char32_t* want;
};

void check_all(u32 (*fn)(u32v, u32v), std::initializer_list<Case> cases) {
  for (const Case& c : cases)
    EXPECT_EQ(to_utf8(fn(c.orig, c.rewrite)), to_utf8(c.want)) << to_utf8(c.orig) << " / " << to_utf8(c.rewrite);
}

TEST(RestoreNumbers, MagnitudePhase) {
  check_all(nb::restore_numbers, {
                                     {U"70万", U"七百万", U"70万"},
                                     {U"七十万", U"七百万", U"七百万"},  // no Arabic number stored
                                     {U"100", U"三百", U"三百"},         // ratio exactly 3
                                     {U"100", U"三百零一", U"100"},
                                     {U"100", U"三十三", U"三十三"},  // ratio exactly 0.33
                                     {U"100", U"三十", U"100"},
                                     {U"5和35", U"二十", U"5"},      // tie: the first stored wins
                                     {U"2.5万", U"七万", U"2.5万"},  // stored value truncated to 20000
                                     {U"700000元和3000人", U"七百万元和三万人", U"700000元和3000人"},
                                     {U"300余万人", U"三十万人", U"300余万人"},
                                     // A run that is a word is no number.
                                     {U"50人", U"千万不要走，50人", U"千万不要走，50人"},
                                     // A full-width full stop that ends the sentence stays.
                                     {U"3．5万", U"三十五万．", U"3.5万．"},
                                     {U"100", U"七和万", U"七和万"},  // single numeral characters stay
                                     {U"100", U"零零", U"零零"},      // value 0 is left alone
                                 });
}

TEST(RestoreNumbers, UnitPhase) {
  check_all(nb::restore_numbers, {
                                     {U"有18岁", U"只岁", U"只18岁"},
                                     {U"有18岁", U"他十八岁", U"他十八岁"},
                                     {U"18岁", U"共2岁", U"共2岁"},
                                     // 年 of 今年 is no unit; a number is never glued to another (七0.5万).
                                     {U"2024年", U"今年春天", U"今年春天"},
                                     {U"0.5万", U"七万", U"七万"},
                                     {U"15人", U"有5人", U"有5人"},         // a digit stands before the unit
                                     {U"5人和15个", U"15个人", U"15个人"},  // 5 found inside 15
                                     {U"3.5倍", U"三倍", U"三倍"},          // the whole part 3 is present as 三
                                     {U"40欧元", U"欧元", U"40欧元"},
                                     {U"", U"a．b", U"a．b"},
                                     {U"x．y", U"3．5", U"3.5"},
                                 });
}

TEST(RestoreNumbers, HugeSourceNumbersAreSkipped) {
  const u32 huge(400, U'9');
  EXPECT_EQ(nb::restore_numbers(huge + U"人", U"三十人"), U"三十人");
  // A long but finite number is stored and restored.
  const u32 longnum(30, U'1');
  EXPECT_EQ(nb::restore_numbers(longnum, U"三十"), longnum);
}

TEST(LockAdhesion, Cases) {
  check_all(nb::lock_adhesion, {
                                   {U"300到500", U"300500", U"300到500"},
                                   {U"300-500", U"300500", U"300至500"},
                                   {U"300～500", U"300500", U"300至500"},
                                   {U"300~500", U"300500", U"300至500"},
                                   {U"300–500", U"300500", U"300至500"},
                                   {U"300至500", U"300500", U"300至500"},
                                   {U"10~20", U"1020", U"10至20"},
                                   {U"300 到 500", U"300500", U"300到500"},
                                   {U"2.5到3.5", U"2.53.5", U"2.5到3.5"},
                                   {U"300到500", U"3050", U"30到50"},
                                   {U"3到5", U"35岁", U"3到5岁"},
                                   {U"1到2", U"12个和12", U"1到2个和12"},
                                   // Once the rewrite holds the range as often as the source, nothing more is split.
                                   {U"300到500", U"300500，35岁", U"300到500，35岁"},
                                   {U"300到500", U"300500和300500", U"300到500和300500"},
                                   {U"300到500和300到500", U"300500和300500", U"300到500和300到500"},
                                   {U"300到500", U"300到500，35岁", U"300到500，35岁"},
                                   {U"没有范围", U"300500", U"300500"},
                                   {U"300到500", U"无关", U"无关"},
                               });
}

TEST(LockNumbers, Cases) {
  check_all(nb::lock_numbers,
            {
                {U"共有300人参加。", U"参加者共三百人。", U"参加者共300人。"},
                // Paired by value before position: reordered clauses keep their numbers.
                {U"甲队得5分，乙队得3分。", U"乙队3分，甲队5分。", U"乙队3分，甲队5分。"},
                {U"甲队得5分，乙队得3分。", U"乙队4分，甲队5分。", U"乙队3分，甲队5分。"},
                {U"增长12%，达到300万。", U"增长十二%，达到三百万。", U"增长12%，达到300万。"},
                {U"3．5亿元", U"3.5亿元", U"3.5亿元"},
                {U"约翰", U"约翰·史密斯", U"约翰·史密斯"},
                {U"3·5亿元", U"3·5亿元", U"3.5亿元"},
                {U"售价100元。", U"售价一百元", U"售价100元"},
                // The second piece has one segment too many: its number of the source's value
                // still takes the source's form, the extra one stays.
                {U"有30人。花了50元。", U"有三十人。花了五十元和六十元。", U"有30人。花了50元和六十元。"},
                // Leftovers pair only inside one sentence: a number dropped from the first is
                // never moved onto a number added to the second.
                {U"A有3人。B有5辆车。", U"A有人。B有5辆车和2台电脑。", U"A有人。B有5辆车和2台电脑。"},
                {U"A是3。B是5。", U"B是6。A是3。", U"B是6。A是3。"},
                {U"A是3。B是5。", U"A是3。B是6。", U"A是3。B是5。"},
                {U"第一章", U"第1章", U"第1章"},
                {U"有5人", U"没有数字", U"没有数字"},
                // a leading 两 belongs to its number
                {U"两万人", U"20000人", U"两万人"},
                {U"20000人", U"两万人", U"20000人"},
                {U"四百两银子", U"400两银子", U"四百两银子"},
            });
}

TEST(LockUnits, UnitAfter) {
  EXPECT_EQ(nb::_unit_after(U"3两银子", 1), U"两银子");
  EXPECT_EQ(nb::_unit_after(U"3人民币", 1), U"人民币");
  EXPECT_EQ(nb::_unit_after(U"3万元", 1), U"万元");
  EXPECT_EQ(nb::_unit_after(U"3 元", 1), U"");
  EXPECT_EQ(nb::_unit_after(U"3％", 1), U"");
  EXPECT_EQ(nb::_unit_after(U"3%", 1), U"%");
  EXPECT_EQ(nb::_unit_after(U"3元", 2), U"");
  EXPECT_EQ(nb::_unit_after(U"3元", 9), U"");
}

TEST(LockUnits, Cases) {
  check_all(nb::lock_units, {
                                {U"售价400元", U"售价四百两", U"售价四百元"},
                                {U"票价400元", U"票价400美元", U"票价400元"},
                                {U"3万元", U"3元", U"3万元"},
                                {U"3万元", U"3万美元", U"3万美元"},
                                {U"100元", U"102美元", U"102元"},
                                {U"100元", U"103美元", U"103美元"},
                                {U"0元", U"0美元", U"0美元"},
                                {U"400 元", U"四百两", U"四百两"},
                                {U"400元", U"400 美元", U"400 元"},
                                {U"三百元", U"三百美元", U"三百美元"},
                                {U"400元", U"四百", U"四百"},
                                {U"50%", U"50％", U"50％"},
                                // Units of no class (倍, 次, 人, 个) are never swapped.
                                {U"3．5倍", U"3．5次", U"3.5次"},
                                {U"20000人", U"两万个", U"两万个"},
                                {U"有3人和5元", U"有3个和5块", U"有3个和5元"},
                                {U"有3人", U"有3个和5块", U"有3个和5块"},  // segment counts differ
                            });
}

}  // namespace
