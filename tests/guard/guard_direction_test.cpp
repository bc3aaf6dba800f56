// The fact guard's direction verdict: the word that governs a number keeps its direction
// (synonyms allowed), a temperature keeps its sign, a movement its compass direction.
#include <gtest/gtest.h>

#include "guard/fact_guard.h"
#include "guard/guard_internal.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"

namespace zerafin::guard {
namespace {

using detail::direction_fault;

struct Case {
  const char32_t* source;
  const char32_t* rewrite;
};

TEST(GuardDirection, OppositeWordsChangeTheFact) {
  const Case cases[] = {
      {U"社会消费品零售总额同比增长6.8%。", U"社会消费品零售总额比上年下降6.8%。"},
      {U"汽油每吨上涨175元和170元。", U"汽油每吨分别下跌175元、170元。"},
      {U"利润率为4.6%，低于平均水平3个百分点。", U"利润率为4.6%，高于平均水平3个百分点。"},
      {U"海面阵风可达9级以上。", U"海面上的阵风能到9级以下。"},
      {U"共接待游客超过420万人次。", U"累计迎来游客不到420万人次。"},
      {U"费率降低0.5个百分点。", U"费率提高了0.5个百分点。"},
      {U"指数上涨0.33%，创业板指下跌0.68%。", U"上证指数涨了0.33%，创业板指涨0.68%。"},
      {U"车程将缩短约35分钟。", U"开车会延长约35分钟。"},
      {U"实现顺差2160亿元。", U"取得了2160亿元逆差。"},
      {U"北向资金净流入86.5亿元。", U"北向资金合计净流出86.5亿元。"},
      {U"公司上半年实现盈利8.6亿元。", U"公司上半年亏损8.6亿元。"},
      {U"每户不低于1.2个。", U"每户不高于1.2个。"},
      {U"每天连续驾驶不得超过4小时。", U"每天连续驾驶超过4小时。"},
      {U"每天饮水至少要达到1500毫升。", U"每天最多得喝1500毫升水。"},
      {U"人民币升值120个基点。", U"人民币贬值120个基点。"},
      {U"观赏期比往年提前约5天。", U"观赏期会比往年推迟5天左右。"},
      {U"蓄水将比往年提前10天启动。", U"蓄水会比往年晚10天启动。"},
      {U"增速加快0.2个百分点。", U"增速放缓了0.2个百分点。"},
      {U"收益率跑赢沪深300指数约3个百分点。", U"收益率比沪深300指数低了约3个百分点。"},
      {U"比常年同期偏高3至4℃。", U"比常年同期低3至4℃。"},
      {U"高出全省平均水平2个百分点。", U"低于全省平均水平2个百分点。"},
      {U"利润率仅为4.6%，低于工业企业的平均水平。", U"利润率只有4.6%，比工业企业平均水平要高。"},
      {U"每斤涨价1元。", U"每斤降价1元。"},
      {U"气温升高5℃。", U"气温降低5℃。"},
      {U"超3000人参加。", U"不足3000人参加。"},
      {U"冷空气向南推进。", U"冷空气向北推进。"},
      // a change of a subject, without a number
      {U"城乡居民收入差距进一步缩小。", U"城乡之间的收入差距还在继续扩大。"},
      {U"一线城市新建商品住宅销售价格环比持平。", U"一线城市新建住宅的销售价格比上月有所上升。"},
      // sign of a temperature
      {U"最低气温降至零下17℃。", U"最低气温跌到17℃。"},
      {U"最高气温仅为-5℃。", U"最高只有5℃。"},
      {U"最高气温为5℃。", U"最高气温为-5℃。"},
      // compass direction of a movement
      {U"滨江大道由北往南方向封闭。", U"滨江大道南往北方向封闭。"},
      {U"台风向西北方向移动。", U"台风朝东北方向移动。"},
      {U"由东向西方向封闭，由西向东方向保留一条车道。", U"由西向东方向封闭，由西向东方向保留一条车道。"},
      {U"这股寒潮一路南下，气温骤降。", U"这股寒潮一路北上，气温骤降。"},
      {U"冷空气继续东移。", U"冷空气继续西移。"},
      {U"到达现场时间为11.8分钟，比去年缩短1.5分钟。", U"11.8分钟赶到现场，比去年慢了1.5分钟。"},
      // a passage into or out of a place
      {U"早高峰进城方向车多。", U"早高峰出城方向车多。"},
      {U"入境旅客增长明显。", U"出境旅客增长明显。"},
      // a comparison with another thing, its sides kept or swapped
      {U"城镇居民增速低于农村居民1.3个百分点。", U"城镇居民增速高于农村居民1.3个百分点。"},
      {U"农村居民增速比城镇居民高1.3个百分点。", U"城镇居民增速比农村居民高1.3个百分点。"},
      // a change after the number it starts from; a money flow away from its number
      {U"票价由每张80元上调至95元。", U"95元是新票价，比原来的80元有所下调。"},
      {U"票价由每张80元上调至95元。", U"票价从80元下调到95元。"},
      {U"外资连续五个月保持净流入。", U"外资已连续五个月净流出。"},
      {U"北向资金本周净买入A股共计120亿元。", U"本周北向资金净卖出的A股共有120亿元。"},
  };
  for (const auto& c : cases) EXPECT_EQ(direction_fault(c.source, c.rewrite), "direction") << to_utf8(c.rewrite);
}

TEST(GuardDirection, SynonymsAndRewordingKeepTheFact) {
  const Case cases[] = {
      {U"同比增长6.8%。", U"比上年同期增加了6.8%。"},
      {U"同比增长6.8%。", U"比去年多了6.8%。"},
      {U"同比增长6.8%。", U"涨了6.8%。"},
      {U"同比下降3.1%。", U"比上年减少3.1%。"},
      {U"同比下降3.1%。", U"回落了3.1%。"},
      {U"同比下降3.1%。", U"降了3.1%。"},
      {U"超过420万人次。", U"420多万人次。"},
      {U"超过420万人次。", U"在420万人次以上。"},
      {U"不得超过10小时。", U"不能多于10小时。"},
      {U"不得超过10小时。", U"最多10小时。"},
      {U"降幅在12℃以上。", U"局地降温可达12℃以上。"},
      {U"最低气温为-28℃。", U"最低降到零下28℃。"},
      {U"气温将下降6至10℃。", U"将降温6至10℃。"},
      {U"比分3-1。", U"以3-1获胜。"},
      {U"每月电费不到20元，能省下将近800元。", U"一个月电费还不到20元，开车得多花近800元。"},
      {U"下降5%以上。", U"下降超过5%。"},
      {U"由北往南方向封闭。", U"从北向南的方向封闭。"},
      {U"向西北方向移动。", U"往西北移动。"},
      {U"高出全省平均水平2个百分点。", U"比全省平均水平高2个百分点。"},
      {U"利润率为4.6%，低于平均水平。", U"利润率只有4.6%，不及平均水平。"},
      {U"增速为6.8%，比一季度高0.9个百分点。", U"增速6.8%，比一季度加快0.9个百分点。"},
      {U"价格上调0.14元。", U"贵了0.14元。"},
      {U"超市里有3000种商品。", U"商品有3000种，都在超市里。"},
      {U"城市居民收入增长，农村居民收入下降。", U"农村居民的收入在下降，城市居民收入则在增长。"},
      {U"一线城市新建商品住宅销售价格环比持平。", U"一线城市新建住宅的销售价格和上月一样。"},
      {U"蓄水将比往年提前10天启动。", U"蓄水会比往年早10天启动。"},
      {U"早8点开门。", U"早上8点开门。"},
      {U"这股寒潮一路南下。", U"寒潮自北向南推进。"},
      {U"华北上空有冷涡，河南下辖各县降雨。", U"冷涡位于华北上空，河南各县有雨。"},
      {U"北上广深房价企稳。", U"北上广深的房价稳住了。"},
      {U"进出口总值增长。", U"进出口总额增长。"},
      {U"早高峰进城方向车多。", U"早高峰往城里去的方向车多。"},
      {U"城镇居民增速低于农村居民1.3个百分点。", U"农村居民增速比城镇居民高1.3个百分点。"},
      {U"城镇居民增速低于农村居民1.3个百分点。", U"城镇居民增速比农村居民低1.3个百分点。"},
      {U"到达现场时间为11.8分钟，比去年缩短1.5分钟。", U"11.8分钟赶到现场，比去年快了1.5分钟。"},
      {U"耗时比去年延长3秒。", U"比去年慢了3秒。"},
      {U"票价由每张80元上调至95元。", U"95元是新票价，比原来的80元有所上调。"},
      {U"外资连续五个月保持净流入。", U"外资已经连续五个月净流入。"},
      {U"北向资金本周净买入A股共计120亿元。", U"本周北向资金净买入的A股共有120亿元。"},
      // a general negation is left to the review
      {U"销量增长了5%。", U"销量没有增长5%。"},
      // numbers the rewrite does not give a direction to
      {U"同比增长6.8%。", U"增速为6.8%。"},
  };
  for (const auto& c : cases) EXPECT_EQ(direction_fault(c.source, c.rewrite), "") << to_utf8(c.rewrite);
}

// Over the corpora: the direction cases of the changed-fact corpus are caught (80% at least),
// no good rewrite and no article of the corpus is.
TEST(GuardDirection, Corpora) {
  size_t cases = 0, caught = 0;
  for (const auto& c : testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    const u32 src = from_utf8(c.source);
    EXPECT_EQ(direction_fault(src, from_utf8(c.good)), "") << c.kind << ": " << c.good;
    if (c.kind != "direction") {
      EXPECT_EQ(direction_fault(src, from_utf8(c.bad)), "") << c.kind << ": " << c.bad;
      continue;
    }
    ++cases;
    if (!direction_fault(src, from_utf8(c.bad)).empty()) ++caught;
  }
  ASSERT_GT(cases, 0u);
  EXPECT_GE(caught * 10, cases * 8) << caught << " of " << cases;
  for (const auto& a : testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      EXPECT_EQ(direction_fault(from_utf8(p.source), from_utf8(p.good)), "") << a.name << ": " << p.good;
    }
  for (const auto& p : testing::corpus_paragraphs()) EXPECT_EQ(direction_fault(from_utf8(p), from_utf8(p)), "") << p;
}

// In the guard, a paragraph with a turned direction is replaced, and says why.
TEST(GuardDirection, TheGuardReplacesTheParagraph) {
  const u32 src = U"上半年零售总额同比增长6.8%。\n\n餐饮收入增长12.3%。";
  const GuardResult g = guard_facts(src, U"上半年零售总额同比下降6.8%。\n\n餐饮收入涨了12.3%。");
  ASSERT_EQ(g.replacements.size(), 1u);
  EXPECT_EQ(g.replacements[0].index, 0u);
  EXPECT_EQ(g.replacements[0].reason, "direction");
  EXPECT_EQ(g.paragraphs[1].source, "model");
  EXPECT_EQ(guard_reason_text("direction"), "数字的增减方向与原文相反");
}

}  // namespace
}  // namespace zerafin::guard
