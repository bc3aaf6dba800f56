// The quantity reader: every number of a text with its value, scale and unit, read the same
// whether digits or Chinese numerals write it; the pairing of a source's quantities with a
// rewrite's; and the lock that puts a changed scale or unit back.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::from_utf8;
using zerafin::to_utf8;
using zerafin::u32;
using zerafin::u32v;

namespace {

std::string num(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12Lg", v);
  return buf;
}

// Each quantity as "value unit dimension", in order.
std::vector<std::string> read(u32v text, nb::Reading how = nb::Reading::Source) {
  std::vector<std::string> out;
  for (const nb::Quantity& q : nb::read_quantities(text, how)) {
    if (q.alternative) continue;
    std::string s = num(q.value);
    if (!q.unit.empty()) {
      s += ' ';
      s += to_utf8(q.unit);
      s += ' ';
      s += q.meaning.dimension;
    }
    out.push_back(s);
  }
  return out;
}

using List = std::vector<std::string>;

TEST(Quantities, DigitsWithScaleAndUnit) {
  struct Case {
    const char32_t* text;
    List want;
  } cases[] = {
      {U"1,200吨，１２吨", {"1200 吨 mass", "12 吨 mass"}},
      {U"3.5万元，3千万，4千元，5百米", {"35000 元 money:CNY", "30000000", "4000 元 money:CNY", "500 米 length"}},
      {U"1万5千人，3亿5000万元", {"15000 人 count", "350000000 元 money:CNY"}},
      {U"300多万人，80多万，30来岁", {"3000000 人 count", "800000", "30 岁 age"}},
      // 千 of a unit (千米, 千克, 千瓦) is the unit's.
      {U"5千米，3千克，100万千瓦，18亿千瓦时",
       {"5 千米 length", "3 千克 mass", "1000000 千瓦 power", "1800000000 千瓦时 energy"}},
      {U"0.5个百分点，15%，70 ％，6.39‰", {"0.5 个百分点 pp", "15 % ratio", "70 ％ ratio", "6.39 ‰ ratio"}},
      {U"2.5亿欧元，3.2亿港元，1200亿日元，5499美元",
       {"250000000 欧元 money:EUR", "320000000 港元 money:HKD", "120000000000 日元 money:JPY", "5499 美元 money:USD"}},
      {U"200毫秒，10分钟，2小时，7天，3周，3个月，3月，2024年",
       {"200 毫秒 duration", "10 分钟 duration", "2 小时 duration", "7 天 duration", "3 周 duration", "3 个月 months",
        "3 月 month", "2024 年 year"}},
      {U"18万人次，8.74亿户，40岁", {"180000 人次 person-times", "874000000 户 count", "40 岁 age"}},
      {U"5 kg，100GB，5G，iPhone 15", {"5 kg mass", "100 GB byte", "5 G latin:G", "15"}},
      {U"7点半，3点30分", {"7.5 点 clock", "3 点 clock", "30 分 fen"}},
      {U"3分之2", {"0.666666666667 3分之 ratio"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << to_utf8(c.text);
}

TEST(Quantities, ChineseNumeralsByTheirValue) {
  struct Case {
    const char32_t* text;
    List want;
  } cases[] = {
      // Sections before 万 and 亿 multiply as a whole.
      {U"八万一千三百零七亿元", {"8.1307e+12 元 money:CNY"}},
      {U"十四万一千一百七十八万人", {"1411780000 人 count"}},
      {U"一亿二千万，三亿五千万，两千五百万", {"120000000", "350000000", "25000000"}},
      {U"二〇二四年，一九九八年", {"2024 年 year", "1998 年 year"}},
      {U"百分之十五，百分之四点五，三分之一，五成，一半",
       {"15 百分之 ratio", "4.5 百分之 ratio", "0.333333333333 三分之 ratio", "5 成 ratio", "0.5 半 ratio"}},
      {U"三点五倍，十二点五亿", {"3.5 倍 times", "1250000000"}},
      {U"三百多万人，十几人，二十多岁", {"3000000 人 count", "10 人 count", "20 岁 age"}},
      {U"一个半小时，三年半，半年", {"1.5 个半小时 duration", "3.5 年 year", "0.5 年 year"}},
      // Ordinals, and lone numerals wherever they count.
      {U"第三季度，一季度，并列第一", {"3 季度 quarter", "1 季度 quarter", "1"}},
      {U"三甲医院，三孩政策，五星级酒店", {"3", "3 孩 count", "5 星 count"}},
      {U"一个月，十天，两个月，两倍", {"1 个月 months", "10 天 duration", "2 个月 months", "2 倍 times"}},
      {U"三至五天，一至11月，三比一，每十股",
       {"3 天 duration", "5 天 duration", "1 月 month", "11 月 month", "3", "1", "10 股 count"}},
      {U"周三，星期五", {"3 周 weekday", "5 星期 weekday"}},
      // A run of separate digits: both values.
      {U"十四五规划，三五天，七八十人", {"14", "15", "3 天 duration", "5 天 duration", "70 人 count", "80 人 count"}},
      // 两 leads a number, or is the weight after one.
      {U"两万人，四百两白银，一两个人", {"20000 人 count", "400 两 mass", "1 个 count", "2 个 count"}},
      {U"一千两百六十五起，五万两千三百元", {"1265 起 count", "52300 元 money:CNY"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << to_utf8(c.text);
}

TEST(Quantities, NumeralsInsideWordsAreNone) {
  const char32_t* words[] = {
      U"他一直和大家一起统一行动，十分努力，万一不行，一些人，看一下，其中之一",
      U"千万不要轻信，一一列举，四处奔走，再三强调，乱七八糟，三番五次，四面八方，二氧化碳",
      U"百分比很高，百姓，百货，千方百计",
  };
  for (const char32_t* w : words) {
    EXPECT_EQ(read(w), List{}) << to_utf8(w);
    EXPECT_EQ(read(w, nb::Reading::Result), List{}) << to_utf8(w);
  }
  // 十分钟 and 十分之一 are numbers.
  EXPECT_EQ(read(U"十分钟，十分之一"), (List{"10 分钟 duration", "0.1 十分之 ratio"}));
}

// A source's lone 一 before a measure word asks for no number; a rewrite's counts, so a
// source's 1个 may come back as 一个. Numbering a list (一是, 第一，) counts in a rewrite only.
TEST(Quantities, ARewriteIsReadMoreGenerously) {
  const char32_t* text = U"这是一个好消息。一是加强管理，二是完善制度；第一，要做好。得了一分。";
  EXPECT_EQ(read(text), List{});
  EXPECT_EQ(read(text, nb::Reading::Result), (List{"1 个 count", "1", "2", "1", "1 分 fen"}));
  // 三点五 may be the policy's writing of 3点5.
  std::vector<std::string> all;
  for (const nb::Quantity& q : nb::read_quantities(U"三点五", nb::Reading::Result)) all.push_back(num(q.value));
  EXPECT_EQ(all, (List{"3.5", "3", "5"}));
}

// A number without a unit takes the unit, and the scale, of its range partner; across a list
// word only the unit, where both or neither have a scale.
TEST(Quantities, RangesAndListsShareTheirUnit) {
  struct Case {
    const char32_t* text;
    List want;
  } cases[] = {
      {U"3至5天，3—5天，3~5天",
       {"3 天 duration", "5 天 duration", "3 天 duration", "5 天 duration", "3 天 duration", "5 天 duration"}},
      {U"3到5万人", {"30000 人 count", "50000 人 count"}},
      {U"2024年1—2月", {"2024 年 year", "1 月 month", "2 月 month"}},
      {U"3%至5%，3至5%", {"3 % ratio", "5 % ratio", "3 % ratio", "5 % ratio"}},
      {U"3亿和5亿元，3和5亿元", {"300000000 元 money:CNY", "500000000 元 money:CNY", "3", "500000000 元 money:CNY"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << to_utf8(c.text);
}

// What the output number policy writes reads back as the number it wrote.
TEST(Quantities, FullFormsReadBackAsTheirNumbers) {
  std::mt19937_64 rng(20240601);
  std::vector<long long> ns;
  for (long long n = 0; n < 12000; ++n) ns.push_back(n);
  for (int k = 0; k < 30000; ++k) ns.push_back(static_cast<long long>(rng() % 1000000000000ULL) >> (rng() % 40));
  size_t failed = 0;
  for (long long n : ns) {
    for (u32v unit : {u32v(U"元"), u32v(U"人"), u32v(U""), u32v(U"公里"), u32v(U"天")}) {
      u32 text = U"共";
      text += nb::num_to_cn_full(n);
      text += unit;
      text += U"。";
      bool found = false;
      for (const nb::Quantity& q : nb::read_quantities(text, nb::Reading::Result))
        found = found || (!q.alternative && q.value == static_cast<long double>(n));
      if (!found && failed++ < 10) ADD_FAILURE() << to_utf8(text);
    }
  }
  EXPECT_EQ(failed, 0u);
}

TEST(Quantities, SameQuantity) {
  auto one = [](const char32_t* t, nb::Reading how) { return nb::read_quantities(t, how).at(0); };
  struct Case {
    const char32_t* source;
    const char32_t* rewrite;
    bool same;
  } cases[] = {
      {U"3公里", U"3千米", true},    {U"3公里", U"3000米", true},
      {U"3公里", U"3米", false},     {U"50%", U"五成", true},
      {U"50%", U"一半", true},       {U"0.5个百分点", U"0.5%", false},
      {U"3个", U"三名", true},       {U"3人", U"3", true},
      {U"3公里", U"3", false},       {U"3点建议", U"3条", true},
      {U"晚上8点", U"8小时", false}, {U"3月", U"3个月", false},
      {U"10欧元", U"10美元", false}, {U"1000千瓦", U"1000千瓦时", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(nb::same_quantity(one(c.source, nb::Reading::Source), one(c.rewrite, nb::Reading::Result)), c.same)
        << to_utf8(c.source) << " / " << to_utf8(c.rewrite);
}

TEST(Quantities, LockPutsBackAScaleOrUnitNextToTheRightNumber) {
  struct Case {
    const char32_t* source;
    const char32_t* rewrite;
    const char32_t* want;  // nullptr: unchanged
  } cases[] = {
      {U"全程3公里。", U"全程3米。", U"全程3公里。"},
      {U"月薪4千元。", U"月薪4百元。", U"月薪4千元。"},
      {U"吸引300多万人。", U"吸引300多人。", U"吸引300多万人。"},
      {U"共80多万。", U"共80多。", U"共80多万。"},
      {U"上涨0.5个百分点。", U"上涨0.5%。", U"上涨0.5个百分点。"},
      {U"耗资2.5亿欧元。", U"耗资2.5亿美元。", U"耗资2.5亿欧元。"},
      {U"三公里长。", U"三米长。", U"三公里长。"},
      // A number that only counts gets its scale back and keeps the rewrite's measure word.
      {U"点赞量达到80多万。", U"收获了80多个赞。", U"收获了80多万个赞。"},
      // 两座 of the source leaves 2分钟 to the 2小时 it stands for.
      {U"两座城市之间从5小时缩短至2小时。", U"两市之间最快2分钟，以前要5小时。", U"两市之间最快2小时，以前要5小时。"},
      // Another kind of unit says another sentence: no unit put back would mend it.
      {U"晚上8点到达。", U"到达用了8小时。", nullptr},
      {U"增长3倍。", U"增长3成。", nullptr},
      // A changed number is no unit's fault; two numbers of one writing pair with neither.
      {U"全长12.6公里。", U"全长12.8公里。", nullptr},
      {U"甲3公里，乙3吨。", U"甲3米，乙3斤。", nullptr},
      // What agrees stays.
      {U"全程3公里，用时2小时。", U"用时2小时，全程3公里。", nullptr},
      {U"", U"", nullptr},
  };
  for (const auto& c : cases) {
    const u32 want = c.want ? u32(c.want) : u32(c.rewrite);
    EXPECT_EQ(to_utf8(nb::lock_quantities(c.source, c.rewrite)), to_utf8(want)) << to_utf8(c.source);
  }
}

TEST(Quantities, PerUnitMentions) {
  std::vector<std::string> got;
  for (const nb::UnitMention& m : nb::per_unit_mentions(U"每公斤16元，12元/吨，每天8小时，每人3个"))
    got.push_back(to_utf8(m.unit) + " " + m.meaning.dimension);
  EXPECT_EQ(got, (List{"公斤 mass", "吨 mass"}));
}

}  // namespace
