// The cloud review call against the fake chat-completions server.
#include <atomic>
#include <thread>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::FakeCloud;
using testhelp::FakeLearning;
using testhelp::ReviewDirTest;
using testhelp::write_rules_cache;

const std::string KEY = "sk-test-key-123";

class ReviewCall : public ReviewDirTest {
 protected:
  // Settings with the key and the given lines; a fresh rules cache keeps the review-learning
  // server out of these tests.
  void configure(const std::string& primary, const std::vector<std::string>& fallbacks = {}) {
    json cfg = {{"claude_key", KEY}, {"claude_url", primary}};
    if (!fallbacks.empty()) cfg["claude_fallback_urls"] = fallbacks;
    ASSERT_TRUE(_claude_cfg_save(cfg));
    write_rules_cache({"规则甲：数字不可改", "规则乙"}, 1);
  }
  void start(const json& script) { ASSERT_TRUE(cloud_.start(dir_, script)) << cloud_.output(); }
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : cloud_.requests()) out.push_back(r["path"].get<std::string>());
    return out;
  }
  void TearDown() override {
    EXPECT_EQ(logs().find(KEY), std::string::npos) << "the key reached a log line";
    ReviewDirTest::TearDown();
  }
  FakeCloud cloud_;
};

TEST_F(ReviewCall, SendsTheExactRequestAndReturnsTheReview) {
  start(json::array({{{"content", "  修正后的稿子。\n"}}}));
  configure(cloud_.url());
  auto out = review_via_claude(U"原文３．５万元。", U"降味稿３．５万元。");
  ASSERT_TRUE(out.has_value()) << logs();
  EXPECT_EQ(to_utf8(*out), "修正后的稿子。");

  auto reqs = cloud_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const json& r = reqs[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/v1/chat/completions");
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
  for (const auto& h : r["headers"]) {
    names.push_back(h[0].get<std::string>());
    values[h[0].get<std::string>()] = h[1].get<std::string>();
  }
  EXPECT_EQ(values["Authorization"], "Bearer " + KEY);
  EXPECT_EQ(values["Content-Type"], "application/json");
  EXPECT_EQ(values["User-Agent"],
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 "
            "Safari/537.36");
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("Authorization"), at("Content-Type"));
  EXPECT_LT(at("Content-Type"), at("User-Agent"));
  EXPECT_EQ(std::count(names.begin(), names.end(), "User-Agent"), 1);

  const u32 snippet =
      U"【云端审核教训·请重点规避以下高频错误（来自所有用户的审核经验）】\n"
      U"- 规则甲：数字不可改\n- 规则乙\n\n";
  const std::string body = r["body"].get<std::string>();
  EXPECT_EQ(body, review_request_body(CLAUDE_MODEL, snippet + REVIEW_BASE_PROMPT,
                                      U"【原文】\n原文３.５万元。\n\n【降味后】\n降味稿３．５万元。"));
  EXPECT_EQ(body.rfind("{\"model\": \"claude-opus-4-5-20251101\", \"messages\": [{\"role\": "
                       "\"system\", \"content\": \"\\u3010\\u4e91",
                       0),
            0u)
      << body.substr(0, 120);
  EXPECT_NE(body.find("\"}, {\"role\": \"user\", \"content\": \"\\u3010\\u539f\\u6587\\u3011\\n"
                      "\\u539f\\u6587\\uff13.\\uff15"),
            std::string::npos);
  EXPECT_NE(body.find("\\u964d\\u5473\\u7a3f\\uff13\\uff0e\\uff15"), std::string::npos);
  const std::string tail = "\"}], \"max_tokens\": 6000, \"temperature\": 0}";
  ASSERT_GT(body.size(), tail.size());
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  for (unsigned char c : body) ASSERT_LT(c, 0x80);

  std::string log = logs();
  EXPECT_NE(log.find("[review] 使用的密钥: ... | url: 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("| model: claude-opus-4-5-20251101 | 线路数: 1"), std::string::npos) << log;
}

TEST_F(ReviewCall, RateLimitMovesToTheNextLineAtOnce) {
  start(json::array({{{"status", 429}}, {{"content", "第二线路的结果。"}}}));
  configure(cloud_.url("/a/v1/chat/completions"), {cloud_.url("/b/v1/chat/completions")});
  auto out = review_via_claude(U"原文。", U"稿子。");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(to_utf8(*out), "第二线路的结果。");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a/v1/chat/completions", "/b/v1/chat/completions"}));
  std::string log = logs();
  EXPECT_NE(log.find("[review] 线路1 429限流，跳过该段审核（保留降味稿）\n"
                     "[review] 线路1 重试耗尽，切换下一条\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("审核失败(重试)"), std::string::npos);
}

TEST_F(ReviewCall, ServerErrorIsTriedThreeTimesThenTheNextLine) {
  start(json::array({{{"status", 500}}, {{"status", 500}}, {{"status", 500}}, {{"content", "好。"}}}));
  configure(cloud_.url("/a"), {cloud_.url("/b")});
  auto out = review_via_claude(U"原文。", U"稿子。");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(to_utf8(*out), "好。");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a", "/a", "/a", "/b"}));
  std::string log = logs();
  EXPECT_NE(log.find("[review] 线路1 审核失败(重试): HTTP 500\n[review] 线路1 重试耗尽，切换下一条"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("审核失败(重试)", log.find("审核失败(重试)") + 1), std::string::npos);
}

TEST_F(ReviewCall, TimeoutIsRetried) {
  start(json::array({{{"delay_ms", 1500}, {"content", "迟到的。"}}, {{"content", "准时的。"}}}));
  configure(cloud_.url());
  auto out = review_via_claude(U"原文。", U"稿子。", 0.4);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(to_utf8(*out), "准时的。");
  EXPECT_EQ(cloud_.requests().size(), 2u);
  EXPECT_NE(logs().find("[review] 线路1 审核失败(重试): "), std::string::npos);
}

TEST_F(ReviewCall, RefusalOrLeakKeepsTheDraftWithoutTryingFurtherLines) {
  struct Case {
    const char* content;
    const char* log;
  };
  const Case cases[] = {
      {"请提供需要审校的原文。", "[review] 审核返回异常/规则说明内容，忽略，保留降AI稿"},
      {"正文很好。\nThere is No Content here.", "[review] 审核返回异常/规则说明内容，忽略，保留降AI稿"},
      {"修正后（第一段）：正文。", "[review] 审核结果仍含英文泄漏/元信息，弃用，保留降AI稿"},
      {"正文。Let me reconsider this.", "[review] 审核结果仍含英文泄漏/元信息，弃用，保留降AI稿"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    FakeCloud cloud;
    ASSERT_TRUE(cloud.start(dir_, json::array({{{"content", c.content}}})));
    configure(cloud.url("/a"), {cloud.url("/b")});
    EXPECT_FALSE(review_via_claude(U"原文。", U"稿子。").has_value());
    EXPECT_EQ(cloud.requests().size(), 1u);
    EXPECT_NE(logs().find(c.log), std::string::npos);
    std::remove(dir_.file("cloud_record.jsonl").c_str());
  }
}

TEST_F(ReviewCall, CleanedReplyIsAcceptedAndEmptyReplyIsEmptyText) {
  start(json::array({{{"content", "LET ME RECHECK the text.\n第一段。\n\n第二段。"}}, {{"content", "  \n "}}}));
  configure(cloud_.url());
  auto out = review_via_claude(U"原文。", U"稿子。");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(to_utf8(*out), "第一段。\n\n第二段。");
  auto empty = review_via_claude(U"原文。", U"稿子。");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// A review answer replaces the draft only when it reads as a review of it: not a refusal,
// not far longer or shorter, not unrelated text. Otherwise the draft stands (no result) and
// one line says why; no further line is tried.
TEST_F(ReviewCall, RefusedOversizedOrUnrelatedAnswersKeepTheDraft) {
  const u32 orig = U"上海证券交易所周三公布数据显示，全市场成交额达到1.2万亿元，较前一日增加850亿元。";
  const u32 draft = U"周三上交所披露的数据表明，当天全市场成交总额为1.2万亿元，比前一天多出850亿元。";
  const std::string fixed = "周三上交所披露的数据表明，当天全市场的成交总额为1.2万亿元，比前一天多了850亿元。";
  std::string huge;
  for (int i = 0; i < 1500; ++i) huge += to_utf8(draft);
  struct Case {
    std::string answer;
    const char* log;  // nullptr: accepted
  } cases[] = {
      {"I'm sorry, but I cannot help with that request.", "[review] 审核结果是拒绝答复，弃用，保留降AI稿"},
      {"Im sorry， but I cannot help with that request。", "[review] 审核结果是拒绝答复，弃用，保留降AI稿"},
      {"抱歉，我无法完成这个请求。", "[review] 审核结果是拒绝答复，弃用，保留降AI稿"},
      {huge, "[review] 审核结果长度异常（63000 字，降味稿 42 字），弃用，保留降AI稿"},
      {"天气。", "[review] 审核结果长度异常（3 字，降味稿 42 字），弃用，保留降AI稿"},
      {"春天的果园里开满了桃花和梨花，蜜蜂在花丛中忙个不停，孩子们在树下追逐嬉戏。",
       "[review] 审核结果与降味稿和原文都不相近（相似度 "},
      {fixed, nullptr},
      {to_utf8(orig), nullptr},  // pulled back to the source: the repair chain's business
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 60));
    FakeCloud cloud;
    ASSERT_TRUE(cloud.start(dir_, json::array({{{"content", c.answer}}})));
    configure(cloud.url("/a"), {cloud.url("/b")});
    logs();
    captured_.clear();
    auto out = review_via_claude(orig, draft);
    EXPECT_EQ(cloud.requests().size(), 1u);
    if (c.log) {
      EXPECT_FALSE(out.has_value());
      const std::string log = logs();
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
      EXPECT_EQ(log.find(c.answer.substr(0, 12)), std::string::npos) << "the answer reached the log";
    } else {
      ASSERT_TRUE(out.has_value()) << logs();
      EXPECT_EQ(to_utf8(*out), c.answer);
    }
    std::remove(dir_.file("cloud_record.jsonl").c_str());
  }
  // A refusal phrase that the article itself holds is no refusal.
  const u32 apology = U"发布会上，负责人当场表示抱歉，并承诺下周公布新的赔偿方案，具体金额为每户2000元。";
  EXPECT_FALSE(unusable_review_answer(apology, apology,
                                      U"发布会上，负责人当场表示抱歉，并承诺下周公布新的赔偿方案，每户2000元。"));
  EXPECT_TRUE(unusable_review_answer(U"", U"", U"I am unable to assist."));
  EXPECT_FALSE(unusable_review_answer(orig, draft, U""));
}

// A review line that does not parse as a URL (a key pasted into the line field) is logged
// as a placeholder, never as its text; the next line is still tried.
TEST_F(ReviewCall, ALineThatIsNoUrlNeverReachesTheLog) {
  start(json::array({{{"content", "修正后的稿子。"}}}));
  const std::string pasted = "sk-ant-api03-AbCdEfGhIjKlMnOpQrStUvWxYz0123456789";
  for (const std::string& line : {pasted, " " + pasted + "/v1", "ftp//" + pasted, "https:/" + pasted}) {
    SCOPED_TRACE(line);
    configure(line, {cloud_.url()});
    captured_.clear();
    auto out = review_via_claude(U"原文。", U"稿子。");
    ASSERT_TRUE(out.has_value()) << logs();
    const std::string log = logs();
    EXPECT_EQ(log.find("AbCdEfGh"), std::string::npos) << log;
    EXPECT_NE(log.find("[review] 线路1/2 审核失败: "), std::string::npos) << log;
  }
  configure(pasted, {cloud_.url()});
  captured_.clear();
  ASSERT_TRUE(review_via_claude(U"原文。", U"稿子。").has_value());
  const std::string log = logs();
  EXPECT_NE(log.find("| url: (无法解析的线路地址) |"), std::string::npos) << log;
  EXPECT_NE(log.find("[review] 线路1/2 审核失败: (无法解析的线路地址) 地址无效"), std::string::npos) << log;
  // A line named by the request, with its own key, likewise (the configured fallback line
  // then answers).
  captured_.clear();
  EXPECT_TRUE(review_via_claude(U"原文。", U"稿子。", 180, U"own-key", from_utf8(pasted)).has_value());
  EXPECT_NE(logs().find("审核失败: (无法解析的线路地址)"), std::string::npos) << logs();
  EXPECT_EQ(logs().find("AbCdEfGh"), std::string::npos) << logs();
}

TEST_F(ReviewCall, ReplyWithoutChoicesFailsTheLine) {
  start(json::array({{{"body", "{\"id\": 1}"}}, {{"body", "null"}}, {{"content", "第三线路。"}}}));
  configure(cloud_.url("/a"), {cloud_.url("/b"), cloud_.url("/c")});
  auto out = review_via_claude(U"原文。", U"稿子。");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(to_utf8(*out), "第三线路。");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a", "/b", "/c"}));
  std::string log = logs();
  EXPECT_NE(log.find("[review] 线路1/3 审核失败: http://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("[review] 线路2 重试耗尽，切换下一条"), std::string::npos) << log;
}

TEST_F(ReviewCall, RequestLineNeedsTheRequestsOwnKey) {
  start(json::array({{{"content", "结果。"}}}));
  configure(cloud_.url("/configured"));
  // A line chosen by the request never gets the stored key.
  EXPECT_FALSE(review_via_claude(U"原文。", U"稿子。", 180, U"", U"  " + from_utf8(cloud_.url("/chosen"))).has_value());
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_NE(logs().find("跳过智能校对"), std::string::npos);

  // Naming the configured line itself is no choice of its own: the stored key goes there.
  auto same = review_via_claude(U"原文。", U"稿子。", 180, U"", from_utf8(cloud_.url("/configured")));
  ASSERT_TRUE(same.has_value()) << logs();
  ASSERT_EQ(paths(), std::vector<std::string>{"/configured"});
  std::remove(dir_.file("cloud_record.jsonl").c_str());

  // With its own key it is reviewed there, with that key.
  auto out = review_via_claude(U"原文。", U"稿子。", 180, U" own-key ", from_utf8(cloud_.url("/chosen")));
  ASSERT_TRUE(out.has_value());
  auto reqs = cloud_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/chosen");
  bool saw = false;
  for (const auto& h : reqs[0]["headers"])
    if (h[0] == "Authorization") saw = h[1] == "Bearer own-key";
  EXPECT_TRUE(saw);
  EXPECT_EQ(logs().find("own-key"), std::string::npos);
}

TEST_F(ReviewCall, NoKeyAnywhereSendsNothing) {
  start(json::array({{{"content", "结果。"}}}));
  ASSERT_TRUE(_claude_cfg_save(json{{"claude_key", "   "}, {"claude_url", cloud_.url()}}));
  EXPECT_FALSE(review_via_claude(U"原文。", U"稿子。", 180, U"  ").has_value());
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_NE(logs().find("[review] 未配置 Claude 密钥，跳过智能校对"), std::string::npos);
}

TEST_F(ReviewCall, PlainHttpKeyOnlyToLoopback) {
  start(json::array({{{"content", "本机线路。"}}}));
  configure("http://user:pw@relay.example:8080/v1/chat/completions?k=1", {cloud_.url()});
  auto out = review_via_claude(U"原文。", U"稿子。");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(to_utf8(*out), "本机线路。");
  EXPECT_EQ(cloud_.requests().size(), 1u);
  std::string log = logs();
  EXPECT_NE(log.find("[review] 线路1/2 审核失败: http://relay.example:8080 "), std::string::npos) << log;
  EXPECT_NE(log.find("| url: relay.example:8080 |"), std::string::npos) << log;
  EXPECT_EQ(log.find("pw"), std::string::npos);
  EXPECT_EQ(log.find("k=1"), std::string::npos);
}

TEST_F(ReviewCall, DefaultLineFromEnvironment) {
  start(json::array({{{"content", "默认线路。"}}}));
  ASSERT_TRUE(_claude_cfg_save(json{{"claude_key", KEY}}));
  write_rules_cache({"规则"}, 0);
  setenv("ZERAFIN_CLAUDE_URL", cloud_.url("/env").c_str(), 1);
  auto out = review_via_claude(U"原文。", U"稿子。");
  unsetenv("ZERAFIN_CLAUDE_URL");
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(paths(), std::vector<std::string>{"/env"});
}

TEST_F(ReviewCall, RedirectIsNotFollowed) {
  FakeCloud other;
  ASSERT_TRUE(other.start(dir_, json::array({{{"content", "不该到这里。"}}})));
  start(json::array({{{"status", 302}, {"headers", {{"Location", other.url("/elsewhere")}}}}}));
  configure(cloud_.url("/a"));
  EXPECT_FALSE(review_via_claude(U"原文。", U"稿子。").has_value());
  EXPECT_EQ(paths(), (std::vector<std::string>{"/a", "/a", "/a"}));
  EXPECT_NE(logs().find("[review] 线路1 审核失败(重试): HTTP 302"), std::string::npos);
}

TEST_F(ReviewCall, UntrustedCertificateGetsNoRequest) {
  httplib::SSLServer tls(zerafin::testing::fixture_path("review/selfsigned.crt").c_str(),
                         zerafin::testing::fixture_path("review/selfsigned.key").c_str());
  ASSERT_TRUE(tls.is_valid());
  std::atomic<int> seen{0};
  tls.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    ++seen;
    res.set_content(R"({"choices": [{"message": {"content": "x"}}]})", "application/json");
  });
  int port = tls.bind_to_any_port("127.0.0.1");
  std::thread th([&] { tls.listen_after_bind(); });
  configure("https://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions");
  EXPECT_FALSE(review_via_claude(U"原文。", U"稿子。", 5).has_value());
  tls.stop();
  th.join();
  EXPECT_EQ(seen.load(), 0);
  EXPECT_NE(logs().find("[review] 线路1 重试耗尽，切换下一条"), std::string::npos);
}

// ---- on the fixed port 5000 ----

class ReviewCallPort : public ReviewCall {};

TEST_F(ReviewCallPort, ControlCharacterInStoredKeySendsNothingAndFetchesNoRules) {
  start(json::array({{{"content", "结果。"}}}));
  FakeLearning learning;
  ASSERT_TRUE(learning.start(dir_, "ok", R"({"rules": [{"rule": "服务器规则"}]})"));
  ASSERT_TRUE(_claude_cfg_save(json{{"claude_key", "sk-\x01-x"}, {"claude_url", cloud_.url()}}));
  EXPECT_FALSE(review_via_claude(U"原文。", U"稿子。").has_value());
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_TRUE(learning.requests().empty());
  const std::string log = logs();
  const size_t used = log.find("[review] 使用的密钥:");
  const size_t refused = log.find("[review] 密钥含控制字符，跳过智能校对");
  ASSERT_NE(used, std::string::npos) << log;
  ASSERT_NE(refused, std::string::npos) << log;
  EXPECT_LT(used, refused);
}

}  // namespace
}  // namespace zerafin::review
