// HTTP helpers: per-connection threads, request body reading, replies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/http.h"

namespace zerafin {
namespace {

TEST(Http, LongRequestsDoNotBlockShortOnes) {
  ignore_sigpipe();
  httplib::Server svr;
  use_thread_per_connection(svr);
  std::atomic<bool> release{false};
  std::atomic<int> waiting{0};
  svr.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    ++waiting;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    res.set_content("slow", "text/plain");
  });
  svr.Get("/fast", [](const httplib::Request&, httplib::Response& res) {
    reply_json(res, json::object({{"ok", true}}));
  });
  int port = svr.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread server([&] { svr.listen_after_bind(); });
  while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int kSlow = 3 * static_cast<int>(std::thread::hardware_concurrency()) + 4;
  std::vector<std::thread> clients;
  std::atomic<int> slow_ok{0};
  for (int i = 0; i < kSlow; ++i)
    clients.emplace_back([&] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_read_timeout(20, 0);
      auto r = cli.Get("/slow");
      if (r && r->body == "slow") ++slow_ok;
    });
  for (int i = 0; i < 2000 && waiting < kSlow; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(waiting.load(), kSlow);
  httplib::Client cli("127.0.0.1", port);
  cli.set_read_timeout(5, 0);
  auto r = cli.Get("/fast");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"ok\":true}\n");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  release = true;
  for (auto& c : clients) c.join();
  EXPECT_EQ(slow_ok.load(), kSlow);
  auto t0 = std::chrono::steady_clock::now();
  svr.stop();
  server.join();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

httplib::Request req(const std::string& type, const std::string& body) {
  httplib::Request r;
  if (!type.empty()) r.set_header("Content-Type", type);
  r.body = body;
  return r;
}

TEST(Http, RequestJsonNeedsAJsonContentType) {
  EXPECT_TRUE(request_json(req("application/json", "{\"a\":1}")));
  EXPECT_TRUE(request_json(req("Application/JSON; charset=utf-8", "{}")));
  EXPECT_TRUE(request_json(req("application/merge-patch+json", "[1]")));
  EXPECT_FALSE(request_json(req("text/plain", "{}")));
  EXPECT_FALSE(request_json(req("", "{}")));
  EXPECT_FALSE(request_json(req("application/jsonx", "{}")));
  EXPECT_FALSE(request_json(req("application/json", "{bad")));
  EXPECT_FALSE(request_json(req("application/json", "\"\xff\"")));
  EXPECT_TRUE(request_json(req("application/json", "\xef\xbb\xbf{\"a\":1}")));
  EXPECT_EQ(request_object_or_empty(req("application/json", "null")), json::object());
  EXPECT_EQ(request_object_or_empty(req("application/json", "0")), json::object());
  EXPECT_EQ(request_object_or_empty(req("text/plain", "{\"a\":1}")), json::object());
  EXPECT_EQ(request_object_or_empty(req("application/json", "[1]")), json::array({1}));
}

TEST(Http, PythonTruthinessOfFields) {
  for (const char* f : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) EXPECT_FALSE(truthy(*parse_json(f))) << f;
  for (const char* t : {"true", "1", "-1", "0.5", "\"false\"", "\"0\"", "[0]", "{\"a\":0}"})
    EXPECT_TRUE(truthy(*parse_json(t))) << t;
}

TEST(Http, ReadTextAndFlag) {
  json body = *parse_json(
      "{\"content\": \"\\u3000 文章 \\n\", \"strict\": \"false\", \"skip_review\": 0,"
      " \"n\": null, \"num\": 5, \"zero\": 0, \"list\": [1]}");
  EXPECT_EQ(read_text(body, "content"), U"文章");
  EXPECT_EQ(read_text(body, "missing"), U"");
  EXPECT_EQ(read_text(body, "n"), U"");
  EXPECT_EQ(read_text(body, "zero"), U"");
  EXPECT_THROW(read_text(body, "num"), RequestError);
  EXPECT_THROW(read_text(body, "list"), RequestError);
  EXPECT_TRUE(read_flag(body, "strict", false));
  EXPECT_FALSE(read_flag(body, "skip_review", true));
  EXPECT_TRUE(read_flag(body, "absent", true));
  EXPECT_FALSE(read_flag(body, "n", true));
  // A true body that is not an object cannot be read; a false one reads as empty.
  EXPECT_THROW(read_text(json::array({1}), "content"), RequestError);
  EXPECT_THROW(read_flag(json(5), "strict", true), RequestError);
  EXPECT_EQ(read_text(json::array(), "content"), U"");
  EXPECT_TRUE(read_flag(json(nullptr), "strict", true));
}

TEST(Http, RepliesAndLogOrigins) {
  httplib::Response res;
  reply_error(res, U"内容为空");
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "{\"error\":\"\\u5185\\u5bb9\\u4e3a\\u7a7a\",\"success\":false}\n");
  EXPECT_EQ(url_origin_for_log("https://user:secret@api.example.com:8443/v1/chat?key=abc"),
            "https://api.example.com:8443");
  EXPECT_EQ(url_origin_for_log("http://127.0.0.1:5002"), "http://127.0.0.1:5002");
  EXPECT_EQ(url_origin_for_log("http://host#frag"), "http://host");
}

}  // namespace
}  // namespace zerafin

namespace zerafin {
namespace {

// A second server cannot bind a port that a first one already listens on.
TEST(HttpBind, PortInUseCannotBeBoundTwice) {
  httplib::Server a, b;
  use_thread_per_connection(a);
  use_thread_per_connection(b);
  const int port = a.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  EXPECT_FALSE(b.bind_to_port("127.0.0.1", port));
}

}  // namespace
}  // namespace zerafin

namespace zerafin {
namespace {

TEST(HttpBind, ListenQueueOfOwnSocketCanBeWidened) {
  httplib::Server s;
  use_thread_per_connection(s);
  const int port = s.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  EXPECT_TRUE(widen_listen_backlog(port));
  EXPECT_FALSE(widen_listen_backlog(port == 65535 ? 65534 : port + 1));
}

}  // namespace
}  // namespace zerafin
