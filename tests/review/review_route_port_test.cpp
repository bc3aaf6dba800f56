// POST /api/review on the real service, with the fake chat-completions server.
#include "checks/fact_guard.h"
#include "cleanup/cleanup.h"
#include "e2e/service_fixture.h"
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
  r = review(json{{"content", src}, {"deai", cat({"说白了，", D1, "\n\n种果子的人当晚就在林子里生起篝火,靠烟来替果树挡寒。"})}});
  EXPECT_EQ(result_of(r), cat({D1, "\n\n", D2}));
  EXPECT_TRUE(service_.wait_for_output("[review] 收到 claude_key: (空) len= 0", 5)) << service_.output();
  // A paragraph that still copies its source is rewritten again; without a GPU engine that
  // is the model-free local rewrite.
  r = review(json{{"content", S1}, {"deai", S1}});
  EXPECT_EQ(result_of(r), to_utf8(cleanup::_light_postprocess(from_utf8(S1), from_utf8(S1))));
  EXPECT_NE(result_of(r), S1);

  // With a key: one review per paragraph pair (single line breaks count as paragraph
  // breaks); the empty review keeps its draft paragraph.
  zerafin::testing::TempDir cloud_dir{"zerafin-review-cloud"};
  testhelp::FakeCloud cloud;
  ASSERT_TRUE(cloud.start(cloud_dir, json::array({{{"content", R1}}, {{"content", ""}}, {{"content", R3}},
                                                  {{"content", "整篇审校的结果。\n\n第二段审校结果。"}}})))
      << cloud.output();
  ASSERT_TRUE(zerafin::testing::write_all(prog_ + "/claude_config.json",
                                          json{{"claude_key", "sk-route-key"}, {"claude_url", cloud.url()}}.dump(), 0600));
  const std::string src3 = cat({src, "\n\n", S3});
  r = review(json{{"content", src3}, {"deai", cat({D1, "\n", D2, "\n", D3})}});
  EXPECT_EQ(result_of(r), cat({R1, "\n\n", D2, "\n\n", R3}));
  EXPECT_EQ(cloud.requests().size(), 3u);

  // Three source paragraphs and a two-paragraph draft: one whole-article review. The
  // request's own key is used and only its length is logged.
  r = review(json{{"content", src3}, {"deai", cat({D1, "\n", D2})}, {"claude_key", " sk-request "}});
  // The review's two placeholder paragraphs cannot stand for the three source paragraphs: the
  // fact guard puts the local rewrites of the source in their place.
  EXPECT_EQ(result_of(r), to_utf8(checks::guard_facts(from_utf8(src3), U"整篇审校的结果。\n\n第二段审校结果。").text));
  EXPECT_EQ(paragraph_list(from_utf8(result_of(r))).size(), 3u);
  auto reqs = cloud.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_NE(reqs[3].dump().find("Bearer sk-request"), std::string::npos);
  EXPECT_TRUE(service_.wait_for_output("[review] 收到 claude_key: ... len= 10", 5)) << service_.output();
  EXPECT_EQ(service_.output().find("sk-request"), std::string::npos);
  EXPECT_EQ(service_.output().find("sk-route-key"), std::string::npos);
}

}  // namespace
}  // namespace zerafin::review
