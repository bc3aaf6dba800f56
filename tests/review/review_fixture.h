// Shared set-up of the review tests: a temporary directory holding the review files, and
// the two fake servers.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/json.h"
#include "common/log.h"
#include "review/review.h"
#include "support/support.h"

namespace zerafin::review::testhelp {

inline double now_s() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Lines of a JSON-lines record file written by a fake.
inline std::vector<json> read_records(const std::string& path) {
  std::vector<json> out;
  std::string text = zerafin::testing::read_all(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    auto v = parse_json(std::string_view(text).substr(pos, eol - pos));
    if (v) out.push_back(*v);
    pos = eol + 1;
  }
  return out;
}

// Writes a rules cache with `rules` and the given age in seconds.
inline void write_rules_cache(const std::vector<std::string>& rules, double age_s) {
  json c = json::object();
  c["ts"] = now_s() - age_s;
  c["rules"] = rules;
  c["from_cloud"] = true;
  ASSERT_TRUE(zerafin::testing::write_all(rules_cache_path(), dump_event(c)));
}

// A lesson store holding `n` unsynced lessons of type 数字错误 ("旧句0", "旧句1", ...).
inline json unsynced_store(int n) {
  json db = {{"lessons", json::array()}, {"synced_count", 0}};
  for (int i = 0; i < n; ++i)
    db["lessons"].push_back({{"type", "数字错误"},
                             {"error_sentence", "旧句" + std::to_string(i)},
                             {"fixed_sentence", "改"},
                             {"original", ""},
                             {"count", 1},
                             {"synced", false},
                             {"ts", "2026-03-05 14:07:09"}});
  return db;
}

// A temporary program directory for the review files, restored afterwards.
class ReviewDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    set_base_dir_for_tests(dir_.path());
    reset_rules_fetch_backoff_for_tests();
    unsetenv("ZERAFIN_CLAUDE_URL");
    log_capture_start();
  }
  void TearDown() override {
    // An upload started in the background finishes on this test's files.
    zerafin::testing::wait_until([] { return !upload_running(); }, 20);
    log_capture_take();
    set_base_dir_for_tests("");
  }
  // Everything logged since SetUp (capture stays on).
  std::string logs() {
    captured_ += log_capture_take();
    log_capture_start();
    return captured_;
  }

  zerafin::testing::TempDir dir_{"zerafin-review"};
  std::string captured_;
};

// The fake chat-completions server on an ephemeral port with a script of replies.
class FakeCloud {
 public:
  bool start(const zerafin::testing::TempDir& dir, const json& script) {
    port_ = zerafin::testing::free_port();
    script_ = dir.file("cloud_script.json");
    record_ = dir.file("cloud_record.jsonl");
    if (!zerafin::testing::write_all(script_, script.dump())) return false;
    if (!proc_.start({zerafin::testing::build_path("tests/fake_cloud"), "--port", std::to_string(port_), "--script",
                      script_, "--record", record_}))
      return false;
    return zerafin::testing::wait_for_port("127.0.0.1", port_, 10);
  }
  std::string url(const std::string& path = "/v1/chat/completions") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<json> requests() const { return read_records(record_); }
  std::string output() const { return proc_.output(); }

 private:
  int port_ = 0;
  std::string script_, record_;
  zerafin::testing::ChildProcess proc_;
};

// The fake review-learning server on its fixed port 5000 (tests in "Port" suites only).
class FakeLearning {
 public:
  // `delay_ms` above 0 makes every reply wait that long (a hanging server).
  bool start(const zerafin::testing::TempDir& dir, const std::string& mode,
             const std::string& rules_body = R"({"rules": []})", long delay_ms = 0) {
    record_ = dir.file("learning_record.jsonl");
    std::string rules = dir.file("learning_rules.json");
    if (!zerafin::testing::write_all(rules, rules_body)) return false;
    if (!proc_.start({zerafin::testing::build_path("tests/fake_learning"), "--port", "5000", "--mode", mode, "--rules",
                      rules, "--record", record_, "--delay-ms", std::to_string(delay_ms)}))
      return false;
    return zerafin::testing::wait_for_port("127.0.0.1", CLOUD_PORT, 10);
  }
  std::vector<json> requests() const { return read_records(record_); }
  void stop() { proc_.stop(); }

 private:
  std::string record_;
  zerafin::testing::ChildProcess proc_;
};

}  // namespace zerafin::review::testhelp
