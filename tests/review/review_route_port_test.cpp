// POST /api/review on the real service, with the fake chat-completions server.
#include "guard/fact_guard.h"
#include "cleanup/cleanup.h"
#include "e2e/service_fixture.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "review_fixture.h"

namespace zerafin::review {
namespace {

using e2e::kService;
using e2e::result_of;

// The pieces joined (keeps long chains of string additions out of the tests).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// The service in whole-article mode, without an inference server.
class ReviewRoutePort : public e2e::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    if (HasFatalFailure()) return;
    start_service(/*paragraph_mode=*/false);
  }

  zerafin::testing::HttpReply review(const json& body) {
    return zerafin::testing::http_call("POST", kService + "/api/review", body.dump(),
                                       {{"Content-Type", "application/json"}}, 60);
  }
};

const char* S1 = "今年春天，村里的果园迎来了一场罕见的倒春寒，很多果树刚开的花都被冻坏了。";
const char* S2 = "果农们连夜在园子里点起火堆，想用烟雾给果树保温。";
const char* S3 = "等到天气回暖，大家才发现损失比预想的要小得多。";
const char* D1 = "开春那阵子，村子果园碰上了少见的倒春寒，不少树上才开的花全给冻伤了。";
const char* D2 = "种果子的人当晚就在林子里生起篝火，靠烟来替果树挡寒。";
const char* D3 = "后来气温慢慢升上来，众人一看，亏的远没有原先担心的那么多。";
const char* R1 = "那年开春，村子果园撞上一回少见的倒春寒，好些树才冒出的花苞全冻坏了。";
const char* R3 = "天暖和以后，众人盘点了一下，发现亏损远比原先估计的轻。";

TEST_F(ReviewRoutePort, ReviewsParagraphsOrTheWholeArticleAndRepairsTheResult) {
  // Blank content: the error reply, in the reply encoding.
  auto r = review(json{{"content", " \u3000 "}, {"deai", "稿子"}});
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, "{\"error\":\"\\u7f3a\\u5c11\\u5185\\u5bb9\",\"success\":false}\n");

  // No key anywhere: no review, but the draft still passes the local repairs (ASCII comma,
  // a leader word the source does not open with).
  const std::string src = cat({S1, "\n", S2});
  r = review(json{{"content", src},
                  {"deai", cat({"说白了，", D1, "\n\n种果子的人当晚就在林子里生起篝火,靠烟来替果树挡寒。"})}});
  EXPECT_EQ(result_of(r), cat({D1, "\n\n", D2}));
  EXPECT_TRUE(service_.wait_for_output("[review] 收到 claude_key: (空) len= 0", 5)) << service_.output();

  // With a key: one review per paragraph pair (single line breaks count as paragraph
  // breaks); the empty review keeps its draft paragraph.
  zerafin::testing::TempDir cloud_dir{"zerafin-review-cloud"};
  testhelp::FakeCloud cloud;
  ASSERT_TRUE(cloud.start(
      cloud_dir,
      json::array({{{"content", R1}}, {{"content", ""}}, {{"content", R3}}, {{"content", cat({R1, "\n\n", D2})}}})))
      << cloud.output();
  ASSERT_TRUE(zerafin::testing::write_all(
      prog_ + "/claude_config.json", json{{"claude_key", "sk-route-key"}, {"claude_url", cloud.url()}}.dump(), 0600));
  const std::string src3 = cat({src, "\n\n", S3});
  r = review(json{{"content", src3}, {"deai", cat({D1, "\n", D2, "\n", D3})}});
  EXPECT_EQ(result_of(r), cat({R1, "\n\n", D2, "\n\n", R3}));
  EXPECT_EQ(cloud.requests().size(), 3u);

  // Three source paragraphs and a two-paragraph draft: one whole-article review. The
  // request's own key is used and only its length is logged.
  r = review(json{{"content", src3}, {"deai", cat({D1, "\n", D2})}, {"claude_key", " sk-request "}});
  // The whole-article review gives two paragraphs for three: the fact guard puts the local
  // rewrite of the third source paragraph in its place.
  EXPECT_EQ(result_of(r), to_utf8(guard::guard_facts(from_utf8(src3), from_utf8(cat({R1, "\n\n", D2}))).text));
  EXPECT_EQ(paragraph_list(from_utf8(result_of(r))).size(), 3u);
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_NE(reqs[3].dump().find("Bearer sk-request"), std::string::npos);
  EXPECT_TRUE(service_.wait_for_output("[review] 收到 claude_key: ... len= 10", 5)) << service_.output();
  EXPECT_EQ(service_.output().find("sk-request"), std::string::npos);
  EXPECT_EQ(service_.output().find("sk-route-key"), std::string::npos);
}

// The review's numbers are re-locked against each source paragraph before the output number
// policy writes them: a review that turned 1.2万亿元 into 12万亿元 and 850亿元 into 580亿元 is
// answered with the source's numbers (850亿元 in the policy's form, 八百五十亿元, as the draft
// itself would be), reviewing paragraph by paragraph and as a whole.
TEST_F(ReviewRoutePort, NumbersTheReviewChangedComeBackFromTheSource) {
  const std::string src = "上海证券交易所周三公布数据显示，全市场成交额达到1.2万亿元，较前一日增加850亿元。";
  const std::string draft = "周三上交所披露的数据表明，当天全市场成交总额为1.2万亿元，比前一天多出850亿元。";
  const std::string wrong = "据上交所周三披露，当天全市场成交总额为12万亿元，比前一天多出580亿元。";
  const std::string src2 = "市场人士认为，成交放量说明资金入场意愿增强。";
  const std::string draft2 = "有业内人士指出，成交量放大意味着资金更愿意入场。";
  zerafin::testing::TempDir cloud_dir{"zerafin-review-cloud"};
  testhelp::FakeCloud cloud;
  ASSERT_TRUE(cloud.start(cloud_dir, json::array({{{"content", wrong}}, {{"content", wrong + "\n\n" + draft2}}})))
      << cloud.output();
  ASSERT_TRUE(zerafin::testing::write_all(
      prog_ + "/claude_config.json", json{{"claude_key", "sk-route-key"}, {"claude_url", cloud.url()}}.dump(), 0600));
  struct Case {
    std::string content, deai;
  } cases[] = {
      {src, draft},                         // one review per paragraph
      {src + "\n" + src2, draft + draft2},  // two source paragraphs, one draft paragraph: one review
  };
  for (const auto& c : cases) {
    auto r = review(json{{"content", c.content}, {"deai", c.deai}});
    const std::string out = result_of(r);
    EXPECT_NE(out.find("1.2万亿元"), std::string::npos) << out;
    EXPECT_NE(out.find(to_utf8(numbers::mix_cn_numbers(U"850亿元"))), std::string::npos) << out;
    EXPECT_EQ(out.find("十二万亿"), std::string::npos) << out;
    EXPECT_EQ(out.find("五百八十"), std::string::npos) << out;
  }
  EXPECT_EQ(cloud.requests().size(), 2u);
}

// Paragraphs that still copy their source are regenerated; on a machine without a GPU that
// is the local rewrite, which opens an unchanged text with "说白了，". No paragraph of the
// answer opens with a leader word its source does not open with.
TEST_F(ReviewRoutePort, NoParagraphOpensWithALeaderItsSourceLacks) {
  const std::string leader_src = "说到底，这场雨来得正是时候，地里的庄稼总算喝饱了水。";
  const std::string src = cat({S1, "\n\n", S2, "\n\n", leader_src});
  zerafin::testing::TempDir cloud_dir{"zerafin-review-cloud"};
  testhelp::FakeCloud cloud;
  // The review pulls every paragraph back to the draft, which copies the source.
  ASSERT_TRUE(cloud.start(cloud_dir, json::array({{{"from_draft", json::array()}}}))) << cloud.output();
  ASSERT_TRUE(zerafin::testing::write_all(
      prog_ + "/claude_config.json", json{{"claude_key", "sk-route-key"}, {"claude_url", cloud.url()}}.dump(), 0600));
  for (bool with_review : {true, false}) {
    SCOPED_TRACE(with_review);
    if (!with_review) std::remove((prog_ + "/claude_config.json").c_str());
    auto r = review(json{{"content", src}, {"deai", src}});
    const std::vector<u32> out = pipeline::split_paragraphs(from_utf8(result_of(r)));
    const std::vector<u32> in = pipeline::split_paragraphs(from_utf8(src));
    ASSERT_EQ(out.size(), in.size()) << result_of(r);
    for (size_t i = 0; i < in.size(); ++i) {
      for (const u32& leader : {u32(U"说白了"), u32(U"说到底"), u32(U"其实"), u32(U"总而言之")})
        EXPECT_TRUE(!startswith(out[i], leader) || startswith(in[i], leader)) << to_utf8(out[i]);
    }
    EXPECT_TRUE(startswith(out[2], U"说到底")) << to_utf8(out[2]);
  }
  EXPECT_EQ(cloud.requests().size(), 3u);
}

// A review line holding a key-shaped text (pasted into the wrong field) never reaches the
// service's log, nor does the request's key.
TEST_F(ReviewRoutePort, AKeyShapedLineNeverReachesTheLog) {
  const std::string pasted = "sk-ant-api03-QwErTyUiOpAsDfGhJkLzXcVbNm9876543210";
  auto r = review(json{{"content", S1}, {"deai", D1}, {"claude_key", "sk-own-0123456789"}, {"claude_url", pasted}});
  EXPECT_EQ(result_of(r), D1);
  ASSERT_TRUE(service_.wait_for_output("(无法解析的线路地址)", 5)) << service_.output();
  EXPECT_EQ(service_.output().find("QwErTyUi"), std::string::npos) << service_.output();
  EXPECT_EQ(service_.output().find("sk-own"), std::string::npos) << service_.output();
}

}  // namespace
}  // namespace zerafin::review
