// The route table, its hooks and the small routes, on an in-process server.
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/http.h"
#include "common/log.h"
#include "service/served_routes.h"
#include "service/service.h"
#include "review/review_fixture.h"
#include "support/support.h"

namespace svc = zerafin::service;
namespace zt = zerafin::testing;
using zerafin::json;

TEST(MapLevel, PythonConversions) {
  struct Case {
    json v;
    int want;
  } cases[] = {
      {json(2), 2},     {json(nullptr), 3}, {json(0), 3},          {json(false), 3},
      {json(""), 3},    {json::array(), 3}, {json::object(), 3},   {json("0"), 1},
      {json(2.9), 2},   {json(-4), 1},      {json(7), 5},          {json("4"), 4},
      {json(" 4 "), 4}, {json(true), 1},    {json("+3"), 3},       {json("-2"), 1},
      {json(0.5), 1},   {json(1e300), 5},   {json("１\u3000"), 1}, {json("99999999999999999999999"), 5},
  };
  for (const auto& c : cases) EXPECT_EQ(svc::_map_level(c.v), c.want) << c.v.dump();
  for (const json& bad : {json("abc"), json("2.5"), json(" "), json("4 4"), json::array({1}), json({{"a", 1}})})
    EXPECT_THROW(svc::_map_level(bad), zerafin::RequestError) << bad.dump();
}

TEST(ModuleState, FullModelModeFromEnvironment) {
  zt::EnvGuard env;
  struct Case {
    const char* v;
    bool want;
  } cases[] = {{nullptr, true}, {"1", true}, {"0", false}, {"true", false}, {" 1", false}};
  for (const auto& c : cases) {
    if (c.v)
      env.set("ZERAFIN_FULL_MODEL", c.v);
    else
      env.unset("ZERAFIN_FULL_MODEL");
    EXPECT_EQ(svc::full_model_mode_from_env(), c.want) << (c.v ? c.v : "unset");
  }
}

namespace {

class Routes : public zt::ServedRoutes {
 protected:
  zt::HttpReply call(const std::string& method, const std::string& path, const std::string& body = "",
                     httplib::Headers headers = {}) {
    return zt::http_call(method, "http://127.0.0.1:" + std::to_string(port) + path, body, headers, 10);
  }
  static void expect_cors(const zt::HttpReply& r, const std::string& what) {
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << what;
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET,POST,OPTIONS") << what;
    EXPECT_EQ(r.header("Access-Control-Allow-Headers"), "Content-Type") << what;
  }
};

}  // namespace

TEST_F(Routes, CancelRecordsTrimmedIds) {
  auto r = call("POST", "/api/cancel", "{\"rid\": \" abc \"}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{\"success\":true}\n");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_TRUE(svc::cancel_contains(U"abc"));
  // Cancelling the same id twice is accepted and logged twice but stored once.
  EXPECT_EQ(call("POST", "/api/cancel", "{\"rid\": \"abc\"}").body, "{\"success\":true}\n");
  {
    // The lock is needed because the server's threads change the set too. The braces release it
    // early, since a helper that locks the same std::mutex would otherwise deadlock.
    std::lock_guard<std::mutex> g(svc::CANCEL_LOCK);
    EXPECT_EQ(svc::CANCEL_SET.count(U"abc"), 1u);
  }
  // The console shows only the first 8 characters of an id, so this one of 20 is logged as
  // 01234567.
  call("POST", "/api/cancel", "{\"rid\": \"0123456789abcdefghij\"}");
  EXPECT_EQ(zerafin::log_capture_take(),
            "[stream] 收到前端取消请求 rid= abc\n[stream] 收到前端取消请求 rid= abc\n"
            "[stream] 收到前端取消请求 rid= 01234567\n");
  svc::cancel_discard(U"abc");
  EXPECT_FALSE(svc::cancel_contains(U"abc"));

  const std::string missing = "{\"error\":\"\\u7f3a\\u5c11 rid\",\"success\":false}\n";
  // No rid, a null or blank one and an unreadable body all get the same reply.
  for (const char* body : {"{}", "{\"rid\": null}", "{\"rid\": \"  \"}", "not json", ""})
    EXPECT_EQ(call("POST", "/api/cancel", body).body, missing) << body;
  // The body is valid JSON, but declared as plain text it is not read, so the rid counts as
  // missing.
  EXPECT_EQ(call("POST", "/api/cancel", "{\"rid\": \"x\"}", {{"Content-Type", "text/plain"}}).body, missing);
  // These bodies parse but have the wrong shape: the top level is not an object, or rid is not a
  // string. They end as a server error, not as a missing rid.
  for (const char* body : {"[1]", "5", "{\"rid\": 7}", "{\"rid\": [1]}"}) {
    auto e = call("POST", "/api/cancel", body);
    EXPECT_EQ(e.status, 500) << body;
    expect_cors(e, body);
  }
}

TEST_F(Routes, MethodsPreflightAndUnknownPaths) {
  auto nf = call("GET", "/nope");
  EXPECT_EQ(nf.status, 404);
  expect_cors(nf, "404");
  // A known path with the wrong method gives 405 and lists the permitted ones in alphabetical
  // order; only an unknown path gives 404.
  auto na = call("GET", "/api/cancel");
  EXPECT_EQ(na.status, 405);
  EXPECT_EQ(na.header("Allow"), "OPTIONS, POST");
  expect_cors(na, "405");
  EXPECT_EQ(call("POST", "/api/status").status, 405);
  EXPECT_EQ(call("PUT", "/api/rewrite", "{}").status, 405);
  EXPECT_EQ(call("HEAD", "/api/review").status, 405);

  // HEAD comes with every GET route and OPTIONS with every route, so the settings path, which
  // takes both GET and POST, lists four methods.
  struct Pre {
    const char* path;
    const char* allow;
  } pre[] = {{"/", "GET, HEAD, OPTIONS"},
             {"/api/status", "GET, HEAD, OPTIONS"},
             {"/api/rewrite", "OPTIONS, POST"},
             {"/api/claude/config", "GET, HEAD, OPTIONS, POST"},
             {"/api/review", "OPTIONS, POST"},
             {"/api/cancel", "OPTIONS, POST"},
             {"/api/rewrite/stream", "OPTIONS, POST"}};
  for (const auto& p : pre) {
    auto r = call("OPTIONS", p.path);
    EXPECT_EQ(r.status, 200) << p.path;
    EXPECT_EQ(r.body, "") << p.path;
    EXPECT_EQ(r.header("Allow"), p.allow) << p.path;
    expect_cors(r, p.path);
  }
  // The page file is missing beside the test program: the server's 500, with CORS.
  auto page = call("GET", "/");
  EXPECT_EQ(page.status, 500);
  expect_cors(page, "page 500");
}

TEST_F(Routes, ForeignHostIsRefusedEverywhere) {
  // The Host check runs before routing: the unknown path gives 403 instead of 404, and GET on the
  // cancel route gives 403 instead of 405.
  for (const char* path : {"/", "/api/status", "/api/cancel", "/nope"}) {
    auto r = call("GET", path, "", {{"Host", "evil.example:" + std::to_string(port)}});
    EXPECT_EQ(r.status, 403) << path;
    expect_cors(r, path);
  }
  // The right address without the port is refused too, and the handler never runs, so the id is
  // not recorded.
  auto r = call("POST", "/api/cancel", "{\"rid\": \"zz\"}", {{"Host", "127.0.0.1"}});
  EXPECT_EQ(r.status, 403);
  EXPECT_FALSE(svc::cancel_contains(U"zz"));
  // The host name is compared without regard to case.
  auto ok = call("POST", "/api/cancel", "{\"rid\": \"zz\"}", {{"Host", "LOCALHOST:" + std::to_string(port)}});
  EXPECT_EQ(ok.status, 200);
  svc::cancel_discard(U"zz");
}

// The status route asks the inference server's fixed port.
class RoutesPort : public Routes {};

TEST_F(RoutesPort, StatusWithoutInferenceServer) {
  ASSERT_TRUE(zt::wait_until([] { return !zt::wait_for_port("127.0.0.1", 5002, 0.05); }, 10))
      << "something listens on 5002";
  auto r = call("GET", "/api/status");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // The members of the reply's first form, in their order and encoding, among the limits,
  // the run mode and the engine's state.
  EXPECT_EQ(r.body.rfind("{\"articleLimit\":5000,\"bodyLimit\":1048576,\"draftLimit\":10000,\"engine\":{", 0), 0u)
      << r.body;
  EXPECT_NE(r.body.find("\"engineMode\":\"CPU\",\"fullModelMode\":true,\"isModelLoaded\":false,\"mode\":\"whole\","),
            std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(",\"modelFile\":\"\\u6cfd\\u82ac-3B + \\u539f\\u6837\\u5316\\u6570\\u636e\"}\n"),
            std::string::npos)
      << r.body;
  auto v = zerafin::parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  EXPECT_EQ((*v)["engine"]["state"], "missing") << r.body;
  EXPECT_TRUE((*v)["engine"]["searched"].is_array()) << r.body;
  // In paragraph mode the status tells that road's limits.
  svc::FULL_MODEL_MODE.store(false);
  r = call("GET", "/api/status");
  svc::FULL_MODEL_MODE.store(true);
  EXPECT_NE(r.body.find("\"articleLimit\":20000,\"bodyLimit\":1048576,\"draftLimit\":40000,"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("\"fullModelMode\":false,"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("\"mode\":\"paragraph\","), std::string::npos) << r.body;
  expect_cors(r, "status");
  auto head = call("HEAD", "/api/status");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
}

TEST_F(Routes, CancelBoundsItsIdsAndItsSet) {
  const std::string long_id(129, 'r');
  const std::string too_long =
      "{\"error\":\"rid \\u8fc7\\u957f\\uff08\\u6700\\u591a 128 \\u4e2a\\u5b57\\u7b26\\uff09\",\"success\":false}\n";
  EXPECT_EQ(call("POST", "/api/cancel", "{\"rid\": \"" + long_id + "\"}").body, too_long);
  EXPECT_FALSE(svc::cancel_contains(zerafin::from_utf8(long_id)));
  EXPECT_EQ(call("POST", "/api/cancel", "{\"rid\": \"" + long_id.substr(1) + "\"}").body, "{\"success\":true}\n");
  EXPECT_TRUE(svc::cancel_contains(zerafin::from_utf8(long_id.substr(1))));

  // Only the most recent ids stay: the oldest go first once the set is full.
  for (size_t i = 0; i < svc::kCancelMaxIds + 50; ++i) svc::cancel_add(zerafin::from_utf8("id-" + std::to_string(i)));
  {
    std::lock_guard<std::mutex> g(svc::CANCEL_LOCK);
    EXPECT_EQ(svc::CANCEL_SET.size(), svc::kCancelMaxIds);
  }
  EXPECT_FALSE(svc::cancel_contains(zerafin::from_utf8(long_id.substr(1))));
  EXPECT_FALSE(svc::cancel_contains(U"id-0"));
  EXPECT_TRUE(svc::cancel_contains(zerafin::from_utf8("id-" + std::to_string(svc::kCancelMaxIds + 49))));
  {
    std::lock_guard<std::mutex> g(svc::CANCEL_LOCK);
    svc::CANCEL_SET.clear();
  }
  // An id cancelled longer ago than the age bound no longer counts and leaves at the next cancel.
  svc::cancel_add(U"old");
  {
    std::lock_guard<std::mutex> g(svc::CANCEL_LOCK);
    svc::CANCEL_SET[U"old"] -= svc::kCancelMaxAge + std::chrono::seconds(1);
  }
  EXPECT_FALSE(svc::cancel_contains(U"old"));
  svc::cancel_add(U"new");
  {
    std::lock_guard<std::mutex> g(svc::CANCEL_LOCK);
    EXPECT_EQ(svc::CANCEL_SET.count(U"old"), 0u);
    svc::CANCEL_SET.clear();
  }
  zerafin::log_capture_take();
}

// An article above the road's limit is refused at once, before any engine call, on both
// rewrite routes (the stream with the error reply instead of a stream) and the review route,
// whose draft has twice the room and is told its own limit; so is a stream whose rid is too
// long.
TEST_F(Routes, OverlongArticleIsRefusedAtOnce) {
  auto chars = [](size_t n) {
    std::string s = "  ";  // counted after trimming
    for (size_t i = 0; i < n; ++i) s += "字";
    return s + "\n";
  };
  auto refusal = [](const char* limit, const char* length) {
    return std::string("{\"error\":\"\\u6587\\u7ae0\\u8fc7\\u957f\\uff1a\\u5355\\u6b21\\u6700\\u591a ") + limit +
           " \\u5b57\\uff0c\\u672c\\u6b21 " + length +
           " \\u5b57\\uff0c\\u8bf7\\u5206\\u6210\\u51e0\\u90e8\\u5206\\u6539\\u5199\",\"success\":false}\n";
  };
  const httplib::Headers json_type = {{"Content-Type", "application/json"}};
  struct Road {
    bool whole;
    size_t limit;
    const char *limit_text, *above_text, *draft_limit_text, *draft_above_text;
  } roads[] = {{true, 5000, "5000", "5001", "10000", "10001"}, {false, 20000, "20000", "20001", "40000", "40001"}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.limit_text);
    svc::FULL_MODEL_MODE.store(road.whole);
    EXPECT_EQ(svc::article_limit(), road.limit);
    const json body = {{"content", chars(road.limit + 1)}, {"deai", chars(road.limit + 1)}};
    for (const char* path : {"/api/rewrite", "/api/rewrite/stream", "/api/review"}) {
      auto r = call("POST", path, body.dump(), json_type);
      EXPECT_EQ(r.status, 200) << path;
      EXPECT_EQ(r.header("Content-Type"), "application/json") << path;
      EXPECT_EQ(r.body, refusal(road.limit_text, road.above_text)) << path;
      expect_cors(r, path);
    }
    // A draft above twice the limit, for a source within it.
    const json draft = {{"content", chars(10)}, {"deai", chars(2 * road.limit + 1)}};
    EXPECT_EQ(call("POST", "/api/review", draft.dump(), json_type).body,
              refusal(road.draft_limit_text, road.draft_above_text));
  }
  svc::FULL_MODEL_MODE.store(true);
  const json long_rid = {{"content", "正文。"}, {"rid", std::string(129, 'r')}};
  auto r = call("POST", "/api/rewrite/stream", long_rid.dump(), json_type);
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_NE(r.body.find("\"success\":false"), std::string::npos) << r.body;
}

// The routes that run the model, the review or the settings refuse a page of another site;
// requests without an Origin (scripts) and the service's own page pass.
TEST_F(Routes, OriginsOfOtherSitesAreRefused) {
  zt::EnvGuard env;
  env.set("ZERAFIN_ORIGINS", " http://127.0.0.1:8080 ,http://tool.local:9000");
  svc::init_module_state();
  const std::string own = "http://localhost:" + std::to_string(5001);
  struct Route {
    const char* method;
    const char* path;
    const char* body;
    int allowed_status;
  } routes[] = {
      {"POST", "/api/rewrite", "{\"content\": \"\"}", 200},
      {"POST", "/api/rewrite/stream", "{\"content\": \"\"}", 200},
      {"POST", "/api/review", "{}", 200},
      {"POST", "/api/cancel", "{\"rid\": \"origin-test\"}", 200},
      {"GET", "/api/claude/config", "", 200},
      {"POST", "/api/claude/config", "{}", 200},
  };
  struct Origin {
    const char* value;  // nullptr: no Origin header
    bool allowed;
  } origins[] = {{nullptr, true},
                 {"http://127.0.0.1:5001", true},
                 {"http://localhost:5001", true},
                 {"http://127.0.0.1:8080", true},
                 {"http://tool.local:9000", true},
                 {"https://evil.example", false},
                 {"http://127.0.0.1:5002", false},
                 {"null", false}};
  const std::string refused =
      "{\"error\":\"\\u8bf7\\u6c42\\u6765\\u6e90\\u4e0d\\u88ab\\u5141\\u8bb8\",\"success\":false}\n";
  for (const auto& r : routes) {
    for (const auto& o : origins) {
      httplib::Headers h;
      if (o.value) h.emplace("Origin", o.value);
      auto rep = call(r.method, r.path, r.body, h);
      const std::string what = std::string(r.method) + " " + r.path + " " + (o.value ? o.value : "(none)");
      EXPECT_EQ(rep.status, o.allowed ? r.allowed_status : 403) << what;
      if (!o.allowed) {
        EXPECT_EQ(rep.body, refused) << what;
      }
      expect_cors(rep, what);
    }
  }
  svc::cancel_discard(U"origin-test");
  // "null" passes only when listed.
  env.set("ZERAFIN_ORIGINS", "null");
  svc::init_module_state();
  EXPECT_EQ(call("POST", "/api/review", "{}", {{"Origin", "null"}}).status, 200);
  env.unset("ZERAFIN_ORIGINS");
  svc::init_module_state();
  // The page, the status route and preflights answer any origin as before.
  EXPECT_EQ(call("OPTIONS", "/api/review", "", {{"Origin", "https://evil.example"}}).status, 200);
  EXPECT_EQ(call("GET", "/nope", "", {{"Origin", "https://evil.example"}}).status, 404);
}

TEST_F(Routes, RefusedReviewSendsNothingToTheCloud) {
  zt::TempDir dir;
  zerafin::review::testhelp::FakeCloud cloud;
  ASSERT_TRUE(cloud.start(dir, json::array({json{{"content", "审校后的一段文字，内容与原文一致。"}}})));
  json body = {{"content", "原文的一段文字，内容比较完整。"},
               {"deai", "改写后的一段文字，内容比较完整。"},
               {"claude_key", "sk-test-origin"},
               {"claude_url", cloud.url()}};
  // The refused call comes first, while the request log is still empty. The same body is then sent
  // without an Origin and produces exactly one cloud request, which proves that only the origin
  // check held the first one back.
  auto refused = call("POST", "/api/review", body.dump(), {{"Origin", "https://evil.example"}});
  EXPECT_EQ(refused.status, 403);
  EXPECT_TRUE(cloud.requests().empty());
  auto allowed = call("POST", "/api/review", body.dump());
  EXPECT_EQ(allowed.status, 200) << allowed.body;
  EXPECT_EQ(cloud.requests().size(), 1u) << cloud.output();
}

TEST_F(Routes, BodyOverTheLimitGets413AndTheConnectionCloses) {
  const std::string big(svc::kMaxBodyBytes + 1, 'x');
  auto r = call("POST", "/api/cancel", big);
  EXPECT_EQ(r.status, 413);
  expect_cors(r, "413");
  EXPECT_EQ(r.header("Connection"), "close");
  EXPECT_EQ(call("POST", "/api/cancel", "{\"rid\": \"after-413\"}").status, 200);
  svc::cancel_discard(U"after-413");
}

// Bodies nested far deeper than any request needs are unreadable bodies; the service answers
// them like any other unreadable body and keeps serving.
TEST_F(RoutesPort, DeeplyNestedBodiesNeverBringTheServiceDown) {
  for (size_t depth : {10000u, 100000u}) {
    const std::string open(depth, '['), close(depth, ']');
    const std::string bodies[] = {open + close, "{\"content\": " + open + close + "}",
                                  "{\"level\": " + open + close + ", \"content\": \"x\"}",
                                  "{\"rid\": " + open + close + "}", "{\"claude_plat\": " + open + close + "}"};
    for (const char* path :
         {"/api/rewrite", "/api/rewrite/stream", "/api/review", "/api/cancel", "/api/claude/config"}) {
      for (const auto& b : bodies) {
        auto r = call("POST", path, b);
        EXPECT_NE(r.status, -1) << path << " depth " << depth << ": " << r.error;
        auto st = call("GET", "/api/status");
        ASSERT_EQ(st.status, 200) << "after " << path << " depth " << depth;
      }
    }
  }
}

// A client that leaves while its review runs: the paragraphs not yet reviewed are not sent.
TEST_F(Routes, ReviewStopsWhenTheClientLeaves) {
  zt::TempDir dir;
  zerafin::review::testhelp::FakeCloud cloud;
  // Each cloud reply takes 2 seconds and the client below waits only 1, so the client leaves while
  // the first paragraph is still being reviewed.
  ASSERT_TRUE(cloud.start(dir, json::array({json{{"delay_ms", 2000}, {"content", "审校后的段落，内容与原文一致。"}}})));
  // Three paragraphs separated by blank lines, matched by three in the draft, so an undisturbed
  // review would have more to send after the first.
  const std::string src = "第一段原文，讲工厂的产量。\n\n第二段原文，讲新的生产线。\n\n第三段原文，讲明年的计划。";
  const std::string draft = "第一段改写，说工厂的产量。\n\n第二段改写，说新的生产线。\n\n第三段改写，说明年的计划。";
  json body = {{"content", src}, {"deai", draft}, {"claude_key", "sk-test-leave"}, {"claude_url", cloud.url()}};
  auto r = zt::http_call("POST", "http://127.0.0.1:" + std::to_string(port) + "/api/review", body.dump(), {}, 1);
  EXPECT_NE(r.error, "");  // the client gave up
  // Together with the client's 1 second this covers about 5.5 seconds. Requests sent one after
  // another would start near 0, 2 and 4 seconds, so later paragraphs would have reached the cloud
  // by now if the review had gone on.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  EXPECT_EQ(cloud.requests().size(), 1u) << cloud.output();
}
