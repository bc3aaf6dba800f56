// POST /api/rewrite in whole-article mode: the real service over HTTP, with the fake
// inference server (and the fake cloud review) on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "e2e/service_fixture.h"
#include "support/support.h"

namespace zerafin {
namespace {

using e2e::article;
using e2e::kService;
using e2e::result_of;

// The service, in whole-article mode unless a test asks for paragraph mode, with the fake
// inference server adopted on 5002 when a test starts it.
class RewritePort : public e2e::ServiceFixture {
 protected:
  testing::HttpReply rewrite(const std::string& body) {
    return testing::http_call("POST", kService + "/api/rewrite", body, {{"Content-Type", "application/json"}}, 120);
  }

  static std::string body_for(const std::string& content, int level = 3, bool skip_review = true) {
    json b = json::object();
    b["content"] = content;
    b["level"] = level;
    b["skip_review"] = skip_review;
    return b.dump();
  }
};

void expect_numbers_kept(const std::string& result) {
  for (const char* n : {"2023", "1200", "350", "4.5", "80", "12%", "3000"}) {
    EXPECT_NE(result.find(n), std::string::npos) << "number " << n << " lost in: " << result;
  }
}

TEST_F(RewritePort, ReversedParagraphsComeBackInSourceOrderWithEveryNumber) {
  start_fake(json{{"transform", "reverse_paragraphs"}});
  start_service(false);
  auto r = rewrite(body_for(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ((*v)["success"], true) << r.body;
  const std::string result = result_of(r);
  expect_numbers_kept(result);

  const std::vector<u32> blocks = block_list(from_utf8(result));
  ASSERT_EQ(blocks.size(), 3u) << result;
  EXPECT_NE(to_utf8(blocks[0]).find("2023"), std::string::npos) << result;
  EXPECT_NE(to_utf8(blocks[1]).find("4.5"), std::string::npos) << result;
  EXPECT_NE(to_utf8(blocks[2]).find("3000"), std::string::npos) << result;

  // The whole-article request comes first: the user part is the article itself.
  auto ps = prompts();
  ASSERT_FALSE(ps.empty());
  EXPECT_NE(ps[0].find("<|im_start|>user\n" + article() + "<|im_end|>"), std::string::npos) << ps[0];
  EXPECT_NE(ps[0].find("【段落铁律】原文共3段。"), std::string::npos);
}

TEST_F(RewritePort, DroppedParagraphIsRegeneratedSingly) {
  start_fake(json{{"transform", "drop_paragraph:1"}});
  start_service(false);
  auto r = rewrite(body_for(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  const std::string result = result_of(r);
  expect_numbers_kept(result);
  EXPECT_EQ(block_list(from_utf8(result)).size(), 3u) << result;

  // After the whole-article request, one request rewrote the lost paragraph on its own.
  const std::string lost = "厂长说，新生产线投入了4.5亿元";
  auto ps = prompts();
  ASSERT_GE(ps.size(), 2u);
  bool single = false;
  for (size_t i = 1; i < ps.size(); ++i) {
    const auto user = ps[i].find("<|im_start|>user\n");
    if (user == std::string::npos) continue;
    const std::string part = ps[i].substr(user);
    if (part.find(lost) != std::string::npos && part.find("2023年") == std::string::npos) single = true;
  }
  EXPECT_TRUE(single) << "no single-paragraph request for the dropped paragraph";
}

TEST_F(RewritePort, CopiedSourceIsVariedLocally) {
  start_fake(json{{"transform", "echo"}});
  start_service(false);
  auto r = rewrite(body_for(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  const std::string result = result_of(r);
  EXPECT_NE(result, article());
  EXPECT_FALSE(strip(from_utf8(result)).empty());
  expect_numbers_kept(result);
  // The verbatim repair asked the model for single paragraphs after the forced rounds.
  EXPECT_GE(prompts().size(), 2u);
}

TEST_F(RewritePort, NoEngineAnywhereStillAnswersWithALocalVariation) {
  start_service(false);
  auto r = rewrite(body_for(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ((*v)["success"], true) << r.body;
  const std::string result = result_of(r);
  EXPECT_FALSE(strip(from_utf8(result)).empty());
  EXPECT_NE(result, "说白了，。");
  EXPECT_EQ(result.find("说白了，。"), std::string::npos) << result;
  expect_numbers_kept(result);
}

// The cloud review runs once with the configured key and its text is used; with
// skip_review no review request is sent.
TEST_F(RewritePort, ConfiguredReviewIsUsedAndSkipReviewSendsNone) {
  const std::string reviewed =
      "那年是2023年，厂里一共产出1200吨货，跟前一年相比多了百分之十五，厂里的工人也涨到350人。\n\n"
      "照厂长的说法，那条新线花掉4.5亿元，一天吃进80吨料，电费水费反倒省下12%。\n\n"
      "年底前后，厂里在城东又谈下一处3000平方米的库房，打算来年把单子再往上翻一倍。";
  start_cloud(reviewed);
  start_fake(json{{"transform", "echo"}});
  start_service(false);

  auto skipped = rewrite(body_for(article(), 3, /*skip_review=*/true));
  ASSERT_EQ(skipped.status, 200);
  EXPECT_EQ(cloud_requests(), 0u) << "skip_review still sent a review";

  auto r = rewrite(body_for(article(), 3, /*skip_review=*/false));
  ASSERT_EQ(r.status, 200) << r.error;
  const std::string result = result_of(r);
  EXPECT_EQ(cloud_requests(), 1u) << "expected one review request";
  EXPECT_NE(result.find("照厂长的说法"), std::string::npos) << result;
  EXPECT_NE(result.find("库房"), std::string::npos) << result;
  expect_numbers_kept(result);
  // The key went to the review line and nowhere into the service's console.
  EXPECT_NE(testing::read_all(cloud_record_).find("Bearer sk-e2e-review-key"), std::string::npos);
  EXPECT_EQ(service_.output().find("sk-e2e-review-key"), std::string::npos);
}

TEST_F(RewritePort, BadRequestsGetTheirRepliesAndTheServiceKeepsServing) {
  start_fake(json{{"transform", "echo"}});
  start_service(false);
  const std::string empty_reply = "{\"error\":\"\\u5185\\u5bb9\\u4e3a\\u7a7a\",\"success\":false}\n";
  struct Case {
    std::string body;
    std::string content_type;
    int status;
    std::string exact;   // exact reply body when not empty
    bool success_false;  // an error reply
  } cases[] = {
      {R"({"content": ""})", "application/json", 200, empty_reply, true},
      {"{\"content\": \"   \\u3000\"}", "application/json", 200, empty_reply, true},
      {R"({})", "application/json", 200, empty_reply, true},
      {"not json at all", "application/json", 200, empty_reply, true},
      {R"({"content": "正文"})", "text/plain", 200, empty_reply, true},
      {R"({"content": 12})", "application/json", 500, "", false},
      {R"([1])", "application/json", 500, "", false},
      {R"({"content": "正文。", "level": "abc"})", "application/json", 200, "", true},
  };
  for (const Case& c : cases) {
    auto r = testing::http_call("POST", kService + "/api/rewrite", c.body, {{"Content-Type", c.content_type}}, 60);
    EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.body;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << c.body;
    if (!c.exact.empty()) {
      EXPECT_EQ(r.body, c.exact) << c.body;
    }
    if (c.success_false) {
      auto v = parse_json(r.body);
      ASSERT_TRUE(v && v->is_object()) << c.body << " -> " << r.body;
      EXPECT_EQ((*v)["success"], false) << c.body;
      EXPECT_TRUE((*v)["error"].is_string() && !(*v)["error"].get<std::string>().empty()) << c.body;
    }
  }
  // Levels that convert: "7" clamps to 5, 2.9 truncates to 2, null means 3; all succeed.
  for (const char* level : {"\"7\"", "2.9", "null"}) {
    auto r =
        rewrite(std::string("{\"content\": \"今天下了一场大雨，街上的人很少。\", \"skip_review\": true, \"level\": ") +
                level + "}");
    auto v = parse_json(r.body);
    ASSERT_TRUE(v && v->is_object()) << level << " -> " << r.body;
    EXPECT_EQ((*v)["success"], true) << level << " -> " << r.body;
  }
  // Still serving.
  auto st = testing::http_call("GET", kService + "/api/status");
  EXPECT_EQ(st.status, 200);
}

// A two-megabyte article is above the body limit (413); a body just under the limit is read
// and its article refused as too long. The service keeps running either way.
TEST_F(RewritePort, LargeArticlesAreRefusedWithoutACrash) {
  start_fake(json{{"transform", "echo"}});
  start_service(false);
  const std::string para = "这是一段用来测试的长文字，里面有数字2024和百分比35%，还有一些普通的叙述内容。";
  auto article_of = [&](size_t bytes) {
    std::string big;
    for (int i = 1; big.size() < bytes; ++i) big += para + (i % 400 == 0 ? "\n\n" : "");
    return big;
  };
  auto r = rewrite(body_for(article_of(2 * 1024 * 1024)));
  EXPECT_EQ(r.status, 413) << r.error;
  r = rewrite(body_for(article_of(1000 * 1000)));
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object());
  EXPECT_EQ((*v)["success"], false);
  EXPECT_EQ((*v)["error"].get<std::string>().rfind("文章过长", 0), 0u) << r.body.substr(0, 300);
  EXPECT_TRUE(service_.is_running());
}

TEST_F(RewritePort, ParagraphModeTakesTheParagraphRoad) {
  // One scripted rewrite per paragraph (the paragraph prompt carries rules beside the text).
  start_fake(e2e::paragraph_replies());
  start_service(true);
  auto r = rewrite(body_for(article()));
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ((*v)["success"], true) << r.body;
  ASSERT_TRUE(v->contains("segments") && (*v)["segments"].is_array()) << r.body;
  const std::vector<u32> paras = block_list(from_utf8(article()));
  ASSERT_EQ((*v)["segments"].size(), paras.size()) << r.body;
  for (size_t i = 0; i < paras.size(); ++i) EXPECT_EQ((*v)["segments"][i]["orig"], to_utf8(paras[i]));
  const std::string result = result_of(r);
  EXPECT_FALSE(strip(from_utf8(result)).empty());
  expect_numbers_kept(result);
}

}  // namespace
}  // namespace zerafin
