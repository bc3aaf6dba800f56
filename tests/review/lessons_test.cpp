// The lesson store: loading, the written format, keeping damaged files, and the lock.
#include <filesystem>
#include <thread>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::ReviewDirTest;
using zerafin::testing::path_exists;
using zerafin::testing::read_all;
using zerafin::testing::write_all;

// Checks the lesson store through _load_local and _save_local against the file at local_db_path().
// Loading turns a missing or unusable file into an empty store, and the next save moves a damaged
// file aside before writing. A caller that changes the store must hold lesson_store_lock() from
// the load to the save, as the later tests do.
class LessonStore : public ReviewDirTest {};

json lesson(const std::string& type, const std::string& err, int count = 1, bool synced = false) {
  return json{{"type", type},   {"error_sentence", err}, {"fixed_sentence", err + "改"}, {"original", "原文"},
              {"count", count}, {"synced", synced},      {"ts", "2026-03-05 14:07:09"}};
}

TEST_F(LessonStore, MissingOrUnusableFileIsAnEmptyStore) {
  const json empty = {{"lessons", json::array()}, {"synced_count", 0}};
  EXPECT_EQ(_load_local(), empty);
  EXPECT_FALSE(path_exists(local_db_path()));
  for (const std::string bad : {"\xef\xbb\xbf{\"lessons\": [], \"synced_count\": 0}", "{", "{\"lessons\": {}}", "[]",
                                "{\"synced_count\": 0}"}) {
    ASSERT_TRUE(write_all(local_db_path(), bad));
    EXPECT_EQ(_load_local(), empty) << bad;
  }
}

TEST_F(LessonStore, WritesIndentedRawTextAndKeepsUnknownMembers) {
  // Already in the written form: two-space indent, empty containers on one line, no final line
  // feed. Loading and saving must therefore give back the same bytes, with 2.0 still a float and
  // unknown members in place.
  const std::string text =
      "{\n  \"lessons\": [\n    {\n      \"type\": \"数字错误\",\n"
      "      \"error_sentence\": \"营收达1.8万元\",\n      \"fixed_sentence\": \"营收达十八万元\",\n"
      "      \"original\": \"\",\n      \"count\": 2.0,\n      \"synced\": false,\n"
      "      \"ts\": \"2026-03-05 14:07:09\",\n      \"note\": [],\n      \"q\": \"a\\\"b\\\\c\"\n"
      "    }\n  ],\n  \"synced_count\": 7,\n  \"extra\": {}\n}";
  ASSERT_TRUE(write_all(local_db_path(), text));
  json db = _load_local();
  EXPECT_TRUE(_save_local(db));
  EXPECT_EQ(read_all(local_db_path()), text);

  ASSERT_TRUE(_save_local(json{{"lessons", json::array()}, {"synced_count", 0}}));
  EXPECT_EQ(read_all(local_db_path()), "{\n  \"lessons\": [],\n  \"synced_count\": 0\n}");
}

TEST_F(LessonStore, DamagedFileIsKeptAsideBeforeTheNextSave) {
  const std::string damaged = "{\"lessons\": [{\"type\": \"数字错误\", ";
  ASSERT_TRUE(write_all(local_db_path(), damaged));
  std::lock_guard<std::recursive_mutex> guard(lesson_store_lock());
  json db = _load_local();
  db["lessons"].push_back(lesson("语义反转", "他非常满意"));
  ASSERT_TRUE(_save_local(db));
  // Just the new lesson is there; the half-written one survives in the kept copy alone.
  EXPECT_EQ(_load_local()["lessons"].size(), 1u);
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    if (e.path().filename().string().rfind("zerafin_errors.json.bad-", 0) == 0) {
      ++kept;
      EXPECT_EQ(read_all(e.path().string()), damaged);
    }
  }
  EXPECT_EQ(kept, 1);
}

TEST_F(LessonStore, SixteenThreadsSavingAtOnceLoseNothing) {
  constexpr int THREADS = 16, EACH = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < EACH; ++i) {
        std::lock_guard<std::recursive_mutex> guard(lesson_store_lock());
        json db = _load_local();
        db["lessons"].push_back(lesson("数字错误", "线程" + std::to_string(t) + "第" + std::to_string(i) + "句"));
        // Reentrant: the upload path takes the lock again while the mining holds it.
        std::lock_guard<std::recursive_mutex> again(lesson_store_lock());
        ASSERT_TRUE(_save_local(db));
      }
    });
  }
  for (auto& th : threads) th.join();
  json db = _load_local();
  ASSERT_EQ(db["lessons"].size(), static_cast<size_t>(THREADS * EACH));
  std::set<std::string> seen;
  for (const auto& l : db["lessons"]) seen.insert(l["error_sentence"].get<std::string>());
  EXPECT_EQ(seen.size(), static_cast<size_t>(THREADS * EACH));
}

}  // namespace
}  // namespace zerafin::review
