// The settings route through the real service on its fixed port 5001.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using namespace zerafin::testing;

// Starts the service copied into dir (its program directory) and waits until it serves.
void start_service_in(const TempDir& dir, ChildProcess& service) {
  ASSERT_TRUE(copy_file(build_path("zerafin"), dir.file("zerafin"), 0755));
  ChildOptions options;
  options.env_unset = {"ZERAFIN_CLAUDE_URL"};
  options.cwd = dir.path();
  ASSERT_TRUE(service.start({dir.file("zerafin")}, options));
  ASSERT_TRUE(wait_for_port("127.0.0.1", 5001, 15)) << service.output();
  // A service that could not bind (the port still held elsewhere) has exited by now.
  ASSERT_FALSE(wait_until([&] { return !service.is_running(); }, 0.3)) << service.output();
}

TEST(ReviewServicePort, SettingsRouteEndToEnd) {
  TempDir dir("zerafin-review-e2e");
  ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(start_service_in(dir, service));
  const std::string url = "http://127.0.0.1:5001/api/claude/config";

  auto fresh = http_call("GET", url);
  EXPECT_EQ(fresh.status, 200) << fresh.error;
  EXPECT_EQ(fresh.body,
            "{\"claude_plat\":\"\",\"claude_url\":\"\",\"hasKey\":false,\"key_len\":0,"
            "\"success\":true}\n");

  const std::string key = "sk-e2e-0123456789";
  auto post = http_call("POST", url, json{{"claude_key", " " + key + " "}, {"claude_plat", "p"}}.dump(),
                        {{"Content-Type", "application/json"}, {"Origin", "http://127.0.0.1:5001"}});
  EXPECT_EQ(post.body, "{\"success\":true}\n");
  struct stat st;
  ASSERT_EQ(::stat(dir.file("claude_config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_all(dir.file("claude_config.json")),
            "{\n  \"claude_key\": \"" + key + "\",\n  \"claude_plat\": \"p\"\n}");

  auto get = http_call("GET", url);
  EXPECT_EQ(get.body,
            "{\"claude_plat\":\"p\",\"claude_url\":\"\",\"hasKey\":true,\"key_len\":17,"
            "\"success\":true}\n");
  EXPECT_EQ(get.header("Access-Control-Allow-Origin"), "*");

  auto foreign = http_call("POST", url, R"({"claude_url": "https://evil.example/x"})",
                           {{"Content-Type", "application/json"}, {"Origin", "https://evil.example"}});
  EXPECT_NE(foreign.body.find("\"success\":false"), std::string::npos) << foreign.body;
  auto form = http_call("POST", url, "claude_url=https://evil.example/x",
                        {{"Content-Type", "application/x-www-form-urlencoded"}});
  EXPECT_NE(form.body.find("\"success\":false"), std::string::npos) << form.body;
  EXPECT_EQ(read_all(dir.file("claude_config.json")).find("evil"), std::string::npos);

  // A body declared as JSON that does not parse, a member of the wrong type, one too long
  // and a deeply nested platform choice each get the error reply and store nothing.
  const std::string stored = read_all(dir.file("claude_config.json"));
  json nested = "p";
  for (int i = 0; i < 3000; ++i) nested = json::array({nested});
  const std::string refused[] = {
      "{\"claude_key\": \"sk-e2e-other\",", "not json",
      json{{"claude_key", 42}}.dump(),      json{{"claude_key", std::string(5000, 'k')}}.dump(),
      json{{"claude_plat", nested}}.dump(),
  };
  for (const auto& body : refused) {
    auto r = http_call("POST", url, body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_NE(r.body.find("\"success\":false"), std::string::npos) << body.substr(0, 60) << " -> " << r.body;
  }
  EXPECT_EQ(read_all(dir.file("claude_config.json")), stored);
  EXPECT_EQ(http_call("GET", url).body, get.body);

  service.stop();
  EXPECT_EQ(service.output().find("sk-e2e"), std::string::npos) << service.output();
}

// Temporary files of saves killed midway (each may hold the key) are gone once the service
// has started and served the page's first settings read; the files it writes are owner-only.
TEST(ReviewServicePort, StaleTemporariesGoAndFilesAreOwnerOnly) {
  TempDir dir("zerafin-review-e2e");
  // Process ids that no longer run: children that have exited.
  std::vector<std::string> stale;
  for (const char* name : {"claude_config.json", "zerafin_errors.json", "zerafin_rules_cache.json"}) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    stale.push_back(dir.file(std::string(".") + name + ".tmp-" + std::to_string(child) + "-0"));
    ASSERT_TRUE(write_all(stale.back(), "{\n  \"claude_key\": \"sk-e2e-half", 0600));
  }
  ChildProcess service;
  ASSERT_NO_FATAL_FAILURE(start_service_in(dir, service));
  EXPECT_EQ(http_call("GET", "http://127.0.0.1:5001/api/claude/config").status, 200);
  for (const auto& f : stale) EXPECT_FALSE(path_exists(f)) << f;
  auto post = http_call("POST", "http://127.0.0.1:5001/api/claude/config", json{{"claude_plat", "p"}}.dump(),
                        {{"Content-Type", "application/json"}});
  EXPECT_EQ(post.body, "{\"success\":true}\n");
  struct stat st;
  ASSERT_EQ(::stat(dir.file("claude_config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  service.stop();
}

}  // namespace
}  // namespace zerafin::review
