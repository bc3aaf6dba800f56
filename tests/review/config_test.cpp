// The settings file and the settings route GET/POST /api/claude/config.
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "common/http.h"
#include "service/routes.h"
#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::ReviewDirTest;
using zerafin::testing::read_all;
using zerafin::testing::write_all;

// What the tests compare from a reply. The handler is called directly with no server around it, so
// the status is the one the handler itself left in the response.
struct RouteReply {
  int status;
  std::string body;
  std::string content_type;
};

// Builds a request by hand and passes it straight to the handler. A POST is sent as JSON unless
// the caller gives other headers, and passing {} sends it with no Content-Type at all. A reply
// without a Content-Type gives an empty content_type.
RouteReply call_route(const std::string& method, const std::string& body = "",
                      const httplib::Headers& headers = {{"Content-Type", "application/json"}}) {
  httplib::Request req;
  req.method = method;
  req.path = "/api/claude/config";
  req.body = body;
  // The default argument would otherwise put a JSON Content-Type on GET requests too.
  if (method == "POST") req.headers = headers;
  httplib::Response res;
  service::api_claude_config(req, res);
  return {res.status, res.body, res.get_header_value("Content-Type")};
}

// Compared byte for byte, including the closing line feed.
const std::string OK_REPLY = "{\"success\":true}\n";

class ClaudeConfig : public ReviewDirTest {};

TEST_F(ClaudeConfig, GetOnFreshDirectory) {
  auto r = call_route("GET");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/json");
  // The reply lists its members alphabetically, unlike the settings file, which keeps the order in
  // which they were stored.
  EXPECT_EQ(r.body,
            "{\"claude_plat\":\"\",\"claude_url\":\"\",\"hasKey\":false,\"key_len\":0,"
            "\"success\":true}\n");
  // Reading must leave no file behind. The empty POST that follows is what creates it.
  EXPECT_FALSE(zerafin::testing::path_exists(claude_cfg_path()));
  EXPECT_EQ(call_route("POST", "{}").body, OK_REPLY);
  EXPECT_EQ(read_all(claude_cfg_path()), "{}");
}

TEST_F(ClaudeConfig, PostStoresTrimmedKeyOwnerOnlyAndGetNeverShowsIt) {
  const std::string key = "sk-secret-键9";
  // The white space around the key includes a tab and the ideographic space U+3000, so trimming
  // just ASCII blanks would fail here. The platform is sent as a number and has to stay one.
  auto r = call_route("POST", json{{"claude_key", "  \t" + key + " \u3000"},
                                   {"claude_url", " https://relay.example/v1/chat/completions "},
                                   {"claude_plat", 5}}
                                  .dump());
  EXPECT_EQ(r.body, OK_REPLY);

  struct stat st;
  ASSERT_EQ(::stat(claude_cfg_path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The exact text fixes the format of the file: two-space indent, non-ASCII characters unescaped,
  // members in posted order and no line feed at the end.
  EXPECT_EQ(read_all(claude_cfg_path()),
            "{\n  \"claude_key\": \"sk-secret-键9\",\n"
            "  \"claude_url\": \"https://relay.example/v1/chat/completions\",\n"
            "  \"claude_plat\": 5\n}");

  auto g = call_route("GET");
  // key_len counts characters, not bytes: "sk-secret-" is 10, and 键 and 9 make 12, although the
  // key takes 14 bytes in UTF-8.
  EXPECT_EQ(g.body,
            "{\"claude_plat\":5,\"claude_url\":\"https://relay.example/v1/chat/completions\","
            "\"hasKey\":true,\"key_len\":12,\"success\":true}\n");
  EXPECT_EQ(g.body.find("sk-secret"), std::string::npos);
  EXPECT_EQ(logs().find("sk-secret"), std::string::npos);
}

TEST_F(ClaudeConfig, PostKeepsHandEditedMembersAndClearsWithNullAndEmpty) {
  // Written so that a careless load and save would show: the members are not in alphabetical
  // order, two of them are not set through the route by these tests, and 2.0 would lose its
  // fraction if it were turned into an integer.
  const std::string before =
      "{\n  \"claude_model\": \"模型-x\",\n  \"claude_key\": \"k1\",\n"
      "  \"claude_fallback_urls\": [\n    \"https://b.example/v1\"\n  ],\n"
      "  \"count\": 2.0,\n  \"n\": 3,\n  \"claude_url\": \"https://a.example/v1\"\n}";
  ASSERT_TRUE(write_all(claude_cfg_path(), before));

  EXPECT_EQ(call_route("POST", "{}").body, OK_REPLY);
  EXPECT_EQ(read_all(claude_cfg_path()), before);  // rewritten, unchanged
  struct stat st;
  ASSERT_EQ(::stat(claude_cfg_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // an older, readable file becomes owner-only

  // Null and the empty text both clear a member by storing "" in its old place. The member is not
  // removed, so the order of the file stays the same.
  EXPECT_EQ(call_route("POST", R"({"claude_key": null, "claude_url": ""})").body, OK_REPLY);
  EXPECT_EQ(read_all(claude_cfg_path()),
            "{\n  \"claude_model\": \"模型-x\",\n  \"claude_key\": \"\",\n"
            "  \"claude_fallback_urls\": [\n    \"https://b.example/v1\"\n  ],\n"
            "  \"count\": 2.0,\n  \"n\": 3,\n  \"claude_url\": \"\"\n}");
  auto g = call_route("GET");
  EXPECT_NE(g.body.find("\"hasKey\":false,\"key_len\":0"), std::string::npos) << g.body;

  // A key that is not a text is refused and changes nothing.
  auto bad = call_route("POST", R"({"claude_key": 5})");
  EXPECT_NE(bad.body.find("\"success\":false"), std::string::npos);
}

// Each value is pasted into the file as raw JSON, so the second one is an empty string and the
// last a real null. All four have to read back as the empty text, whereas the 5 posted in an
// earlier test comes back as 5.
TEST_F(ClaudeConfig, PlatFalseOrEmptyComesBackEmpty) {
  for (const char* plat : {"false", "\"\"", "0", "null"}) {
    ASSERT_TRUE(write_all(claude_cfg_path(), std::string("{\"claude_plat\": ") + plat + "}"));
    EXPECT_NE(call_route("GET").body.find("\"claude_plat\":\"\""), std::string::npos) << plat;
  }
  // A key of blanks in a hand-edited file counts as no key, with length 0, even though it did not
  // pass through the trimming of a POST.
  ASSERT_TRUE(write_all(claude_cfg_path(), R"({"claude_plat": "openai", "claude_key": "  "})"));
  EXPECT_EQ(call_route("GET").body,
            "{\"claude_plat\":\"openai\",\"claude_url\":\"\",\"hasKey\":false,\"key_len\":0,"
            "\"success\":true}\n");
}

// Loading treats a file it cannot use as empty settings. The first save then starts from nothing,
// but the old bytes must survive under another name, so that a typing error in a hand-edited file
// does not cost its owner the key.
TEST_F(ClaudeConfig, UnusableFileCountsEmptyAndIsKeptAsideOnSave) {
  const std::vector<std::string> bad_files = {
      "\xef\xbb\xbf{\"claude_key\": \"k\"}",  // byte-order mark
      "{\"claude_key\": \"k\",",              // cut short
      "[1, 2]",                               // not an object
  };
  for (const auto& content : bad_files) {
    SCOPED_TRACE(content);
    // Each round needs an empty directory, or the count of kept files below would include those of
    // the rounds before.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove(e.path());
    ASSERT_TRUE(write_all(claude_cfg_path(), content));
    EXPECT_TRUE(_claude_cfg_load().empty());
    EXPECT_NE(call_route("GET").body.find("\"hasKey\":false"), std::string::npos);

    EXPECT_EQ(call_route("POST", R"({"claude_plat": "p"})").body, OK_REPLY);
    // The key of the broken file is not carried over, even where it could be picked out by eye:
    // the new file holds just what was posted.
    EXPECT_EQ(read_all(claude_cfg_path()), "{\n  \"claude_plat\": \"p\"\n}");
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      // rfind with position 0 is a prefix test. The rest of the name is left open because it
      // differs from save to save.
      if (name.rfind("claude_config.json.bad-", 0) == 0) {
        ++kept;
        EXPECT_EQ(read_all(e.path().string()), content);
      }
    }
    // Exactly one copy, although the file was loaded, asked for by GET and then saved over.
    EXPECT_EQ(kept, 1);
  }
}

TEST_F(ClaudeConfig, RefusesForeignOriginAndNonJsonBodies) {
  // The Content-Type is right here, so the Origin alone must cause the refusal. Refusals come with
  // status 200 and are told by "success" in the body.
  auto foreign = call_route("POST", R"({"claude_url": "https://evil.example/x"})",
                            {{"Content-Type", "application/json"}, {"Origin", "https://evil.example"}});
  EXPECT_EQ(foreign.status, 200);
  EXPECT_NE(foreign.body.find("\"success\":false"), std::string::npos);

  auto form = call_route("POST", R"({"claude_url": "https://evil.example/x"})", {{"Content-Type", "text/plain"}});
  EXPECT_NE(form.body.find("\"success\":false"), std::string::npos);
  // A body with no declared type is refused, while the empty body further down passes without one.
  auto untyped = call_route("POST", R"({"claude_url": "https://evil.example/x"})", {});
  EXPECT_NE(untyped.body.find("\"success\":false"), std::string::npos);
  // A "+json" type needs a subtype name before the suffix.
  auto bare_suffix =
      call_route("POST", R"({"claude_url": "https://evil.example/x"})", {{"Content-Type", "application/+json"}});
  EXPECT_NE(bare_suffix.body.find("\"success\":false"), std::string::npos);
  // One check covers the four refusals above: had one of them been stored, the file would exist.
  EXPECT_FALSE(zerafin::testing::path_exists(claude_cfg_path()));

  // Pages served from this machine may save, by address or by name. The charset parameter must not
  // spoil the match of the type.
  for (const char* origin : {"http://127.0.0.1:5001", "http://localhost:5001"}) {
    auto own = call_route("POST", R"({"claude_plat": "x"})",
                          {{"Content-Type", "application/json; charset=utf-8"}, {"Origin", origin}});
    EXPECT_EQ(own.body, OK_REPLY) << origin;
  }
  // The type is matched without regard to case or outer blanks, and a named subtype with the JSON
  // suffix is accepted.
  EXPECT_EQ(call_route("POST", R"({"claude_plat": "x"})", {{"Content-Type", " Application/Merge-Patch+JSON "}}).body,
            OK_REPLY);
  // A false JSON value and an empty body count as an empty object; a body declared as JSON
  // that does not parse gets the error reply and changes nothing.
  EXPECT_EQ(call_route("POST", "null").body, OK_REPLY);
  EXPECT_EQ(call_route("POST", "", {}).body, OK_REPLY);
  EXPECT_EQ(call_route("POST", " \n").body, OK_REPLY);
  // Taken after the accepted posts, so the bad bodies below are measured against a file that
  // exists.
  const std::string stored = read_all(claude_cfg_path());
  // The third body is a complete object followed by more text, and the last is valid JSON but no
  // object. Both must fail like the plain syntax errors.
  for (const char* bad : {"not json", "{\"claude_plat\": \"y\"", "{\"claude_plat\": \"y\"} x", "[1]"}) {
    auto r = call_route("POST", bad);
    EXPECT_EQ(r.status, 200) << bad;
    EXPECT_NE(r.body.find("\"success\":false"), std::string::npos) << bad << " -> " << r.body;
  }
  EXPECT_EQ(read_all(claude_cfg_path()), stored);
}

TEST_F(ClaudeConfig, MembersOfTheWrongTypeOrTooLongStoreNothing) {
  const std::string before = "{\n  \"claude_key\": \"k0\",\n  \"claude_plat\": \"p0\"\n}";
  ASSERT_TRUE(write_all(claude_cfg_path(), before, 0600));
  // One more than the longest text allowed, 4096.
  const std::string long_text(4097, 'x');
  json nested = "deep";
  for (int i = 0; i < 2000; ++i) nested = json::array({nested});  // about 8 kB of brackets
  const json refused[] = {
      {{"claude_key", 5}},
      {{"claude_key", true}},
      {{"claude_key", json::array({"k"})}},
      {{"claude_url", json::object({{"u", 1}})}},
      {{"claude_key", long_text}},
      {{"claude_url", long_text}},
      {{"claude_plat", long_text}},
      {{"claude_plat", json::array({"a"})}},
      {{"claude_plat", json::object()}},
      {{"claude_plat", nested}},
      // One bad member and nothing is stored, not even the good ones.
      {{"claude_key", "k-new"}, {"claude_plat", nested}},
  };
  for (const json& body : refused) {
    auto r = call_route("POST", body.dump());
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"success\":false"), std::string::npos) << body.dump().substr(0, 80);
    // Comparing the whole file also shows that a good member posted beside a bad one was held
    // back. The message is cut to 80 bytes because some of these bodies run to thousands.
    EXPECT_EQ(read_all(claude_cfg_path()), before) << body.dump().substr(0, 80);
  }
  // At the limit, and the scalars a platform choice may be, are stored.
  const std::string longest(4096, 'k');
  EXPECT_EQ(call_route("POST", json{{"claude_key", longest}, {"claude_plat", true}}.dump()).body, OK_REPLY);
  EXPECT_NE(call_route("GET").body.find("\"hasKey\":true,\"key_len\":4096"), std::string::npos);
  for (const json& plat : {json(5), json(2.5), json(nullptr), json("平台")})
    EXPECT_EQ(call_route("POST", json{{"claude_plat", plat}}.dump()).body, OK_REPLY) << plat.dump();
  // False and null clear a text member, although true was refused for the key above.
  EXPECT_EQ(call_route("POST", json{{"claude_key", false}, {"claude_url", nullptr}}.dump()).body, OK_REPLY);
  // The 4096-character key stored above would make the file far longer than this, so a small file
  // proves that it is gone.
  EXPECT_LT(read_all(claude_cfg_path()).size(), 200u);
}

TEST_F(ClaudeConfig, ReviewLineMustBeAWebAddress) {
  const std::string before = "{\n  \"claude_key\": \"k0\",\n  \"claude_url\": \"https://a.example/v1\"\n}";
  ASSERT_TRUE(write_all(claude_cfg_path(), before, 0600));
  // In turn: plain text, a missing scheme, another scheme, no host, no host before a path, a blank
  // inside the host, and a port above 65535.
  for (const char* line : {"这不是网址", "relay.example/v1/chat/completions", "ftp://relay.example/v1", "https://",
                           "https:///v1", "https://re lay.example/v1", "http://a.example:99999/"}) {
    // The key in the same body is acceptable, so the unchanged file also shows that the address is
    // checked before anything is stored.
    auto r = call_route("POST", json{{"claude_url", line}, {"claude_key", "k-new"}}.dump());
    EXPECT_EQ(r.status, 200);
    // Both sides are parsed, so the order of the members and the escaping of the Chinese text do
    // not matter.
    EXPECT_EQ(json::parse(r.body), json::parse(R"({"error":"校对线路不是有效的网址（应以 http:// 或 https:// 开头）",)"
                                               R"("success":false})"))
        << line;
    EXPECT_EQ(read_all(claude_cfg_path()), before) << line;
  }
  // Web addresses of either scheme, in any case, and the empty text (back to the default line).
  const std::pair<const char*, const char*> stored[] = {
      {"https://relay.example/v1/chat/completions", "https://relay.example/v1/chat/completions"},
      {" HTTP://127.0.0.1:8080/v1 ", "HTTP://127.0.0.1:8080/v1"},
      {"https://[::1]:8443/v1?x=1", "https://[::1]:8443/v1?x=1"},
      {"", ""}};
  // The second pair shows that just the outer blanks go: the capital scheme is accepted and kept
  // as typed.
  for (const auto& [line, kept] : stored) {
    EXPECT_EQ(call_route("POST", json{{"claude_url", line}}.dump()).body, OK_REPLY) << line;
    EXPECT_EQ(json::parse(call_route("GET").body)["claude_url"], kept) << line;
  }
}

TEST_F(ClaudeConfig, FailedSaveAnswersError) {
  // The parent directory does not exist, so the save has nowhere to put its file.
  set_base_dir_for_tests(dir_.file("missing/dir"));
  auto r = call_route("POST", R"({"claude_key": "sk-x"})");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("\"success\":false"), std::string::npos) << r.body;
  // The failure may be logged, but without the key that could not be saved.
  EXPECT_EQ(logs().find("sk-x"), std::string::npos);
}

// A POST changes one member but writes the whole file. If loading and saving were not one locked
// step, two posts could start from the same old content and the later write would drop the other's
// member.
TEST_F(ClaudeConfig, ConcurrentPostsLoseNoUpdate) {
  for (int round = 0; round < 20; ++round) {
    const std::string n = std::to_string(round);
    // Capturing n by reference is sound because all three threads are joined before the round
    // ends. The values carry the round number, so a lost update shows up as the value of the round
    // before instead of passing unnoticed.
    std::thread a([&] { call_route("POST", json{{"claude_key", "k" + n}}.dump()); });
    std::thread b([&] { call_route("POST", json{{"claude_url", "https://u" + n + ".example"}}.dump()); });
    std::thread c([&] { call_route("POST", json{{"claude_plat", "p" + n}}.dump()); });
    a.join();
    b.join();
    c.join();
    json cfg = _claude_cfg_load();
    ASSERT_EQ(cfg.value("claude_key", ""), "k" + n);
    ASSERT_EQ(cfg.value("claude_url", ""), "https://u" + n + ".example");
    ASSERT_EQ(cfg.value("claude_plat", ""), "p" + n);
  }
}

// A value from the request wins over the file, and the file over the built-in default. Values are
// trimmed first, and one that is blank counts as not given.
TEST_F(ClaudeConfig, EffectiveSettings) {
  json cfg = {
      {"claude_key", " file-key "},
      {"claude_url", "https://a.example/v1"},
      {"claude_model", "  "},
      {"claude_fallback_urls", {"", "https://a.example/v1", "https://b.example/v1", "https://b.example/v1", 7}}};
  auto s = resolve_settings(cfg, U"   ", U"");
  EXPECT_EQ(to_utf8(s.key), "file-key");
  EXPECT_FALSE(s.key_from_request);
  EXPECT_EQ(s.primary, "https://a.example/v1");
  EXPECT_EQ(s.model, CLAUDE_MODEL);
  // The primary comes first. From the five fallback entries the empty one, the repeat of the
  // primary and the number are dropped, but the second b.example stays: repeats among the
  // fallbacks are not merged.
  EXPECT_EQ(s.lines,
            (std::vector<std::string>{"https://a.example/v1", "https://b.example/v1", "https://b.example/v1"}));

  auto r = resolve_settings(cfg, U" req-key ", U" http://127.0.0.1:9/x ");
  EXPECT_EQ(to_utf8(r.key), "req-key");
  EXPECT_TRUE(r.key_from_request);
  EXPECT_TRUE(r.url_from_request);
  // An address that came with the request counts as configured just when the settings or the
  // built-in default already name it, which the next checks show for the primary, a fallback and
  // the default.
  EXPECT_FALSE(r.url_configured);
  for (const char32_t* configured : {U"https://a.example/v1", U"https://b.example/v1"})
    EXPECT_TRUE(resolve_settings(cfg, U"", configured).url_configured) << to_utf8(configured);
  EXPECT_TRUE(resolve_settings(cfg, U"", from_utf8(CLAUDE_URL)).url_configured);
  EXPECT_EQ(r.lines.front(), "http://127.0.0.1:9/x");
  // The new address plus a, b and b: a.example no longer repeats the primary, so it stays in the
  // list.
  EXPECT_EQ(r.lines.size(), 4u);

  // A fallback list that is not an array is ignored, which leaves the built-in address as the sole
  // line.
  auto d = resolve_settings(
      json{{"claude_key", "  "}, {"claude_model", " m2 "}, {"claude_fallback_urls", "https://not-an-array"}}, U"", U"");
  EXPECT_EQ(to_utf8(d.key), CLAUDE_KEY);
  EXPECT_EQ(d.model, "m2");
  EXPECT_EQ(d.lines, std::vector<std::string>{CLAUDE_URL});

  zerafin::testing::EnvGuard env;
  // Set this late on purpose: the variable replaces the built-in address, so the check against
  // CLAUDE_URL just above would fail with it in place. Its value is trimmed like the others.
  env.set("ZERAFIN_CLAUDE_URL", " http://127.0.0.1:7/v1/chat/completions ");
  EXPECT_EQ(resolve_settings(json::object(), U"", U"").primary, "http://127.0.0.1:7/v1/chat/completions");
}

}  // namespace
}  // namespace zerafin::review
