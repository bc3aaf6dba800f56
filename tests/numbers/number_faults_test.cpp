// Faults a number repair must never make: each row is a source, a rewrite and the sound
// result. A repair only moves the rewrite toward the source's facts, pairs numbers by value
// before position, acts only on runs that stand as numbers, and never glues two numbers.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "numbers/numbers.h"
#include "support/number_locks.h"
#include "support/rewrite_corpus.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;
using zerafin::u32v;

namespace {

using Repair = u32 (*)(u32v, u32v);

// _protect_nums takes the rewrite first, while the locks in these tables take the source first.
// The swap gives it the Repair signature. Both parameters have the same type, so a wrong order
// would still compile and would repair in the opposite direction.
u32 protect_nums(u32v orig, u32v rewrite) { return nb::_protect_nums(rewrite, orig); }
// clean_english also takes the rewrite first. Rows that use this wrapper check that a result
// expected from one lock still holds after the cleanup chain has run.
u32 chain(u32v orig, u32v rewrite) { return zerafin::cleanup::clean_english(rewrite, orig); }
// The percent step has to come last. lock_percent alone turns 百分之四点五 into 四点五%, and
// cn_percent_to_arabic then reads that as 4.5%.
u32 chain_then_percent(u32v orig, u32v rewrite) { return nb::cn_percent_to_arabic(chain(orig, rewrite)); }

struct Row {
  // Used just in the failure message. Nothing ties it to the repair pointer, so keep the two in
  // step by hand when copying a row.
  const char* name;
  Repair repair;
  const char32_t* orig;
  const char32_t* rewrite;
  const char32_t* want;  // nullptr: the rewrite unchanged
};

// Rows are independent, and EXPECT lets the later ones run after a failure. A failure reports the
// same source line whichever row caused it, so the message has to carry the name and both inputs.
void check_rows(std::initializer_list<Row> rows) {
  for (const Row& r : rows) {
    // A null want copies the row's own rewrite, so an unchanged case cannot drift from its input.
    // An empty literal would be different: it would demand an empty result.
    const u32 want = r.want ? u32(r.want) : u32(r.rewrite);
    // Both sides are converted to UTF-8 so that a mismatch prints as readable Chinese text.
    EXPECT_EQ(to_utf8(r.repair(r.orig, r.rewrite)), to_utf8(want))
        << r.name << ": " << to_utf8(r.orig) << " / " << to_utf8(r.rewrite);
  }
}

TEST(NumberFaults, ReorderedClausesKeepTheirNumbers) {
  check_rows({
      {"lock_numbers", nb::lock_numbers, U"股价上涨了3.5%，收于28.6元。", U"股价收于28.6元，涨幅3.5%。", nullptr},
      {"lock_numbers", nb::lock_numbers,
       U"这款新机售价2999元起，搭载10英寸屏幕和5000毫安时电池，首批45149台在开售18分钟内售罄。",
       U"搭载10英寸屏幕和5000毫安时电池，首批45149台在开售18分钟内售罄，这款新机售价2999元起。", nullptr},
      // Reordered sentences, not only clauses.
      {"lock_numbers", nb::lock_numbers, U"甲厂有300人。乙厂有500人。", U"乙厂有500人。甲厂有300人。", nullptr},
      // The same value twice with two units: each keeps its own.
      {"lock_numbers", nb::lock_numbers, U"工期3个月，保修3年。", U"保修3年，工期3个月。", nullptr},
      {"lock_units", nb::lock_units, U"首付3万元，月供3千元，另付3美元手续费。",
       U"另付3美元手续费，首付3万元，月供3千元。", nullptr},
      {"lock_units", nb::lock_units, U"收费3元，另收3美元。", U"另收3美元，收费3元。", nullptr},
      // A changed form still comes back as the source writes it, also when reordered.
      {"lock_numbers", nb::lock_numbers, U"有300人参加，花了50元。", U"花了五十元，有三百人参加。",
       U"花了50元，有300人参加。"},
      {"lock_numbers", nb::lock_numbers, U"投资3000万元。", U"投资3千万元。", U"投资3000万元。"},
      // A number the rewrite got wrong is still put right where nothing else pairs with it.
      {"lock_numbers", nb::lock_numbers, U"甲队得5分，乙队得3分。", U"乙队4分，甲队5分。", U"乙队3分，甲队5分。"},
      {"lock_quantifier", nb::lock_quantifier, U"5只羊和3辆车", U"3辆车和5只羊", nullptr},
      {"lock_quantifier", nb::lock_quantifier, U"5只羊和3辆车", U"3台车和5头羊", U"3辆车和5只羊"},
      {"lock_hist_unit", nb::lock_hist_unit, U"180两白银和30石米", U"30石米和180两白银", nullptr},
      // 亩 of a modern orchard or field: ordinary words after it are no historical nouns, and a
      // noun ends with its word (桃园 of 桃园预计, 土地 of 土地种优质稻).
      {"lock_hist_unit", nb::lock_hist_unit, U"老赵家的20亩桃园预计能收获4万斤鲜桃。",
       U"老赵种了20亩桃树，估计今年能收4万斤。", nullptr},
      {"lock_hist_unit", nb::lock_hist_unit, U"合作社去年流转土地1200亩，统一种植优质水稻。",
       U"合作社集中流转了1200亩土地种优质稻。", nullptr},
      {"lock_yuan", nb::lock_yuan, U"共5万，另有3万元", U"另有3万元，共5万", nullptr},
      {"lock_tail", nb::lock_tail, U"来了20多人，住了3天", U"住了3天，来了20多人", nullptr},
      {"lock_magnitude", nb::lock_magnitude, U"数十万人参加，上百家企业", U"上百家企业，数十万人参加", nullptr},
      {"chain", chain, U"股价上涨了3%，收于28元，成交12亿元。", U"成交12亿元，股价收于28元，涨幅3%。", nullptr},
      // Years, decimals, codes and phone numbers keep their places too.
      {"lock_numbers", nb::lock_numbers, U"2023年增长5.2%，2024年增长4.8%。", U"2024年增长4.8%，2023年增长5.2%。",
       nullptr},
      {"lock_units", nb::lock_units, U"2023年增长5.2%，2024年增长4.8%。", U"2024年增长4.8%，2023年增长5.2%。", nullptr},
      {"lock_numbers", nb::lock_numbers, U"代码600519收涨1.2%，热线010-12345678。",
       U"热线010-12345678，代码600519收涨1.2%。", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"热线010-12345678，年龄18至35岁", U"年龄18至35岁，热线010-12345678",
       nullptr},
      {"chain", chain, U"他1998年出生，2020年毕业，2023年创业。", U"2023年创业的他，1998年出生，2020年毕业。", nullptr},
  });
}

// A middle dot or full-width point needs a digit on both sides to change, so 3·5 becomes 3.5 while
// the dot in a name and a closing ． stay. In ３．５ the point alone is replaced and the digits keep
// their width. The first row also shows that a lone 三 is not turned back into 3.
TEST(NumberFaults, PointsBecomeDecimalPointsOnlyBetweenDigits) {
  check_rows({
      {"lock_numbers", nb::lock_numbers, U"列夫·托尔斯泰写了3部书。", U"列夫·托尔斯泰写了三部书。", nullptr},
      {"lock_units", nb::lock_units, U"列夫·托尔斯泰", U"列夫·托尔斯泰", nullptr},
      {"lock_yuan", nb::lock_yuan, U"约翰·史密斯花了5万", U"约翰·史密斯花了5万元", U"约翰·史密斯花了5万"},
      {"restore_numbers", nb::restore_numbers, U"马克·吐温", U"马克·吐温．", nullptr},
      {"lock_numbers", nb::lock_numbers, U"增长3·5倍", U"增长3·5倍", U"增长3.5倍"},
      {"lock_numbers", nb::lock_numbers, U"３．５亿元", U"３．５亿元", U"３.５亿元"},
      {"chain", chain, U"列夫·托尔斯泰写了3部书。", U"列夫·托尔斯泰写了3部书。", nullptr},
  });
}

// Tons and kilograms, or years and days, measure the same kind of thing, so the source's unit may
// replace the rewrite's. 人 and 个, 岁 and 年, 倍 and 次 do not, and stay. The unit lock leaves the
// number's form alone: 四百两 matches 400元 by value and becomes 四百元, not 400元.
TEST(NumberFaults, UnitsSwapOnlyWithinOneClass) {
  check_rows({
      {"lock_units", nb::lock_units, U"公司派出3人参会。", U"公司派了3个人去参会。", nullptr},
      {"lock_units", nb::lock_units, U"运来350吨货物", U"运来350千克货物", U"运来350吨货物"},
      {"lock_units", nb::lock_units, U"工期3年", U"工期3天", U"工期3年"},
      {"lock_units", nb::lock_units, U"他3岁", U"他3年", nullptr},
      {"lock_units", nb::lock_units, U"涨了3倍", U"涨了3次", nullptr},
      {"lock_units", nb::lock_units, U"售价400元", U"售价四百两", U"售价四百元"},
      {"chain", chain, U"公司派出3人参会。", U"公司派了3个人去参会。", nullptr},
      {"chain", chain, U"运来350吨货物", U"运来350千克货物", U"运来350吨货物"},
      // 千 of 千克 is no magnitude: the number is never rewritten to 350 and the 克 left.
      {"lock_numbers", nb::lock_numbers, U"运来350吨货物", U"运来350千克货物", nullptr},
  });
}

// 千万 in 千万别轻信 is an adverb, not ten million, so it must neither be overwritten by 30 nor count as
// the number already present. That is why 有人受骗 still gets its 30 back. A lost number returns in
// front of its bare unit, as in 只岁 to 只18岁, but not where the unit belongs to a word, as in 岁数 or
// 今年. Likewise 十分 is no altered 三十.
TEST(NumberFaults, WordsWithNumeralsAreNoNumbers) {
  check_rows({
      {"restore_numbers", nb::restore_numbers, U"千万不要轻信30人。", U"千万不要轻信。", nullptr},
      {"restore_numbers", nb::restore_numbers, U"有30人受骗。", U"千万别轻信，有人受骗。", U"千万别轻信，有30人受骗。"},
      {"restore_numbers", nb::restore_numbers, U"2024年", U"今年", nullptr},
      {"restore_numbers", nb::restore_numbers, U"2024年春天", U"今年春天", nullptr},
      {"restore_numbers", nb::restore_numbers, U"他18岁", U"他的岁数", nullptr},
      {"restore_numbers", nb::restore_numbers, U"投资5000万元", U"万一出事，投资万元", nullptr},
      {"restore_numbers", nb::restore_numbers, U"列举了300条", U"一一列举了三百条", nullptr},
      {"restore_numbers", nb::restore_numbers, U"有18岁", U"只岁", U"只18岁"},
      // Never next to another number.
      {"restore_numbers", nb::restore_numbers, U"他18岁", U"他十九岁", nullptr},
      {"restore_numbers", nb::restore_numbers, U"0.5万", U"七万", nullptr},
      // A year written in Chinese digits is the year: no magnitude fault.
      {"restore_numbers", nb::restore_numbers, U"2024年", U"二〇二四年", nullptr},
      {"restore_numbers", nb::restore_numbers, U"2024年", U"二零二四年", nullptr},
      {"lock_numbers", nb::lock_numbers, U"一一对应3人", U"一一对应三人", nullptr},
      {"lock_vague", nb::lock_vague, U"三十岁", U"30岁的他十分努力", nullptr},
      {"chain", chain, U"千万不要轻信30人。", U"千万不要轻信。", nullptr},
      {"chain", chain, U"2024年春天", U"今年春天", nullptr},
  });
}

// 35 is split because it is exactly 3 and 5 run together. The 35 inside 135 starts in the middle
// of a longer number and stays. A match can also be a real figure: 3417 equals 34 and 17 joined,
// but the source states 3417 itself, so splitting it would destroy a true number. The same holds
// for 11 beside 1~1 and for 23亿 beside 2至3.
TEST(NumberFaults, RangesSplitOnlyWhereTheRewriteGluedThem) {
  check_rows({
      {"lock_adhesion", nb::lock_adhesion, U"年龄18至35岁", U"年龄18至35岁", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"18至35岁，2020年", U"2020年，18至35岁", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"34至17名之间，共3417名", U"共3417名", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"工期2至3个月，项目总投资达到23亿元。",
       U"整个工期两到三个月，项目一共要投入23亿元。", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"1~1名替补，全队11名球员", U"全队11名球员", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"3至5年，累计投资135亿", U"累计投资135亿", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"3至5年", U"用了35年", U"用了3至5年"},
      // A glued range is split, also in shortened forms, but never inside a longer number.
      {"lock_adhesion", nb::lock_adhesion, U"300到500人", U"300500人", U"300到500人"},
      {"lock_adhesion", nb::lock_adhesion, U"3到5岁", U"135岁", nullptr},
      {"lock_adhesion", nb::lock_adhesion, U"2.5到3.5", U"2.53.5", U"2.5到3.5"},
      {"chain", chain, U"工期2至3个月，项目总投资达到23亿元。", U"整个工期两到三个月，项目一共要投入23亿元。", nullptr},
  });
}

// Presence is judged by value, so 三千万 counts as 3000万 and 3000 as 3,000. When 35 is really
// missing, it replaces a vague word together with its unit (多数 to 35人) or goes before its noun
// with the measure word (35家医院). 大多数 stays whole, because replacing its last two characters would
// leave a stray 大. In 三十家医院 an insertion would run into 三十, so nothing is done.
TEST(NumberFaults, GuardCountsNumbersTheRewriteStillHas) {
  check_rows({
      {"_protect_nums", protect_nums, U"春运期间共发送旅客3000万人次。", U"春运期间发送旅客三千万人次。", nullptr},
      {"_protect_nums", protect_nums, U"共投资780亿元。", U"共投资七百八十亿元。", nullptr},
      {"_protect_nums", protect_nums, U"吸引2000万人", U"吸引两千万人", nullptr},
      {"_protect_nums", protect_nums, U"2024年", U"二〇二四年", nullptr},
      {"_protect_nums", protect_nums, U"2024年", U"二零二四年", nullptr},
      {"_protect_nums", protect_nums, U"共3,000人", U"共3000人", nullptr},
      {"_protect_nums", protect_nums, U"共3000万人", U"共3千万人", nullptr},
      // A vague word the source uses itself stands for no lost number.
      {"_protect_nums", protect_nums, U"其中35人投了赞成票，多数代表支持。", U"多数代表支持。", nullptr},
      {"_protect_nums", protect_nums, U"其中35人投了赞成票。", U"多数代表支持。", U"35人代表支持。"},
      {"_protect_nums", protect_nums, U"其中35人投了赞成票。", U"大多数代表支持。", nullptr},
      // Never right after another number.
      {"_protect_nums", protect_nums, U"全市共有35家医院", U"全市三十家医院", nullptr},
      {"_protect_nums", protect_nums, U"全市共有35家医院", U"全市的医院数量不少", U"全市的35家医院数量不少"},
  });
}

// A currency word is exchanged where it stands: 人民币10亿 becomes 美元10亿, with no change of order. For
// lock_yuan, the 元 inside 美元, 港元 or 元素 is part of a word and must survive. Even a surplus 元 stays
// in 50元3桌, because removing it would give 503桌; with a comma after it the removal is harmless.
// lock_percent moves just the percent marking and leaves the numeral in Chinese.
TEST(NumberFaults, CurrencyWordsNeverCutOrRelabelled) {
  check_rows({
      {"lock_currency", nb::lock_currency, U"公司融资5000万美元，约合3.6亿元。",
       U"公司拿到5000万美元融资，约合人民币3.6亿元。", nullptr},
      {"lock_currency", nb::lock_currency, U"耗资10亿美元", U"耗资10亿人民币", U"耗资10亿美元"},
      {"lock_currency", nb::lock_currency, U"耗资10亿美元", U"耗资人民币10亿", U"耗资美元10亿"},
      {"lock_yuan", nb::lock_yuan, U"他花了5万美元，又付了3万美金", U"他付了3万美金，又花了5万美元", nullptr},
      {"lock_yuan", nb::lock_yuan, U"价值5万美金", U"价值5万美元", nullptr},
      {"lock_yuan", nb::lock_yuan, U"价值5万港币", U"价值5万港元", nullptr},
      {"lock_yuan", nb::lock_yuan, U"分析了3个", U"分析了3个元素", nullptr},
      {"lock_yuan", nb::lock_yuan, U"人均消费50，共3桌。", U"人均消费50元3桌。", nullptr},
      {"lock_yuan", nb::lock_yuan, U"人均消费50，共3桌。", U"人均消费50元，共3桌。", U"人均消费50，共3桌。"},
      {"lock_percent", nb::lock_percent, U"增长4.5%", U"增长百分之四点五", U"增长四点五%"},
      {"lock_percent", nb::lock_percent, U"增长30%，即百分之三十", U"增长30%，即百分之三十", nullptr},
      {"lock_percent", nb::lock_percent, U"增长30%", U"这个百分比很高", nullptr},
      {"chain_then_percent", chain_then_percent, U"增长4.5%", U"增长百分之四点五", U"增长4.5%"},
  });
}

TEST(NumberFaults, VagueRangesWrittenBackOnlyOverANumber) {
  check_rows({
      {"lock_vague", nb::lock_vague, U"有一二百人，其中475人是学生。", U"其中475人是学生，一共两百来人。",
       U"其中475人是学生，一共一二百来人。"},
      {"lock_vague", nb::lock_vague, U"三五天", U"过了几天", nullptr},
      {"lock_vague", nb::lock_vague, U"三四万", U"3.5万", U"三四万"},
      {"lock_vague", nb::lock_vague, U"约三四万人", U"约3.5万人", U"约三四万人"},
      {"lock_vague", nb::lock_vague, U"增长了四到六倍", U"增长了46倍", U"增长了四到六倍"},
      {"lock_vague", nb::lock_vague, U"官居从一品", U"官居品级很高", nullptr},
      // An exact number of the source is never written over by a vague one.
      {"lock_vague", nb::lock_vague, U"潜伏期1~3天，多数三五天就能好转。", U"多数三到五天就能好转，潜伏期1~3天。",
       nullptr},
      {"lock_vague", nb::lock_vague, U"过了三五天，又过了1~3天。", U"又过了1~3天。", nullptr},
      {"lock_vague", nb::lock_vague, U"工期3天，三五天见效。", U"三到五天见效，工期3天。", nullptr},
  });
}

// A number of the rewrite whose value and unit the source has already is left as it is.
TEST(NumberFaults, WhatAgreesWithTheSourceStays) {
  check_rows({
      {"lock_units", nb::lock_units, U"贷款多了50万元，工本费五十元。", U"贷款多了50万元，工本费五十元。", nullptr},
      {"lock_units", nb::lock_units, U"贷款多了50万元，工本费五十元。", U"工本费五十元，贷款多了50万元。", nullptr},
      {"lock_units", nb::lock_units, U"首付3万元。", U"首付3元。", U"首付3万元。"},
      {"lock_quantities", nb::lock_quantities, U"贷款多了50万元，工本费五十元。", U"工本费五十元，贷款多了50万元。",
       nullptr},
      // Two writings of one value, in the other order: each is the source's own.
      {"lock_numbers", nb::lock_numbers, U"超过三千万元的项目有14个。拟拿出3千万元设立基金。",
       U"拟拿出3千万元设立基金，其中超过三千万元的项目有14个。", nullptr},
      {"lock_numbers", nb::lock_numbers, U"超过三千万元的项目有14个。拟拿出3千万元设立基金。",
       U"拟拿出3千万元设立基金。超过三千万元的项目有14个。", nullptr},
      // A writing the source does not have still takes the source's form.
      {"lock_numbers", nb::lock_numbers, U"超过三千万元的项目有14个。拟拿出3千万元设立基金。",
       U"拟拿出3000万元设立基金，其中超过三千万元的项目有14个。",
       U"拟拿出3千万元设立基金，其中超过三千万元的项目有14个。"},
  });
}

TEST(NumberFaults, TailsAndQuestionsRepairedOnlyWhereTheyBelong) {
  check_rows({
      {"lock_tail", nb::lock_tail, U"十几个", U"十多个，二十多岁", U"十几个，二十多岁"},
      {"lock_tail", nb::lock_tail, U"12多人", U"112几人", nullptr},
      {"lock_tail", nb::lock_tail, U"十几人", U"十多人", U"十几人"},
      {"lock_tail", nb::lock_tail, U"达到9.5万", U"达到9.5万多", U"达到9.5万"},
      // 多 after a number the source says was exceeded says what the source says.
      {"lock_tail", nb::lock_tail, U"新增注册企业超过14万户，占比接近四成。", U"新注册企业14万多户，差不多占了四成。",
       nullptr},
      {"lock_tail", nb::lock_tail, U"参会企业突破了三百家", U"有三百多家企业参会", nullptr},
      {"lock_tail", nb::lock_tail, U"参会企业达到三百家", U"有三百多家企业参会", U"有三百家企业参会"},
      {"lock_halluc_retain", nb::lock_halluc_retain, U"比例是多少？为什么这么说？", U"比例是多少？为什么这么说？",
       nullptr},
      {"lock_halluc_retain", nb::lock_halluc_retain, U"180两什么概念？", U"这是指多少钱呢？", U"180两什么概念？"},
  });
}

TEST(NumberFaults, NameRestorationNeverWritesOverNumbers) {
  const auto names = [](u32v orig, u32v rewrite) { return zerafin::cleanup::restore_names(orig, rewrite, {U"百分"}); };
  EXPECT_EQ(to_utf8(names(U"多花百分之五到百分之十，共花百分之十五", U"多花5%到10%，共花15%")), "多花5%到10%，共花15%");
  EXPECT_EQ(to_utf8(names(U"百分之五到百分之十", U"百分五到百分十")), "百分五到百分十");
  EXPECT_EQ(to_utf8(chain_then_percent(U"他多花了百分之五到百分之十，百分之十五的人不同意",
                                       U"他多花了5%到10%，15%的人不同意")),
            "他多花了5%到10%，15%的人不同意");
}

// lock_percent by itself would leave 五% for 百分之五. The chain must end with the source's 5%, so the
// number still has to be matched after the percent marking has moved. The second row adds reversed
// clauses: 三 has to find 3% and 五 has to find 5%, by value.
TEST(NumberFaults, PercentLockAndNumberLockAgreeOnTheChain) {
  check_rows({
      {"chain", chain, U"涨了5%", U"涨了百分之五", U"涨了5%"},
      {"chain", chain, U"涨了5%，跌了3%", U"跌了百分之三，涨了百分之五", U"跌了3%，涨了5%"},
      {"chain", chain, U"占比12.5%", U"占比百分之12.5", U"占比12.5%"},
  });
}

// mix_cn_numbers sees one text and no source, so digits alone must decide. 100080 and 100000 are
// equally long, but the round one is written 十万 and the other is kept as a code.
TEST(NumberFaults, OutputPolicyKeepsCodesInDigits) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"咨询电话010-12345678", U"咨询电话010-12345678"},
      {U"股票代码600519", U"股票代码600519"},
      {U"热线13812345678", U"热线13812345678"},
      {U"3-5个", U"3-5个"},
      {U"邮编100080", U"邮编100080"},
      {U"共有3个人", U"共有三个人"},
      {U"共100000", U"共十万"},
      {U"2024年", U"2024年"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_utf8(nb::mix_cn_numbers(in)), to_utf8(want)) << to_utf8(in);
}

TEST(NumberFaults, ChinesePercentagesReadOnlyWhenExact) {
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"百分之四点五", U"4.5%"},
      {U"百分之五六十", U"百分之五六十"},
      {U"百分之两三", U"百分之两三"},
      {U"百分之三十几", U"百分之三十几"},
      {U"百分之十多", U"百分之十多"},
      {U"公司股价一年暴涨1.5万%", U"公司股价一年暴涨1.5万%"},
      {U"2万%", U"2万%"},
      {U"1亿％", U"1亿％"},
      {U"百分之一百零五", U"105%"},
      {U"四点五%", U"4.5%"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(to_utf8(nb::cn_percent_to_arabic(in)), to_utf8(want)) << to_utf8(in);
}

TEST(NumberFaults, NumberChecksReadNumbersAsTheyAre) {
  // These are texts, not values: grouping commas go and full-width digits become ASCII, but 3.0
  // keeps its zero.
  EXPECT_EQ(nb::number_texts(U"共3,000人，２０２４年，3.0倍，1,234,567元"),
            (std::vector<u32>{U"3000", U"2024", U"3.0", U"1234567"}));
  // 3,000 against 3000 is no change; 千万不要 is no number of ten million.
  EXPECT_FALSE(nb::check_number_mutation(U"共3000人", U"共3,000人"));
  EXPECT_FALSE(nb::num_magnitude_mismatch(U"有30人", U"千万不要走，有30人", 1.15));
  // Read by place value, 二〇二四 would come to 4, about five hundred times too small, so a
  // digit-by-digit year needs its own reading.
  EXPECT_FALSE(nb::num_magnitude_mismatch(U"2024年", U"二〇二四年", 1.15));
  // The comma must not split the figure into 3 and 000, which would add two false values to the
  // set.
  EXPECT_EQ(nb::extract_num_vals(U"共3,000人"), (std::set<long long>{3000}));
  // A rewrite number of 0 against a positive source number is a change.
  EXPECT_TRUE(nb::check_number_mutation(U"来了5个人", U"来了0个人"));
}

}  // namespace

namespace {

// Every lock leaves a rewrite that keeps every fact of its source as it was written: the good
// rewrites of both rewrite corpora against their sources (numbers moved between clauses and
// sentences, 超过 said as 多, two writings of one value in the other order, 亩 of an orchard).
TEST(NumberFaults, GoodRewritesComeBackUnchanged) {
  std::vector<std::pair<u32, u32>> pairs;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) pairs.push_back({zerafin::from_utf8(p.source), zerafin::from_utf8(p.good)});
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR))
    if (!c.good.empty()) pairs.push_back({zerafin::from_utf8(c.source), zerafin::from_utf8(c.good)});
  ASSERT_GE(pairs.size(), 250u);
  std::vector<std::pair<const char*, Repair>> locks = zerafin::testing::number_locks();
  locks.insert(locks.end(), {{"clean_english", chain}, {"_protect_nums", protect_nums}});
  for (const auto& [source, good] : pairs)
    for (const auto& [name, lock] : locks)
      EXPECT_EQ(to_utf8(lock(source, good)), to_utf8(good)) << name << "\n" << to_utf8(source);
}

}  // namespace
