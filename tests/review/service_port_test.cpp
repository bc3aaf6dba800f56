// The settings route through the real service on its fixed port 5001.
#include <sys/stat.h>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using namespace zerafin::testing;

TEST(ReviewServicePort, SettingsRouteEndToEnd) {
  TempDir dir("zerafin-review-e2e");
  ASSERT_TRUE(copy_file(build_path("zerafin"), dir.file("zerafin"), 0755));
  ChildOptions options;
  options.env_unset = {"ZERAFIN_CLAUDE_URL"};
  options.cwd = dir.path();
  ChildProcess service;
  ASSERT_TRUE(service.start({dir.file("zerafin")}, options));
  ASSERT_TRUE(wait_for_port("127.0.0.1", 5001, 15)) << service.output();
  // A service that could not bind (the port still held elsewhere) has exited by now.
  ASSERT_FALSE(wait_until([&] { return !service.is_running(); }, 0.3)) << service.output();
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

  service.stop();
  EXPECT_EQ(service.output().find("sk-e2e"), std::string::npos) << service.output();
}

}  // namespace
}  // namespace zerafin::review
