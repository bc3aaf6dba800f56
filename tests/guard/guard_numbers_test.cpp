// The fact guard's number verdict: every quantity of a source paragraph needs one of the
// rewrite with the same value and the same unit meaning, numerals count wherever they count,
// the output number policy costs no paragraph, and a scale or unit changed next to the right
// number is put back ("repaired").
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "guard/fact_guard.h"
#include "cleanup/cleanup.h"
#include "numbers/numbers.h"
#include "support/rewrite_corpus.h"

namespace zerafin::guard {
namespace {

const std::set<std::string> kNumberTags = {"numbers", "units", "invented", "glued"};

struct Verdict {
  std::string source, reason;
  u32 text;
};

Verdict verdict(u32v source, u32v rewrite) {
  const GuardResult g = guard_facts(source, rewrite);
  if (g.paragraphs.size() != 1) return {"?", "?", g.text};
  return {g.paragraphs[0].source, g.paragraphs[0].reason, g.text};
}

// A scale or unit changed next to the right number is put back in place; a unit of another
// kind, or a unit after 每, is noticed and the paragraph stands in for itself.
TEST(GuardNumbers, UnitsAndScalesOfEveryNumber) {
  struct Case {
    const char32_t* source;
    const char32_t* rewrite;
    const char* source_after;  // the verdict's source
    const char* reason;
  } cases[] = {
      {U"全程3公里。", U"全程3米。", "repaired", "units"},
      {U"直径10厘米。", U"直径10毫米。", "repaired", "units"},
      {U"延迟0.3毫秒。", U"延迟0.3秒。", "repaired", "units"},
      {U"产粮5亿斤。", U"产粮5亿吨。", "repaired", "units"},
      {U"装机100万千瓦。", U"装机100万千瓦时。", "repaired", "units"},
      {U"耗资2.5亿欧元。", U"耗资2.5亿美元。", "repaired", "units"},
      {U"耗资3.2亿美元。", U"耗资3.2亿港元。", "repaired", "units"},
      {U"上涨0.5个百分点。", U"上涨0.5%。", "repaired", "units"},
      {U"全长5千米。", U"全长5百米。", "repaired", "units"},
      {U"月薪4千元。", U"月薪4百元。", "repaired", "units"},
      {U"吸引300多万人。", U"吸引300多人。", "repaired", "units"},
      {U"点赞80多万。", U"点赞80多。", "repaired", "units"},
      {U"接待18万人次。", U"接待18万人。", "repaired", "units"},
      {U"全程三公里。", U"全程三米。", "repaired", "units"},
      {U"7点半开会。", U"7点开会。", "repaired", "units"},
      // Another kind of unit: the sentence says something else; no lock mends it.
      {U"晚上8点到达。", U"到达用了8小时。", "kept", "units"},
      {U"他今年40岁。", U"他今年40年前。", "kept", "units"},
      {U"每公斤16元，月初每公斤9元。", U"每斤16元，月初每公斤9元。", "kept", "units"},
      // The number itself changed.
      {U"全长12.6公里。", U"全长12.8公里。", "kept", "numbers"},
  };
  for (const auto& c : cases) {
    const Verdict v = verdict(c.source, c.rewrite);
    EXPECT_EQ(v.source, c.source_after) << to_utf8(c.rewrite);
    EXPECT_EQ(v.reason, c.reason) << to_utf8(c.rewrite);
    if (v.source == "repaired") {
      EXPECT_EQ(to_utf8(v.text), to_utf8(c.source));
    }
  }
}

TEST(GuardNumbers, ChineseNumeralsWhereverTheyCount) {
  const std::pair<const char32_t*, const char32_t*> changed[] = {
      {U"第三季度增长。", U"第四季度增长。"},
      {U"一季度增长。", U"二季度增长。"},
      {U"两队并列第一。", U"两队并列第二。"},
      {U"三甲医院。", U"二甲医院。"},
      {U"三孩政策。", U"二孩政策。"},
      {U"五星级酒店。", U"四星级酒店。"},
      {U"用了一个月。", U"用了两个月。"},
      {U"用了十天。", U"用了二十天。"},
      {U"用了十天。", U"用了几天。"},
      {U"一半的人。", U"三分之一的人。"},
      {U"十四五规划。", U"十三五规划。"},
      {U"占六成。", U"占五成。"},
      {U"是去年的两倍。", U"是去年的三倍。"},
      {U"投资三千万。", U"投资三百万。"},
      {U"两百多名志愿者。", U"三百多名志愿者。"},
      {U"带看三四十组。", U"带看二三十组。"},
      {U"周三开会。", U"周四开会。"},
      {U"七点半开门。", U"八点半开门。"},
      {U"用了半小时。", U"用了一小时。"},
      {U"干了十多年。", U"干了二十多年。"},
      {U"花了几百元。", U"花了几百美元。"},
      {U"一家公司参与。", U"两家公司参与。"},
      {U"二级公路。", U"一级公路。"},
      {U"一线城市。", U"二线城市。"},
      {U"三级综合医院。", U"二级综合医院。"},
      {U"二期工程开工。", U"三期工程开工。"},
      {U"销量保持两位数增长。", U"销量实现三位数增长。"},
      {U"动作片和动画片分列第二、三位。", U"动作片和动画片分列第四、三位。"},
      {U"用了三年半。", U"用了三年。"},
      {U"三天半完成。", U"三天完成。"},
      // the period a sum is paid or taken over
      {U"月薪9200元。", U"年薪9200元。"},
      {U"每月补贴500元。", U"每年补贴500元。"},
      {U"租金3000元/月。", U"年租3000元。"},
      {U"日均客流8万人次。", U"月均客流8万人次。"},
      // A numeral the source lacks counts as invented, as digits do.
      {U"共招聘500人。", U"共招聘500人，其中三成是应届毕业生。"},
      {U"多名游客受伤。", U"两名游客都受了伤。"},
      {U"可在网站查询，也可到窗口办理。", U"网站和窗口这四种渠道都能办。"},
      {U"三家公司都已亏损。", U"这两家公司都已亏损。"},
      {U"三款新品中，两款卖得好，三款合计卖出9万台。", U"四款新品合计卖出9万台，两款卖得好。"},
  };
  for (const auto& [source, rewrite] : changed) {
    const Verdict v = verdict(source, rewrite);
    EXPECT_NE(v.source, "model") << to_utf8(rewrite);
    EXPECT_TRUE(kNumberTags.count(v.reason)) << to_utf8(rewrite) << " " << v.reason;
  }
}

// A good rewrite moves numbers around, says them in their other forms and keeps the words
// whose numerals count nothing in other words.
TEST(GuardNumbers, GoodRewritesPass) {
  const std::pair<const char32_t*, const char32_t*> good[] = {
      {U"工期3天到5天，投资3000万元。", U"投资三千万元，工期3到5天。"},
      {U"营收3亿元和5亿元。", U"营收分别为3亿和5亿元。"},
      {U"增长了3%至5%。", U"增长了3至5%。"},
      {U"共1个，有3人参会。", U"共一个，有三人参会。"},
      {U"来了三五个人。", U"来了三到五个人。"},
      {U"全程3公里。", U"全程3千米。"},
      {U"他每天工作8小时。", U"他一天要工作8小时。"},
      {U"两队打成平手，各取1分。", U"双方打成平手，各得1分。"},
      {U"一是加强管理，二是完善制度。", U"首先要加强管理，其次要完善制度。"},
      {U"第一，要加强管理。", U"首先，要加强管理。"},
      {U"提出3点建议。", U"提出3条建议。"},
      {U"较前一日增加850亿元。", U"比前一天多出850亿元。"},
      {U"他三番五次地提醒，再三强调，四处奔走。", U"他一再提醒，反复强调，到处奔走。"},
      {U"这件事十分重要，万一出错就麻烦了，大家一起努力。", U"这件事非常重要，要是出错就麻烦了，大家共同努力。"},
      {U"这是一个好消息，公司有一名员工获奖。", U"这是个好消息，公司有员工获奖。"},
      {U"几十万人参加，十几家企业。", U"数十万人参加，十多家企业。"},
      {U"双方各派2人。", U"两队各派俩人。"},
      {U"气温35℃。", U"气温35度。"},
      // 半 opening the next word; a numeral inside a word of the dictionary
      {U"发布2024年半年度报告，上半年营收增长。", U"交出2024年上半年成绩单，营收增长。"},
      {U"二级市场股价上涨。", U"股价在二级市场上涨。"},
      {U"二级市场股价上涨。", U"股价上涨。"},
      {U"一线城市房价企稳。", U"房价在一线城市企稳。"},
      {U"长三角地区发展较快。", U"长江三角洲地区发展较快。"},
      {U"二期工程已经开工。", U"二期已经动工。"},
      {U"地铁5号线的二期工程已经开工。", U"地铁5号线二期已经动工。"},
      {U"出口额增长了近一倍。", U"出口额几乎翻了一番。"},
      {U"明年把订单再翻一番。", U"来年让订单量翻个倍。"},
      {U"月薪9200元。", U"每个月能拿9200元。"},
      {U"深圳连续第三年位居榜首，上海、香港分列第二、第三位。",
       U"上海和香港分别位列第二、第三，深圳连续第三年排在首位。"},
      {U"租金3000元/月。", U"月租3000元。"},
      // a small count that sums up what the rewrite names; a count the source says twice
      {U"可在网站查询，也可到窗口办理。", U"网站和窗口这两种渠道都能办。"},
      {U"产量达到8万吨，销量达到7万吨，均创新高。", U"两项指标都创了新高：产量8万吨，销量7万吨。"},
      {U"三款新品中，两款卖得好，三款合计卖出9万台。", U"三款新品合计卖出9万台，其中两款卖得好。"},
      // digits of a model code take no unit from the list after them
      {U"新品是洗衣机XQG100和65英寸电视。", U"新品有65英寸电视，还有洗衣机XQG100。"},
  };
  for (const auto& [source, rewrite] : good) {
    const Verdict v = verdict(source, rewrite);
    EXPECT_EQ(v.source, "model") << to_utf8(rewrite) << " " << v.reason;
    EXPECT_EQ(to_utf8(v.text), to_utf8(rewrite));
  }
}

// The output number policy writes numerals the guard reads exactly where it writes them.
TEST(GuardNumbers, ThePolicyCostsNoParagraph) {
  const char32_t* sources[] = {
      U"累计达到81307亿元，服务141178万人。",
      U"工期3至5天，用时4小时18分，比分3比1，厚3厘米，每10股派3元。",
      U"1至11月和2024年1—2月的数据。",
      U"共有3个人，2个，1100家，10005元，5 6个，3-5个，3~5个，第1名，0个，10点，3千克，3点5。",
      U"他1万5千元买下，3亿5000万元卖出。",
  };
  for (const char32_t* s : sources) {
    const u32 r = numbers::mix_cn_numbers(s);
    const Verdict v = verdict(s, r);
    EXPECT_EQ(v.source, "model") << to_utf8(r) << " " << v.reason;
  }
}

// Over the rewrite corpora: good rewrites lose no paragraph to a number verdict, also after
// the final chain and the output number policy; rewrites with one unit or numeral changed are
// noticed.
TEST(GuardNumbers, RewriteCorpora) {
  const auto articles = zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR);
  ASSERT_FALSE(articles.empty());
  size_t checked = 0;
  for (const auto& a : articles) {
    for (const auto& p : a.paragraphs) {
      const u32 src = from_utf8(p.source), good = from_utf8(p.good);
      const u32 chained = cleanup::reduce_ai_post_process(good, src);
      for (const u32& r : {good, numbers::mix_cn_numbers(good), chained, numbers::mix_cn_numbers(chained)}) {
        ++checked;
        const Verdict v = verdict(src, r);
        EXPECT_FALSE(kNumberTags.count(v.reason)) << a.name << " " << v.reason << "\n"
                                                  << p.source << "\n"
                                                  << to_utf8(r);
      }
    }
  }
  EXPECT_GE(checked, 400u);

  std::map<std::string, std::pair<size_t, size_t>> caught;  // kind -> (caught, all)
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    if (c.kind != "units" && c.kind != "numerals") continue;
    auto& [hit, all] = caught[c.kind];
    ++all;
    const Verdict v = verdict(from_utf8(c.source), from_utf8(c.bad));
    if (v.source != "model") {
      ++hit;
    } else {
      std::printf("not caught (%s): %s\n  %s\n", c.kind.c_str(), c.fact.c_str(), c.bad.c_str());
    }
    // The good rewrite the case was made from passes the number verdict.
    EXPECT_FALSE(kNumberTags.count(verdict(from_utf8(c.source), from_utf8(c.good)).reason)) << c.good;
  }
  for (const char* kind : {"units", "numerals"}) {
    const auto [hit, all] = caught[kind];
    ASSERT_GT(all, 0u) << kind;
    std::printf("%s: %zu of %zu caught\n", kind, hit, all);
    EXPECT_GE(100 * hit, 95 * all) << kind;
  }
}

}  // namespace
}  // namespace zerafin::guard
