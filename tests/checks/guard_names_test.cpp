// The fact guard's name verdict: a name that became another name, or is no longer named in
// any form, fails its paragraph; short forms and usual aliases pass; a wrong name standing
// where the source's stood is written back.
#include <gtest/gtest.h>

#include <iostream>

#include "checks/fact_guard.h"
#include "checks/guard_internal.h"
#include "common/words.h"
#include "support/rewrite_corpus.h"

namespace zerafin::checks {
namespace {

using guard_detail::name_fault;
using guard_detail::repair_names;

class GuardNames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_words(shared_word_dict())) GTEST_SKIP() << "no word dictionary at " << WORD_DICT_PATH;
  }
};

TEST_F(GuardNames, ChangedNamesFail) {
  const struct {
    u32 source, result;
  } cases[] = {
      {U"记者张伟说，今年的订单增长了两成。", U"今年的订单增长了两成，记者张炜说。"},
      {U"华为常务董事余承东表示，新机将在秋季发布。", U"新机将在秋季发布，华为常务董事余成东表示。"},
      {U"第68分钟，前锋武磊头球破门。", U"前锋张玉宁在第68分钟头球破门。"},
      {U"山东的小麦已经收完。", U"山西的小麦已经收完。"},
      {U"这批无人机将在深圳组装。", U"这批无人机将在广州组装。"},
      {U"海淀区新开了两所学校。", U"丰台区新开了两所学校。"},
      {U"今年第13号台风“海鸥”将在湛江登陆。", U"今年第13号台风“海燕”将在湛江登陆。"},
      {U"华锐电子集团上半年营收增长。", U"华瑞电子集团上半年营收增长。"},
      // the name stays elsewhere, but a new one took one of its places
      {U"广东省湛江市受灾，广东湛江一带停课。", U"广东省湛江市受灾，广东茂名一带停课。"},
      // named only in a short form while a name of the same kind word took its place
      {U"苏州新能源汽车增长快，苏州市有1100多家企业。", U"杭州市有1100多家企业，苏州新能源汽车增长快。"},
      // a mention no context marks, shaped like a person of the source
      {U"负责人周敏说，系统很好用。按周敏的说法，年底推广。", U"负责人周敏说，系统很好用。按周炜的说法，年底推广。"},
      // a certain name dropped without a trace
      {U"带队的退休教师吴桂芳今年66岁。", U"带队的是一位66岁的退休教师。"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_fault(c.source, c.result), "names") << to_utf8(c.result);
}

TEST_F(GuardNames, SameNamesPass) {
  const struct {
    u32 source, result;
  } cases[] = {
      {U"记者张伟说，今年的订单增长了两成。", U"今年的订单增长了两成，记者张伟说。"},
      // a contained short form: the province may go, the city may lose its kind word
      {U"记者从江苏省苏州市获悉。", U"记者从苏州获悉。"},
      {U"广东省湛江市东南方向。", U"广东湛江东南方向。"},
      // usual aliases
      {U"北京大学的研究团队发布了报告。", U"北大的研究团队发布了报告。"},
      {U"清华大学的研究团队发布了报告。", U"清华的研究团队发布了报告。"},
      // the second mention becomes a pronoun
      {U"杨丽华介绍，流感来得早。杨丽华提醒，要按时吃药。", U"杨丽华介绍，流感来得早，她还提醒要按时吃药。"},
      // rephrased common words, some of which the dictionary tags as names
      {U"城市的东西越来越贵。", U"都市里的物品越来越贵。"},
      {U"台风过后，全市恢复供电。", U"风暴过去后，全市恢复了供电。"},
      {U"", U"随便写点什么。"},
      {U"没有任何名字的一句话。", U""},
  };
  for (const auto& c : cases) EXPECT_EQ(name_fault(c.source, c.result), "") << to_utf8(c.result);
}

TEST_F(GuardNames, RepairPutsTheSourceNameBackOverTheWrongOne) {
  EXPECT_EQ(repair_names(U"这批无人机将在深圳组装。", U"这批无人机将在广州组装。"), U"这批无人机将在深圳组装。");
  EXPECT_EQ(repair_names(U"记者张伟说，张伟认为订单会增长。", U"记者张炜说，张炜认为订单会增长。"),
            U"记者张伟说，张伟认为订单会增长。");
  // A name that is gone has no place to go back to; nothing wrong, nothing to repair.
  EXPECT_EQ(repair_names(U"带队的退休教师吴桂芳今年66岁。", U"带队的是一位66岁的退休教师。"), U"带队的是一位66岁的退休教师。");
  EXPECT_EQ(repair_names(U"山东的小麦已经收完。", U"山东的小麦已经收完。"), U"山东的小麦已经收完。");
  // Over the changed-fact corpus: where a repair is made, it leaves the paragraph without a
  // name fault, and it is the good rewrite itself whenever only the name was changed back.
  size_t repaired = 0, cases = 0;
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    if (c.kind != "names") continue;
    ++cases;
    const u32 s = from_utf8(c.source), b = from_utf8(c.bad);
    const u32 fixed = repair_names(s, b);
    if (fixed == b) continue;
    ++repaired;
    EXPECT_EQ(name_fault(s, fixed), "") << to_utf8(fixed);
    if (!c.good.empty()) {
      EXPECT_EQ(to_utf8(fixed), c.good) << c.fact;
    }
  }
  std::cout << "name changes repaired in place: " << repaired << " of " << cases << "\n";
}

TEST_F(GuardNames, TheGuardReplacesAParagraphWithAChangedName) {
  const u32 src = U"海淀区新开了两所学校。\n\n学校共有1200个学位。";
  const GuardResult g = guard_facts(src, U"丰台区新开了两所学校。\n\n学校一共有1200个学位。");
  ASSERT_EQ(g.paragraphs.size(), 2u);
  EXPECT_EQ(g.paragraphs[0].reason, "names");
  EXPECT_EQ(g.paragraphs[1].reason, "");
  EXPECT_EQ(guard_reason_text("names"), "名称与原文不符");
  // The district's name put back over the wrong one: the rewrite stays, repaired.
  EXPECT_EQ(g.paragraphs[0].source, "repaired");
  EXPECT_EQ(paragraph_list(g.text)[0], U"海淀区新开了两所学校。");
  EXPECT_EQ(guard_facts(src, src).replacements.size(), 0u);
}

// Over the corpora: no good rewrite fails on its names, and the rewrites whose one changed
// fact is a name fail at least 95 times in 100 (each miss is printed).
TEST_F(GuardNames, Corpora) {
  size_t good = 0;
  for (const auto& a : testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      ++good;
      EXPECT_EQ(name_fault(from_utf8(p.source), from_utf8(p.good)), "") << a.name << ": " << p.good;
    }
  size_t cases = 0, caught = 0;
  for (const auto& c : testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    if (c.kind != "names") continue;
    ++cases;
    if (!name_fault(from_utf8(c.source), from_utf8(c.bad)).empty())
      ++caught;
    else
      std::cout << "name change not caught (" << c.fact << "): " << c.bad << "\n";
    if (!c.good.empty()) {
      EXPECT_EQ(name_fault(from_utf8(c.source), from_utf8(c.good)), "") << c.good;
    }
  }
  EXPECT_GE(caught * 100, cases * 95) << caught << " of " << cases << " name changes caught";
  std::cout << "name changes caught: " << caught << " of " << cases << "\n";
  if (good == 0 && cases == 0) GTEST_SKIP() << "no rewrite corpora";
}

}  // namespace
}  // namespace zerafin::checks
