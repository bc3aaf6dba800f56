// Whole-article number guard and rank restoration.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

struct GuardCase {
  const char32_t* result;
  const char32_t* original;
  const char32_t* want;
};

TEST(NumberGuard, EdgeCases) {
  const GuardCase cases[] = {
      // unit 个百分点, no anchor (the tail begins with ，): the vague word takes the number
      {U"增长了一大半，达到新高", U"增长了20个百分点，达到新高", U"增长了20个百分点，达到新高"},
      // unit 家, anchor 医院 at position 3
      {U"全市的医院数量不少", U"全市共有35家医院", U"全市的35家医院数量不少"},
      // anchor at the very start and no vague word: stays lost
      {U"获奖者众多", U"有3人获奖", U"获奖者众多"},
      // decimals are never written back; 3.0 is, as 3.0
      {U"价格涨了不少", U"价格涨了2.5倍", U"价格涨了不少"},
      {U"价格涨了大部分", U"价格涨了3.0倍", U"价格涨了3.0倍"},
      // present in Chinese
      {U"他得了第十五名", U"他得了第15名", U"他得了第十五名"},
      // plain substring: 12 is found inside 2012
      {U"2012年很好", U"12个人", U"2012年很好"},
      // 两百 reads as 200: present
      {U"来了两百人参会", U"来了200人参会", U"来了两百人参会"},
      // empty sides
      {U"", U"有3人", U""},
      {U"正一品", U"", U"正一品"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(nb::_protect_nums(c.result, c.original)), to_utf8(c.want)) << to_utf8(c.original);
}

TEST(NumberGuard, SecondLostNumberWithSameAnchorFallsBackToVagueWord) {
  // Both anchors are 学生; the second finds the first one's digits right before it.
  const u32 out = nb::_protect_nums(U"学校里学生很多，多数是新生", U"3个学生，5个学生");
  EXPECT_EQ(to_utf8(out), "学校里3个学生很多，5个是新生");
}

TEST(NumberGuard, HugeNumbersComparedAsDigitsOnly) {
  // 13 digits: no Chinese form; absent as digits, so written back.
  EXPECT_EQ(to_utf8(nb::_protect_nums(U"总额达到大半", U"总额1000000000000元")), "总额达到1000000000000元");
  // 400 digits read as infinity: skipped, never a crash.
  const u32 digits(400, U'9');
  EXPECT_EQ(to_utf8(nb::_protect_nums(U"编号很长，大半", U"编号" + digits)), "编号很长，大半");
}

TEST(NumberGuard, ThousandsCommaIsTwoNumbers) {
  // 3 is found inside the rewrite's 30; 000 is lost, has no anchor and no vague word to take.
  EXPECT_EQ(to_utf8(nb::_protect_nums(U"有30元", U"有3,000元")), "有30元");
}

TEST(RankWords, RestoredByOrderWhenCountsMatch) {
  EXPECT_EQ(to_utf8(nb::_restore_cn_ranks(U"他是正一品，后来是正二品", U"他是从一品，后来是正二品")),
            "他是从一品，后来是正二品");
  EXPECT_EQ(to_utf8(nb::_protect_nums(U"他是正一品，后来是正二品", U"他是从一品，后来是正二品")),
            "他是从一品，后来是正二品");
  // One rank word more or less: unchanged.
  EXPECT_EQ(to_utf8(nb::_restore_cn_ranks(U"正一品和三等", U"从一品")), "正一品和三等");
  EXPECT_EQ(to_utf8(nb::_restore_cn_ranks(U"正一品", U"从一品和三等")), "正一品");
  EXPECT_EQ(to_utf8(nb::_restore_cn_ranks(U"正一品", U"没有品级")), "正一品");
  // Replacements of different lengths, applied from the back.
  EXPECT_EQ(to_utf8(nb::_restore_cn_ranks(U"三等，正二品，一品", U"从三等，二品，正一品")), "从三等，二品，正一品");
}

TEST(ClockMisread, EdgeCases) {
  struct C {
    const char32_t* orig;
    const char32_t* out;
    bool want;
  };
  const C cases[] = {
      {U"晚上8点到达", U"用了8个小时到达", true},
      {U"晚上8点到达", U"用了8个小时，8点到达", false},
      {U"下午三点开会", U"开了3小时会", true},
      {U"晚上十一点睡", U"睡了11小时", true},
      {U"到十二点结束", U"持续12小时", true},
      {U"下午3点开会", U"13点开会，开了3小时", false},
      {U"从8点到10点", U"工作8小时", false},
      {U"从8点到10点", U"工作10小时", true},
      {U"下午两点开会", U"开了2小时", false},
      {U"晚上 8点", U"8小时", false},
      {U"8点出发", U"8小时", false},
      {U"晚上8点到达", U"用了八个小时", false},
      {U"晚上8点到达", U"用了８小时", false},
      {U"晚上二十点", U"20小时", false},
      {U"没有时间", U"8小时", false},
      {U"晚上07点", U"07小时", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nb::_detect_time_misread(c.orig, c.out), c.want) << to_utf8(c.orig) << " / " << to_utf8(c.out);
}

}  // namespace
