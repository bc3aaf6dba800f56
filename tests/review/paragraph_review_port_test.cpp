// The paragraph review inside POST /api/rewrite (paragraph mode) on the real service, with
// the fake inference server, the fake cloud review and the fake review-learning server.
#include <chrono>

#include "e2e/service_fixture.h"
#include "review_fixture.h"

namespace zerafin::review {
namespace {

using e2e::kService;
using e2e::result_of;
using zerafin::testing::path_exists;
using zerafin::testing::read_all;

class ParagraphReviewPort : public e2e::ServiceFixture {
 protected:
  // The fake cloud with `script`, and settings that point the service at it.
  void start_review(const json& script) {
    ASSERT_TRUE(cloud_.start(root_, script)) << cloud_.output();
    ASSERT_TRUE(zerafin::testing::write_all(
        prog_ + "/claude_config.json", json{{"claude_key", "sk-paragraph-key"}, {"claude_url", cloud_.url()}}.dump(),
        0600));
  }
  zerafin::testing::HttpReply rewrite(const std::string& content) {
    return zerafin::testing::http_call("POST", kService + "/api/rewrite",
                                       json{{"content", content}, {"level", 3}, {"skip_review", false}}.dump(),
                                       {{"Content-Type", "application/json"}}, 120);
  }
  testhelp::FakeCloud cloud_;
};

// A review that answers the draft unchanged teaches nothing, even when the copy repairs
// that follow it reword the draft: a draft that still copies its source gets a leader word
// from the local rewrite, which in a sentence naming an office (销售部) read as a damaged
// proper name.
TEST_F(ParagraphReviewPort, NoLessonWhenTheReviewReturnsTheDraft) {
  const std::string src = "这家工厂今年的订单非常多，销售部的同事每天都要加班到很晚才能回家休息。";
  const std::string copy = "这家工厂今年的订单非常多，销售部的同事每天都得加班到很晚才能回家休息。";
  start_review(json::array({{{"from_draft", json::array()}}}));
  start_fake(json{{"replies", json::array({json{{"match", "订单"}, {"reply", copy}}})}});
  start_service(/*paragraph_mode=*/true);
  for (int i = 0; i < 2; ++i) {
    auto r = rewrite(src);
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_NE(result_of(r).find("订单"), std::string::npos) << r.body;
  }
  EXPECT_EQ(cloud_.requests().size(), 2u);

  EXPECT_FALSE(path_exists(prog_ + "/zerafin_errors.json")) << read_all(prog_ + "/zerafin_errors.json");
}

// A review-learning server that never answers costs a request at most one of its time-outs
// (8 s): the rules fetch, once; for a minute after it fails nobody asks again, and the lesson
// upload runs beside the reviews, one at a time.
TEST_F(ParagraphReviewPort, AHangingLearningServerCostsARequestOneTimeoutAtMost) {
  using Clock = std::chrono::steady_clock;
  zerafin::testing::TempDir learning_dir{"zerafin-learning"};
  testhelp::FakeLearning learning;
  ASSERT_TRUE(learning.start(learning_dir, "ok", R"({"rules": [{"rule": "规则"}]})", 60000));
  // Four unsynced lessons: the first lesson a review adds starts an upload.
  ASSERT_TRUE(
      zerafin::testing::write_all(prog_ + "/zerafin_errors.json", dump_indented(testhelp::unsynced_store(4)), 0600));
  // Every review corrects a meaning (a negation appears): one lesson per paragraph.
  start_review(json::array({{{"from_draft", json::array({json::array({"，", "，并非偶然地"})})}}}));
  start_fake(e2e::paragraph_replies());
  start_service(/*paragraph_mode=*/true);

  double took[3];
  for (double& t : took) {
    const auto t0 = Clock::now();
    auto r = rewrite(e2e::article());
    t = std::chrono::duration<double>(Clock::now() - t0).count();
    ASSERT_EQ(r.status, 200) << r.error;
    ASSERT_EQ(result_of(r).rfind("<no result", 0), std::string::npos) << r.body;
  }
  // The first request waits for one rules fetch (its two review workers side by side); the
  // later ones wait for nothing. Two time-outs would be 16 s.
  EXPECT_LT(took[0], 14.0);
  EXPECT_LT(took[1], 6.0);
  EXPECT_LT(took[2], 6.0);
  EXPECT_EQ(cloud_.requests().size(), 9u);
  size_t uploads = 0;
  for (const auto& q : learning.requests()) uploads += q["method"] == "POST";
  EXPECT_GE(uploads, 1u);
  EXPECT_LE(uploads, 2u);  // one at a time: each waits out its 8 s
  EXPECT_GT(load_store_at(prog_ + "/zerafin_errors.json")["lessons"].size(), 4u);
}

}  // namespace
}  // namespace zerafin::review
