// Avoidance rules, the rules snippet, the local aggregation, the client id, and (on the fixed
// port 5000) the lesson upload and the rules sources against the fake review-learning server.
#include <sys/stat.h>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::FakeLearning;
using testhelp::ReviewDirTest;
using testhelp::write_rules_cache;
using zerafin::testing::read_all;
using zerafin::testing::write_all;

json lesson(const json& type, const std::string& err, const json& count, const json& synced) {
  json l = json::object();
  if (!type.is_null()) l["type"] = type;
  l["error_sentence"] = err;
  l["fixed_sentence"] = err + "改";
  l["original"] = "原文段落";
  if (!count.is_null()) l["count"] = count;
  if (!synced.is_null()) l["synced"] = synced;
  l["ts"] = "2026-03-05 14:07:09";
  return l;
}

void write_store(const std::vector<json>& lessons) {
  json db = {{"lessons", lessons}, {"synced_count", 0}};
  ASSERT_TRUE(_save_local(db));
}

std::vector<std::string> utf8(const std::vector<u32>& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(to_utf8(s));
  return out;
}

TEST(ReviewRules, Snippet) {
  EXPECT_EQ(build_rules_snippet({}), U"");
  std::vector<u32> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(U"规则" + from_utf8(std::to_string(i)));
  u32 s = build_rules_snippet(ten);
  EXPECT_EQ(to_utf8(s),
            "【云端审核教训·请重点规避以下高频错误（来自所有用户的审核经验）】\n"
            "- 规则0\n- 规则1\n- 规则2\n- 规则3\n- 规则4\n- 规则5\n- 规则6\n- 规则7\n\n");
}

TEST(ReviewRules, RulesReply) {
  auto r = parse_rules_reply(
      R"({"rules": [{"rule": "A"}, {"other": 1}, {"rule": ""}, {"rule": null}, {"rule": "B"}], "x": 1})");
  ASSERT_TRUE(r);
  EXPECT_EQ(utf8(*r), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(parse_rules_reply(R"({"ok": true})")->size(), 0u);
  for (const char* bad : {"not json", "[1]", R"({"rules": 5})", R"({"rules": [1]})", ""})
    EXPECT_FALSE(parse_rules_reply(bad)) << bad;
}

TEST(ReviewClientId, Vectors) {
  struct Case {
    uint64_t node;
    const char* id;
  };
  // "0x" + hex digits, first 12 characters, MD5, first 12 hex digits.
  const Case cases[] = {
      {0xa1b2c3d4e5f6ULL, "fc05888fb707"},  // 12 digits: hashed as 0xa1b2c3d4e5
      {0x0123456789abULL, "2e583d34f4b3"},  // 11 digits: hashed as 0x123456789a
      {0x12345678abULL, "93719fdc6cd4"},    // 10 digits: whole
      {0x1234, "4b87e892e43e"},
      {0, "78be0227611f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(machine_id_for_node(c.node), c.id);
    set_node_source_for_tests([&] { return std::optional<uint64_t>(c.node); });
    EXPECT_EQ(_machine_id(), c.id);
  }
  set_node_source_for_tests([] { return std::optional<uint64_t>(); });
  EXPECT_EQ(_machine_id(), "unknown");
  set_node_source_for_tests({});
  std::string real = _machine_id();
  EXPECT_TRUE(real == "unknown" || real.size() == 12) << real;
}

class ReviewLocalRules : public ReviewDirTest {};

TEST_F(ReviewLocalRules, AggregatesPerTypeFromTheStore) {
  EXPECT_TRUE(_local_rules().empty());
  const std::string fifty(50, 'x');
  write_store({
      lesson("数字错误", "甲句", 1, false),
      lesson("专名错误", fifty, 3, true),
      lesson("数字错误", "乙句", 2, false),
      lesson(nullptr, "无类型句", nullptr, false),
      lesson("数字错误", "丙句", 2, false),
      lesson("语义反转", "丁句", 1, false),
      lesson("语义反转", "戊句", 1, false),
      lesson(nullptr, "无类型二", 2.0, false),
  });
  EXPECT_EQ(utf8(_local_rules()),
            (std::vector<std::string>{
                "【数字错误·高频】\"乙句\" 常被写错，应为 \"乙句改\"。审核时注意规避这类错误。",
                "【专名错误·高频】\"" + std::string(40, 'x') + "\" 常被写错，应为 \"" + std::string(40, 'x') +
                    "\"。审核时注意规避这类错误。",
                "【其他·高频】\"无类型二\" 常被写错，应为 \"无类型二改\"。审核时注意规避这类错误。",
            }));
}

// ---- on the fixed port 5000 ----

class ReviewLearningPort : public ReviewDirTest {
 protected:
  FakeLearning server_;
};

TEST_F(ReviewLearningPort, UploadSendsUnsyncedLessonsAndOkMarksThemAndRefreshesTheCache) {
  ASSERT_TRUE(server_.start(dir_, "ok", R"({"rules": [{"rule": "规则一"}, {"rule": "规则二"}]})"));
  set_node_source_for_tests([] { return std::optional<uint64_t>(0xa1b2c3d4e5f6ULL); });
  json old = lesson("专名错误", "旧句", 4, true);
  old["extra"] = "留着";
  write_store({lesson("数字错误", "营收达1.8万元", 1, false), old, lesson("语义反转", "他非常满意", 2.0, nullptr), [] {
                 json l = lesson("专名错误", "x", 1, 0);
                 l.erase("original");
                 l.erase("count");
                 return l;
               }()});

  EXPECT_EQ(sync_to_cloud(), 3);
  auto reqs = server_.requests();
  ASSERT_GE(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["method"], "POST");
  EXPECT_EQ(reqs[0]["path"], CLOUD_SYNC_PATH);
  EXPECT_EQ(reqs[0]["body"],
            "{\"client_id\": \"fc05888fb707\", \"lessons\": ["
            "{\"type\": \"\\u6570\\u5b57\\u9519\\u8bef\", \"error_sentence\": "
            "\"\\u8425\\u6536\\u8fbe1.8\\u4e07\\u5143\", \"fixed_sentence\": "
            "\"\\u8425\\u6536\\u8fbe1.8\\u4e07\\u5143\\u6539\", \"original\": "
            "\"\\u539f\\u6587\\u6bb5\\u843d\", \"count\": 1}, "
            "{\"type\": \"\\u8bed\\u4e49\\u53cd\\u8f6c\", \"error_sentence\": "
            "\"\\u4ed6\\u975e\\u5e38\\u6ee1\\u610f\", \"fixed_sentence\": "
            "\"\\u4ed6\\u975e\\u5e38\\u6ee1\\u610f\\u6539\", \"original\": "
            "\"\\u539f\\u6587\\u6bb5\\u843d\", \"count\": 2.0}, "
            "{\"type\": \"\\u4e13\\u540d\\u9519\\u8bef\", \"error_sentence\": \"x\", "
            "\"fixed_sentence\": \"x\\u6539\", \"original\": \"\", \"count\": 1}]}");

  json db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 4u);
  for (const auto& l : db["lessons"]) EXPECT_EQ(l["synced"], true);
  EXPECT_EQ(db["lessons"][1]["extra"], "留着");
  EXPECT_EQ(db["lessons"][2]["count"].dump(), "2.0");

  // The refresh job rewrites the cache with the server's rules (Chinese unescaped).
  ASSERT_TRUE(zerafin::testing::wait_until(
      [&] { return read_all(rules_cache_path()).find("规则二") != std::string::npos; }, 5));
  std::string cache;
  {
    std::lock_guard<std::mutex> guard(rules_cache_lock());
    cache = read_all(rules_cache_path());
  }
  EXPECT_NE(cache.find("\"rules\": [\"规则一\", \"规则二\"], \"from_cloud\": true}"), std::string::npos) << cache;
  EXPECT_EQ(cache.rfind("{\"ts\": ", 0), 0u);
  // The rules quote users' sentences, and the lessons are theirs: both owner-only.
  struct stat st;
  ASSERT_EQ(::stat(rules_cache_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(local_db_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Nothing unsynced: no request.
  size_t before = server_.requests().size();
  EXPECT_EQ(sync_to_cloud(), 0);
  EXPECT_EQ(server_.requests().size(), before);
  set_node_source_for_tests({});
}

TEST_F(ReviewLearningPort, FailedUploadsMarkNothing) {
  write_store({lesson("数字错误", "甲句", 1, false), lesson("数字错误", "乙句", 1, false)});
  const std::string stored = read_all(local_db_path());

  EXPECT_EQ(sync_to_cloud(), 0);  // server down
  EXPECT_EQ(read_all(local_db_path()), stored);

  for (const char* mode : {"wrong", "error"}) {
    FakeLearning server;
    ASSERT_TRUE(server.start(dir_, mode));
    EXPECT_EQ(sync_to_cloud(), 0) << mode;
    EXPECT_EQ(server.requests().size(), 1u) << mode;
    EXPECT_EQ(read_all(local_db_path()), stored) << mode;
    server.stop();
    std::remove(dir_.file("learning_record.jsonl").c_str());
  }

  // A lesson without a type fails the whole upload before any request.
  FakeLearning server;
  ASSERT_TRUE(server.start(dir_, "ok"));
  write_store({lesson("数字错误", "甲句", 1, false), lesson(nullptr, "乙句", 1, false)});
  EXPECT_EQ(sync_to_cloud(), 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ReviewLearningPort, RulesComeFromFreshCacheThenServerThenOldCacheThenStore) {
  // Fresh cache (59 s): no request.
  ASSERT_TRUE(server_.start(dir_, "ok", R"({"rules": [{"rule": "服务器规则"}]})"));
  write_rules_cache({"缓存一", "缓存二"}, 59);
  EXPECT_EQ(utf8(_fresh_rules()), (std::vector<std::string>{"缓存一", "缓存二"}));
  EXPECT_TRUE(server_.requests().empty());

  // A cache dated in the future is fresh too.
  write_rules_cache({"未来"}, -30);
  EXPECT_EQ(utf8(_fresh_rules()), std::vector<std::string>{"未来"});
  EXPECT_TRUE(server_.requests().empty());

  // 60 s old: the server is asked and the cache rewritten.
  write_rules_cache({"缓存一"}, 60);
  EXPECT_EQ(utf8(_fresh_rules()), std::vector<std::string>{"服务器规则"});
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0]["path"], CLOUD_RULES_PATH);
  EXPECT_NE(read_all(rules_cache_path()).find("服务器规则"), std::string::npos);

  // The snippet puts them first in the review's system text.
  EXPECT_EQ(to_utf8(rules_prompt_snippet()),
            "【云端审核教训·请重点规避以下高频错误（来自所有用户的审核经验）】\n- 服务器规则\n\n");
  server_.stop();

  // Server down, yesterday's cache: used; for a minute after the failed fetch the server is
  // not asked again.
  write_rules_cache({"昨天的规则"}, 86400);
  EXPECT_EQ(utf8(_fresh_rules()), std::vector<std::string>{"昨天的规则"});

  // Server down, no cache: the local aggregation.
  std::remove(rules_cache_path().c_str());
  write_store({lesson("数字错误", "甲句", 1, false), lesson("数字错误", "乙句", 2, false),
               lesson("数字错误", "丙句", 2, false)});
  EXPECT_EQ(utf8(_fresh_rules()),
            std::vector<std::string>{"【数字错误·高频】\"乙句\" 常被写错，应为 \"乙句改\"。审核时注意规避这类错误。"});

  // A server with no rules: within the minute nobody asks it; after it, the cache is
  // rewritten empty and the store decides.
  FakeLearning empty;
  std::remove(dir_.file("learning_record.jsonl").c_str());
  ASSERT_TRUE(empty.start(dir_, "ok"));
  write_rules_cache({"旧规则"}, 3600);
  EXPECT_EQ(utf8(_fresh_rules()), std::vector<std::string>{"旧规则"});
  EXPECT_TRUE(empty.requests().empty());
  reset_rules_fetch_backoff_for_tests();  // a minute later
  EXPECT_EQ(_fresh_rules().size(), 1u);
  EXPECT_EQ(empty.requests().size(), 1u);
  EXPECT_NE(read_all(rules_cache_path()).find("\"rules\": []"), std::string::npos);
  std::remove(local_db_path().c_str());
  EXPECT_EQ(rules_prompt_snippet(), U"");
}

TEST_F(ReviewLearningPort, NoRulesMeansTheBasePromptAlone) {
  // Nothing on port 5000, no cache, no lessons.
  FakeLearning none;
  EXPECT_TRUE(_fresh_rules().empty());
  EXPECT_EQ(review_system_text(rules_prompt_snippet()), REVIEW_BASE_PROMPT);
}

}  // namespace
}  // namespace zerafin::review
