// POST /api/rewrite in paragraph mode (ZERAFIN_FULL_MODEL=0): the real service over HTTP
// with the fake inference server adopted on 5002 and the fake cloud review.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/service_fixture.h"

namespace zerafin::e2e {
namespace {

json request(bool skip_review) {
  json b = json::object();
  b["content"] = article();
  b["level"] = 3;
  b["skip_review"] = skip_review;
  return b;
}

testing::HttpReply rewrite(const json& body) {
  return testing::http_call("POST", kService + "/api/rewrite", body.dump(), {{"Content-Type", "application/json"}},
                            120);
}

class ParagraphRewritePort : public ServiceFixture {
 protected:
  // Completions asked for the first paragraph of the test article.
  size_t first_paragraph_prompts() {
    size_t n = 0;
    for (const auto& q : testing::fake_llama_requests(engine_)) {
      auto b = parse_json(q.body);
      if (b && b->contains("prompt") && (*b)["prompt"].get<std::string>().find("工厂的年产量") != std::string::npos)
        ++n;
    }
    return n;
  }
};

// The reply carries the article and one segment per source paragraph; without a review the
// segments keep their Arabic numerals and no review request is sent.
TEST_F(ParagraphRewritePort, ReplyCarriesTheArticleAndItsSegments) {
  start_cloud("不该用到的审校结果，这里只是占位的一句话。");
  start_fake(paragraph_replies());
  start_service(/*paragraph_mode=*/true);
  auto r = rewrite(request(/*skip_review=*/true));
  ASSERT_EQ(r.status, 200) << r.error;
  // Keys sorted: result, segments (each new then orig), success.
  EXPECT_EQ(r.body.rfind("{\"result\":\"", 0), 0u) << r.body;
  EXPECT_NE(r.body.find("\"segments\":[{\"new\":\""), std::string::npos) << r.body;
  EXPECT_EQ(r.body.substr(r.body.size() - 17), ",\"success\":true}\n") << r.body;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  ASSERT_TRUE((*v)["segments"].is_array());
  ASSERT_EQ((*v)["segments"].size(), 3u) << r.body;
  const char* marks[] = {"工厂一年能产出", "那条新线", "城东又租了"};
  const char* nums[] = {"1200", "4.5", "3000"};
  for (size_t i = 0; i < 3; ++i) {
    const json& s = (*v)["segments"][i];
    EXPECT_EQ(s["orig"], kParas[i]);
    const std::string text = s["new"].get<std::string>();
    EXPECT_NE(text.find(marks[i]), std::string::npos) << text;
    EXPECT_NE(text.find(nums[i]), std::string::npos) << text;
  }
  const std::string result = (*v)["result"].get<std::string>();
  EXPECT_EQ(block_list(from_utf8(result)).size(), 3u) << result;
  for (const char* n : {"2023", "1200", "350", "4.5", "80", "12%", "3000"})
    EXPECT_NE(result.find(n), std::string::npos) << n << " lost in " << result;
  EXPECT_EQ(cloud_requests(), 0u);
}

// With the review on, every segment is reviewed (two at a time) with the configured key.
TEST_F(ParagraphRewritePort, EverySegmentIsReviewed) {
  start_cloud("这一段审校过后的文字，数字2023和1200都留着，4.5与3000也没有丢。");
  start_fake(paragraph_replies());
  start_service(/*paragraph_mode=*/true);
  auto r = rewrite(request(/*skip_review=*/false));
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ((*v)["success"], true) << r.body;
  EXPECT_EQ((*v)["segments"].size(), 3u) << r.body;
  EXPECT_EQ(cloud_requests(), 3u);
  EXPECT_NE(testing::read_all(cloud_record_).find("Bearer sk-e2e-review-key"), std::string::npos);
  EXPECT_EQ(service_.output().find("sk-e2e-review-key"), std::string::npos);
}

// A paragraph whose rewrite is nothing but an echoed rule is emptied by the echo filter and
// leaves the joined article a paragraph short: the paragraph rewrite runs again over all
// paragraphs, twice at most; then the source stands in for the paragraph (no blank segment).
// The paragraph has no numbers, so the retry test has nothing against the echo.
TEST_F(ParagraphRewritePort, MissingParagraphRerunsTheRewriteThenTheSourceStandsIn) {
  const std::string plain = "厂长说，新生产线已经投入使用，原料加工得更快，能耗也明显下降了。";
  json fake = paragraph_replies();
  fake["replies"][1]["reply"] = "改写后每句完整，句号结尾，段落完整输出，数字原样保留。";
  start_fake(fake);
  start_service(/*paragraph_mode=*/true);
  json body = request(/*skip_review=*/true);
  body["content"] = kParas[0] + "\n\n" + plain + "\n\n" + kParas[2];
  auto r = rewrite(body);
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ((*v)["success"], true) << r.body;
  EXPECT_EQ(first_paragraph_prompts(), 3u) << "the first paragraph should be rewritten once per run";
  ASSERT_EQ((*v)["segments"].size(), 3u) << r.body;
  const std::string second = (*v)["segments"][1]["new"].get<std::string>();
  for (const char* w : {"厂长", "新生产线", "能耗"})
    EXPECT_NE(second.find(w), std::string::npos) << w << " lost: " << second;
  EXPECT_EQ(block_list(from_utf8(result_of(r))).size(), 3u) << r.body;
}

// The same echo for a paragraph with numbers loses them all: the retry test rejects every
// answer, and the source's local rewrite stands in at once, without running the paragraph
// rewrite again.
TEST_F(ParagraphRewritePort, AnEchoThatLosesTheNumbersLetsTheSourceStandIn) {
  json fake = paragraph_replies();
  fake["replies"][1]["reply"] = "改写后每句完整，句号结尾，段落完整输出，数字原样保留。";
  start_fake(fake);
  start_service(/*paragraph_mode=*/true);
  auto r = rewrite(request(/*skip_review=*/true));
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ(first_paragraph_prompts(), 1u);
  ASSERT_EQ((*v)["segments"].size(), 3u) << r.body;
  const std::string second = (*v)["segments"][1]["new"].get<std::string>();
  for (const char* n : {"4.5", "80", "12%"}) EXPECT_NE(second.find(n), std::string::npos) << n << " lost: " << second;
  EXPECT_EQ(block_list(from_utf8(result_of(r))).size(), 3u) << r.body;
}

}  // namespace
}  // namespace zerafin::e2e
