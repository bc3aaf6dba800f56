// Hard-error mining: classification, sentence widening and the lessons it records.
#include <chrono>
#include <cstdio>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::FakeLearning;
using testhelp::ReviewDirTest;
using zerafin::testing::path_exists;
using zerafin::testing::read_all;
using zerafin::testing::write_all;

TEST(ReviewMining, ClassifiesHardErrors) {
  const u32 fu60 = u32(U"府").append(repeat(U"甲", 58)).append(U"乙");  // 60 characters
  const u32 fu61 = u32(U"府").append(repeat(U"甲", 59)).append(U"乙");  // 61 characters
  struct Case {
    u32 old_s, new_s;
    const char32_t* want;  // nullptr: no hard error
  } cases[] = {
      {U"营收达1.8万元", U"营收达十八万元", U"数字错误"},
      {U"共有3人", U"共有3.0人", U"数字错误"},
      {U"甲３乙", U"甲3乙", U"数字错误"},   // full-width digits are digits, compared as text
      {U"甲3乙5丙", U"甲5乙3丙", nullptr},  // same set of numbers, nothing else
      {U"一些人来了", U"有些人来了", U"数字错误"},
      {U"他非常满意", U"他很满意", U"语义反转"},
      {U"他很满意", U"他不太满意", U"语义反转"},
      {fu60, repeat(U"丙", 60), U"专名错误"},
      {fu61, repeat(U"丙", 61), nullptr},
      {U"天气晴朗", U"天气很好", nullptr},
      {U"", U"天气很好", nullptr},
      {U"天气晴朗", U"天气晴朗", nullptr},
  };
  for (const auto& c : cases) {
    auto got = classify_hard_error(c.old_s, c.new_s);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << to_utf8(c.old_s);
      EXPECT_EQ(to_utf8(*got), to_utf8(c.want)) << to_utf8(c.old_s);
    } else {
      EXPECT_FALSE(got.has_value()) << to_utf8(c.old_s) << " -> " << to_utf8(*got);
    }
  }
  EXPECT_TRUE(_has_neg(U"无论如何"));
  EXPECT_FALSE(_has_neg(U"很好"));
}

TEST(ReviewMining, ExtractSentenceWidensToBoundaries) {
  const u32 t = U"甲。乙丙丁；戊己\n庚辛！";
  EXPECT_EQ(to_utf8(_extract_sentence(t, 3, 4)), to_utf8(U"乙丙丁"));
  EXPECT_EQ(to_utf8(_extract_sentence(t, 6, 7)), to_utf8(U"戊己"));
  // A range holding a boundary gives both sentences, the boundary included.
  EXPECT_EQ(to_utf8(_extract_sentence(t, 3, 6)), to_utf8(U"乙丙丁；戊己"));
  // An empty range at the very end after the last mark gives nothing; positions clamp.
  EXPECT_EQ(to_utf8(_extract_sentence(t, t.size(), t.size())), "");
  EXPECT_EQ(to_utf8(_extract_sentence(t, 100, 200)), "");
}

class ReviewMiningStore : public ReviewDirTest {};

TEST_F(ReviewMiningStore, NothingToMineLeavesTheStoreUntouched) {
  record_errors(U"原文", U"营收达1.8万元。", U"营收达1.8万元。");
  record_errors(U"原文", U"", U"营收达十八万元。");
  record_errors(U"原文", U"营收达1.8万元。", U"");
  EXPECT_FALSE(path_exists(local_db_path()));
  // A style-only change is no lesson: nothing is saved either.
  record_errors(U"原文", U"天气晴朗。", U"天气很好。");
  EXPECT_FALSE(path_exists(local_db_path()));
}

TEST_F(ReviewMiningStore, RecordsNewLessonsAndCountsRepeats) {
  record_errors(U"原文段落", U"开头一句。营收达1.8万元。", U"开头一句。营收达十八万元。");
  json db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 1u) << db.dump();
  const json& l = db["lessons"][0];
  EXPECT_EQ(l["type"], "数字错误");
  EXPECT_EQ(l["error_sentence"], "营收达1.8万元");
  EXPECT_EQ(l["fixed_sentence"], "营收达十八万元");
  EXPECT_EQ(l["original"], "原文段落");
  EXPECT_EQ(l["count"], 1);
  EXPECT_EQ(l["synced"], false);
  ASSERT_TRUE(l["ts"].is_string());
  EXPECT_EQ(l["ts"].get<std::string>().size(), 19u);
  {
    std::vector<std::string> keys;
    for (auto it = l.begin(); it != l.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "error_sentence", "fixed_sentence", "original", "count", "synced",
                                              "ts"}));
  }

  // Two corrections inside one sentence: the same pair twice, count 2 from one call.
  record_errors(U"", U"他说共有3人，花了5天。", U"他说共有4人，花了6天。");
  db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 2u) << db.dump();
  EXPECT_EQ(db["lessons"][1]["error_sentence"], "他说共有3人，花了5天");
  EXPECT_EQ(db["lessons"][1]["count"], 2);
  EXPECT_EQ(db["lessons"][1]["original"], "");

  // A long sentence corrected again later: the first 80 characters decide the match, the
  // stored sentence keeps its first 120, and the type stays.
  const u32 head = repeat(U"甲", 80);
  record_errors(U"原", head + U"共3人" + repeat(U"乙", 40) + U"。", head + U"共4人" + repeat(U"乙", 40) + U"。");
  record_errors(U"原", head + U"不来" + repeat(U"丙", 41) + U"。", head + U"会来" + repeat(U"丙", 41) + U"。");
  db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 3u) << db.dump();
  EXPECT_EQ(db["lessons"][2]["type"], "数字错误");
  EXPECT_EQ(db["lessons"][2]["count"], 2);
  EXPECT_EQ(from_utf8(db["lessons"][2]["error_sentence"].get<std::string>()).size(), 120u);
}

TEST_F(ReviewMiningStore, LoadedLessonsWithMissingOrOddMembers) {
  ASSERT_TRUE(
      write_all(local_db_path(),
                R"({"lessons": [{"type": "专名错误", "error_sentence": "营收达1.8万元", "count": 2.0, "keep": 1},)"
                R"( {"error_sentence": 5}, 7], "synced_count": 3})"));
  record_errors(U"", U"营收达1.8万元。", U"营收达十八万元。");
  json db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 3u) << db.dump();
  EXPECT_EQ(db["lessons"][0]["type"], "专名错误");
  EXPECT_EQ(db["lessons"][0]["count"].dump(), "3.0");
  EXPECT_EQ(db["lessons"][0]["keep"], 1);
  EXPECT_EQ(db["synced_count"], 3);
}

// ---- uploads on the fixed port 5000 ----

class ReviewMiningPort : public ReviewDirTest {
 protected:
  // Four unsynced lessons already in the store.
  void four_unsynced() { ASSERT_TRUE(_save_local(testhelp::unsynced_store(4))); }
  FakeLearning server_;
};

// Whether an upload started in the background has finished.
bool upload_done() { return !upload_running(); }

TEST_F(ReviewMiningPort, FifthUnsyncedLessonStartsOneUploadAndCountOnlyCallsStartNone) {
  using zerafin::testing::wait_until;
  ASSERT_TRUE(server_.start(dir_, "error"));
  four_unsynced();
  // A count-only update saves the store and uploads nothing; the fifth new lesson uploads.
  record_errors(U"", U"旧句0。", U"旧句0改3。");
  ASSERT_TRUE(wait_until(upload_done, 10));
  EXPECT_TRUE(server_.requests().empty());
  record_errors(U"", U"营收达1.8万元。", U"营收达十八万元。");
  ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 1 && upload_done(); }, 10));
  // After the failed upload a repeat (count only) tries nothing; a new lesson tries again.
  record_errors(U"", U"营收达1.8万元。", U"营收达十八万元。");
  ASSERT_TRUE(wait_until(upload_done, 10));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(_load_local()["lessons"][4]["count"], 2);
  record_errors(U"", U"他非常满意。", U"他很满意。");
  ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 2 && upload_done(); }, 10));
  const json store = _load_local();
  for (const auto& l : store["lessons"]) EXPECT_EQ(l["synced"], false);
}

// The upload runs outside the lesson store lock and off the review's thread: against a
// server that never answers, the mining returns at once, later lessons are stored while the
// upload waits, a second upload is not started beside it, and only the lessons it sent are
// marked when the server finally answers "ok". The same server costs the rules of a review
// one time-out, and for the next minute none.
TEST_F(ReviewMiningPort, AHangingServerHoldsUpNoReview) {
  using Clock = std::chrono::steady_clock;
  using zerafin::testing::wait_until;
  auto seconds_since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
  // Replies come after 4 s, within the upload's 8 s and the refresh job's 6 s time-outs.
  ASSERT_TRUE(server_.start(dir_, "ok", R"({"rules": [{"rule": "规则"}]})", 4000));
  four_unsynced();
  // Each call returns well before the server's 4 s answer (timed apart from the wait for the
  // upload to reach the server, which a busy machine may slow down).
  auto t0 = Clock::now();
  record_errors(U"", U"营收达1.8万元。", U"营收达十八万元。");
  EXPECT_LT(seconds_since(t0), 2.5);
  ASSERT_TRUE(wait_until([&] { return server_.requests().size() == 1; }, 3.5));
  t0 = Clock::now();
  record_errors(U"", U"他非常满意。", U"他很满意。");
  EXPECT_EQ(sync_to_cloud(), 0);  // one upload at a time: this one sends nothing
  EXPECT_LT(seconds_since(t0), 2.5);
  EXPECT_EQ(_load_local()["lessons"].size(), 6u);
  EXPECT_EQ(server_.requests().size(), 1u);
  ASSERT_TRUE(wait_until(upload_done, 15));
  const json store = _load_local();
  ASSERT_EQ(store["lessons"].size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(store["lessons"][i]["synced"], true) << i;
  EXPECT_EQ(store["lessons"][5]["synced"], false);
  EXPECT_EQ(store["lessons"][5]["error_sentence"], "他非常满意");
  // The refresh job that follows the upload has rewritten the cache.
  ASSERT_TRUE(wait_until([] { return read_all(rules_cache_path()).find("\"规则\"") != std::string::npos; }, 10));
  server_.stop();

  // Rules: a server that takes longer than the 8 s fetch time-out fails once, then the
  // cache (however old) or the local aggregation serves without asking for a minute.
  FakeLearning hanging;
  std::remove(dir_.file("learning_record.jsonl").c_str());
  reset_rules_fetch_backoff_for_tests();
  ASSERT_TRUE(hanging.start(dir_, "ok", R"({"rules": [{"rule": "规则"}]})", 30000));
  testhelp::write_rules_cache({"昨天的规则"}, 86400);
  t0 = Clock::now();
  EXPECT_EQ(to_utf8(join(_fresh_rules(), U"|")), "昨天的规则");
  EXPECT_GT(seconds_since(t0), 7.0);
  EXPECT_LT(seconds_since(t0), 14.0);
  t0 = Clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(to_utf8(join(_fresh_rules(), U"|")), "昨天的规则");
  EXPECT_LT(seconds_since(t0), 2.0);
  EXPECT_EQ(hanging.requests().size(), 1u);
}

}  // namespace
}  // namespace zerafin::review
