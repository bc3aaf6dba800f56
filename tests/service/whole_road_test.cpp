// The whole-article road's second question: a paragraph the fact guard would replace is asked
// of the model once more, with the forced single-paragraph prompt, unless the engine has
// already failed the request. The model is a scripted stand-in on the test's thread.
#include <gtest/gtest.h>

#include <string>

#include "pipeline/stub_generator.h"
#include "service/rewrite_roads.h"
#include "service/run_status.h"

namespace svc = zerafin::service;
using zerafin::u32;

namespace {

const u32 kSource =
    U"2023年，这家工厂的年产量达到了1200吨，比上一年多出百分之十五，工人也增加到了350人。\n\n"
    U"厂长说，新生产线投入了4.5亿元，每天能加工80吨原料，能耗却下降了12%。\n\n"
    U"到了年底，他们又在城东租下了3000平方米的仓库，准备明年把订单再翻一番。";
// The middle paragraph invents a number.
const u32 kWhole =
    U"放在2023年来看，厂里一共出货1200吨，和前一年比涨了百分之十五，手底下的工人也多到350人。\n\n"
    U"按厂长的讲法，为那条新线砸进去4.5亿元，一天吃得下80吨料，用电用水反倒省了12%，还多招了200名工人。\n\n"
    U"快到年底时，厂里又去城东谈下一处3000平方米的库房，想着来年让订单量翻个倍。";
const u32 kMiddle = U"按厂长的讲法，为那条新线砸进去4.5亿元，一天吃得下80吨料，用电用水反倒省了12%。";

TEST(WholeArticleRoad, AsksOnceMoreUnlessTheEngineFailed) {
  for (const bool engine_failed : {false, true}) {
    zerafin::pipeline::testing::StubModel model([](const u32& user) {
      if (zerafin::contains(user, U"\n\n")) return kWhole;
      return zerafin::contains(user, U"新生产线") ? kMiddle : user;
    });
    svc::RunRecords records;
    if (engine_failed) records.tally->failed = 1;
    const svc::RecordScope scope(records);
    const zerafin::guard::GuardResult g = svc::rewrite_whole_article(kSource, 3, /*skip_review=*/true, {});
    ASSERT_EQ(g.paragraphs.size(), 3u);
    const auto& middle = g.paragraphs[1];
    EXPECT_EQ(middle.reason, "invented") << engine_failed;
    if (engine_failed) {
      EXPECT_EQ(model.requests.size(), 1u);
      EXPECT_EQ(middle.source, "local");
      EXPECT_FALSE(middle.reasked);
    } else {
      ASSERT_EQ(model.requests.size(), 2u);
      // The forced single-paragraph prompt of that paragraph alone.
      EXPECT_EQ(zerafin::pipeline::testing::user_part(model.requests[1].prompt),
                U"厂长说，新生产线投入了4.5亿元，每天能加工80吨原料，能耗却下降了12%。");
      EXPECT_EQ(middle.source, "model");
      EXPECT_TRUE(middle.reasked);
      EXPECT_TRUE(zerafin::contains(g.text, U"为那条新线砸进去4.5亿元")) << zerafin::to_utf8(g.text);
      EXPECT_FALSE(zerafin::contains(g.text, U"200名"));
    }
  }
}

}  // namespace
