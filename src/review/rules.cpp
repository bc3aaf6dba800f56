// Lesson upload to the review-learning server, the avoidance rules (rules cache, server,
// local aggregation), the rules snippet and the client id.
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "common/files.h"
#include "common/http.h"
#include "common/json.h"
#include "review/members.h"
#include "review/review.h"
#include "review/review_tables.h"

namespace zerafin::review {

namespace {

// Time-outs of the review-learning server's calls, in seconds: an upload of lessons, a fetch
// of the rules a review waits for, a refresh of the cache in the background. (The first two
// share 8 s: separate rules.)
constexpr int kSyncTimeoutSeconds = 8;
constexpr int kFetchTimeoutSeconds = 8;
constexpr int kRefreshTimeoutSeconds = 6;
// Rules a review prompt carries at most.
constexpr size_t kMaxRules = 8;

// Wall-clock time rather than a steady clock, because the `ts` written to the cache file is
// compared again after a restart.
double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::mutex& node_source_mutex() {
  static std::mutex m;
  return m;
}
std::function<std::optional<uint64_t>()>& node_source() {
  static std::function<std::optional<uint64_t>()> f;
  return f;
}

// A lesson's count as a number, 1 when absent or not a number.
double lesson_count(const json& lesson) {
  auto it = lesson.find("count");
  if (it == lesson.end() || !it->is_number()) return 1;
  return it->get<double>();
}

// A missing `ts` stays 0, so the cache dates from 1970 for the RULES_TTL test, while its rules can
// still serve _fresh_rules as a fallback.
struct CacheRead {
  double ts = 0;
  std::vector<u32> rules;
};

// The rules cache, or nullopt when it is missing or unusable. Takes the cache lock.
std::optional<CacheRead> read_cache() {
  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> guard(rules_cache_lock());
    sweep_review_file_once(rules_cache_path());
    text = read_file(rules_cache_path());
  }
  if (!text) return std::nullopt;
  auto v = parse_json(*text);
  if (!v || !v->is_object()) return std::nullopt;
  CacheRead c;
  if (auto ts = v->find("ts"); ts != v->end()) {
    if (!ts->is_number()) return std::nullopt;
    c.ts = ts->get<double>();
  }
  if (auto rules = v->find("rules"); rules != v->end() && rules->is_array()) {
    for (const auto& r : *rules)
      if (r.is_string()) c.rules.push_back(json_u32(r));
  }
  return c;
}

// Rewrites the rules cache with `rules`. Takes the cache lock; failures are silent.
void write_cache(const std::vector<u32>& rules) {
  json cache = json::object();
  cache["ts"] = now_seconds();
  json arr = json::array();
  for (const auto& r : rules) arr.push_back(to_utf8(r));
  cache["rules"] = std::move(arr);
  cache["from_cloud"] = true;
  std::string text = dump_event(cache);
  std::lock_guard<std::mutex> guard(rules_cache_lock());
  sweep_review_file_once(rules_cache_path());
  // The rules quote users' sentences: owner-only, like the lesson store.
  write_file_atomic(rules_cache_path(), text, 0600);
}

// When the last rules fetch failed (seconds since the epoch); far in the past when none did.
constexpr double NO_FAILURE = -1e18;
std::atomic<double>& fetch_failed_at() {
  static std::atomic<double> t{NO_FAILURE};
  return t;
}

// True while an upload runs.
std::atomic<bool>& uploading() {
  static std::atomic<bool> flag{false};
  return flag;
}

std::optional<std::vector<u32>> get_rules(int timeout_s) {
  httplib::Client cli(CLOUD_HOST, CLOUD_PORT);
  cli.set_connection_timeout(timeout_s, 0);
  cli.set_read_timeout(timeout_s, 0);
  cli.set_write_timeout(timeout_s, 0);
  cli.set_keep_alive(false);
  auto res = cli.Get(CLOUD_RULES_PATH);
  std::optional<std::vector<u32>> rules;
  if (res && res->status >= 200 && res->status < 300) rules = parse_rules_reply(res->body);
  // A reply that arrives but does not parse counts as a failure too, while an empty rule list is a
  // success and clears the time. The background refresh also comes through here, so its failure
  // holds back the next fetch by _fresh_rules.
  fetch_failed_at() = rules ? NO_FAILURE : now_seconds();
  return rules;
}

// The unsynced lessons of a store as sent, each with its place in the store.
struct Batch {
  json lessons = json::array();
  // Runs parallel to `lessons`: entry k came from index places[k] of the store. If lessons 0 and 2
  // of four are already synced, it holds 1 and 3.
  std::vector<size_t> places;
  bool usable = true;  // false: a lesson that cannot be sent fails the whole upload
};

Batch unsynced_lessons(const json& db) {
  Batch b;
  auto all = db.find("lessons");
  if (all == db.end() || !all->is_array()) return b;
  const json& lessons = *all;
  for (size_t i = 0; i < lessons.size(); ++i) {
    const json& lesson = lessons[i];
    if (!lesson.is_object()) {
      b.usable = false;
      return b;
    }
    auto s = lesson.find("synced");
    if (s != lesson.end() && truthy(*s)) continue;
    auto type = lesson.find("type");
    if (type == lesson.end()) {
      b.usable = false;
      return b;
    }
    json item = json::object();
    item["type"] = *type;
    for (const char* key : {"error_sentence", "fixed_sentence", "original"}) {
      auto it = lesson.find(key);
      item[key] = it == lesson.end() ? json("") : *it;
    }
    auto count = lesson.find("count");
    item["count"] = count == lesson.end() ? json(1) : *count;
    b.lessons.push_back(std::move(item));
    b.places.push_back(i);
  }
  return b;
}

// A lesson of the reloaded store is the one sent from its place when it still has the sent
// type and sentence (lessons are only ever appended, but the file may have been replaced).
bool same_lesson(const json& lesson, const json& sent) {
  if (!lesson.is_object()) return false;
  auto type = lesson.find("type");
  auto sentence = lesson.find("error_sentence");
  return type != lesson.end() && *type == sent["type"] &&
         (sentence == lesson.end() ? json("") : *sentence) == sent["error_sentence"];
}

// The upload of the store at `path`; the caller holds the one-upload flag.
int upload_lessons(const std::string& path) {
  Batch batch;
  {
    std::lock_guard<std::recursive_mutex> guard(lesson_store_lock());
    batch = unsynced_lessons(load_store_at(path));
  }
  if (!batch.usable || batch.lessons.empty()) return 0;
  const int n = static_cast<int>(batch.places.size());
  json upload = json::object();
  upload["client_id"] = _machine_id();
  upload["lessons"] = batch.lessons;

  httplib::Client cli(CLOUD_HOST, CLOUD_PORT);
  cli.set_connection_timeout(kSyncTimeoutSeconds, 0);
  cli.set_read_timeout(kSyncTimeoutSeconds, 0);
  cli.set_write_timeout(kSyncTimeoutSeconds, 0);
  cli.set_keep_alive(false);
  auto res = cli.Post(CLOUD_SYNC_PATH, dump_request(upload), "application/json");
  if (!res || res->status < 200 || res->status >= 300) return 0;
  auto reply = parse_json(res->body);
  if (!reply || !reply->is_object()) return 0;
  auto status = reply->find("status");
  if (status == reply->end() || !status->is_string() || status->get<std::string>() != "ok") return 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lesson_store_lock());
    json db = load_store_at(path);
    json& lessons = db["lessons"];
    bool marked = false;
    for (size_t k = 0; k < batch.places.size(); ++k) {
      const size_t i = batch.places[k];
      if (i < lessons.size() && same_lesson(lessons[i], batch.lessons[k])) {
        lessons[i]["synced"] = true;
        marked = true;
      }
    }
    if (marked) save_store_at(path, db);
  }
  _refresh_cache_async();
  return n;
}

// Takes the one-upload flag; false when an upload already runs.
bool claim_upload() {
  bool idle = false;
  return uploading().compare_exchange_strong(idle, true);
}

// The upload of the store at `path` for the holder of the flag, which it then gives back.
int upload_and_release(const std::string& path) {
  int n = 0;
  try {
    // The catch-all matters twice: an exception leaving a detached thread would end the program,
    // and the flag would stay set and block later uploads.
    n = upload_lessons(path);
  } catch (...) {
    n = 0;
  }
  uploading() = false;
  return n;
}

std::string hex_lower(const unsigned char* data, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// First adapter address that is not all zeros, interfaces in name order, loopback skipped.
std::optional<uint64_t> read_hardware_node() {
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec))
    names.push_back(entry.path().filename().string());
  if (ec) return std::nullopt;
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    if (name == "lo") continue;
    auto text = read_file("/sys/class/net/" + name + "/address");
    if (!text) continue;
    unsigned b[6];
    if (std::sscanf(text->c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) continue;
    uint64_t node = 0;
    for (unsigned v : b) node = (node << 8) | v;
    if (node != 0) return node;
  }
  return std::nullopt;
}

}  // namespace

std::string rules_cache_path() { return path_join(base_dir(), "zerafin_rules_cache.json"); }

std::mutex& rules_cache_lock() {
  static std::mutex m;
  return m;
}

// An object without "rules" is a valid empty list, while a "rules" that is not an array, or an
// entry that is not an object, fails the whole reply. Entries whose rule is missing, empty or not
// a string are just left out.
std::optional<std::vector<u32>> parse_rules_reply(std::string_view body) {
  auto v = parse_json(body);
  if (!v || !v->is_object()) return std::nullopt;
  std::vector<u32> rules;
  auto it = v->find("rules");
  if (it == v->end()) return rules;
  if (!it->is_array()) return std::nullopt;
  for (const auto& e : *it) {
    if (!e.is_object()) return std::nullopt;
    auto r = e.find("rule");
    if (r == e.end() || !r->is_string()) continue;
    u32 text = json_u32(*r);
    if (!text.empty()) rules.push_back(std::move(text));
  }
  return rules;
}

std::optional<std::vector<u32>> _fetch_cloud_rules_now() {
  auto rules = get_rules(kFetchTimeoutSeconds);
  if (!rules) return std::nullopt;
  write_cache(*rules);
  return rules;
}

void fetch_rules() {
  auto rules = get_rules(kRefreshTimeoutSeconds);
  if (rules) write_cache(*rules);
}

void _refresh_cache_async() {
  try {
    std::thread([] { fetch_rules(); }).detach();
  } catch (...) {
    // no thread, no refresh
  }
}

std::vector<u32> _local_rules() {
  json db;
  {
    std::lock_guard<std::recursive_mutex> guard(lesson_store_lock());
    db = _load_local();
  }
  struct Group {
    u32 type;
    double total = 0;
    const json* best = nullptr;
    double best_count = 0;
  };
  std::vector<Group> groups;
  for (const auto& lesson : db["lessons"]) {
    if (!lesson.is_object()) continue;
    u32 type = LOCAL_RULE_OTHER_TYPE;
    if (auto t = lesson.find("type"); t != lesson.end() && t->is_string()) type = json_u32(*t);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.type == type; });
    if (g == groups.end()) {
      groups.push_back(Group{type});
      g = groups.end() - 1;
    }
    double c = lesson_count(lesson);
    g->total += c;
    if (g->best == nullptr || c > g->best_count) {
      g->best = &lesson;
      g->best_count = c;
    }
  }
  std::vector<u32> rules;
  for (const auto& g : groups) {
    if (g.total < 3 || g.best == nullptr) continue;
    u32 rule = LOCAL_RULE_OPEN;
    rule.append(g.type).append(LOCAL_RULE_FREQUENT);
    rule.append(1, U'"').append(slice(text_member(*g.best, "error_sentence"), 0, 40));
    rule.append(1, U'"').append(LOCAL_RULE_MIDDLE);
    rule.append(1, U'"').append(slice(text_member(*g.best, "fixed_sentence"), 0, 40));
    rule.append(1, U'"').append(LOCAL_RULE_CLOSE);
    rules.push_back(std::move(rule));
    if (rules.size() == kMaxRules) break;
  }
  return rules;
}

std::vector<u32> _fresh_rules() {
  if (auto c = read_cache(); c && now_seconds() - c->ts < kRulesTtl && !c->rules.empty()) return c->rules;
  if (now_seconds() - fetch_failed_at().load() >= kRulesRetryAfter) {
    if (auto fetched = _fetch_cloud_rules_now(); fetched && !fetched->empty()) return *fetched;
  }
  if (auto c = read_cache(); c && !c->rules.empty()) return c->rules;
  return _local_rules();
}

u32 build_rules_snippet(const std::vector<u32>& rules) {
  if (rules.empty()) return u32();
  u32 out = RULES_SNIPPET_HEADER;
  out += U'\n';
  size_t n = std::min(rules.size(), kMaxRules);
  for (size_t i = 0; i < n; ++i) {
    if (i) out += U'\n';
    out += U"- ";
    out += rules[i];
  }
  out += U"\n\n";
  return out;
}

u32 rules_prompt_snippet() { return build_rules_snippet(_fresh_rules()); }

int sync_to_cloud() {
  if (!claim_upload()) return 0;
  return upload_and_release(local_db_path());
}

// Once started, the thread owns the flag and gives it back in upload_and_release; the catch below
// covers the case where no thread came up. The path is captured by value because the thread
// outlives this call.
void _sync_async() {
  if (!claim_upload()) return;
  try {
    std::thread([path = local_db_path()] { upload_and_release(path); }).detach();
  } catch (...) {
    uploading() = false;  // no thread, no upload: the next lesson tries again
  }
}

bool upload_running() { return uploading().load(); }

void reset_rules_fetch_backoff_for_tests() { fetch_failed_at() = NO_FAILURE; }

std::string machine_id_for_node(uint64_t node) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(node));
  std::string text = std::string(buf).substr(0, 12);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1 || len < 6) return "unknown";
  return hex_lower(digest, len).substr(0, 12);
}

std::optional<uint64_t> uuid_hex() {
  std::function<std::optional<uint64_t>()> source;
  {
    std::lock_guard<std::mutex> guard(node_source_mutex());
    source = node_source();
  }
  // Called on a copy after the lock is released, so a slow source does not hold up
  // set_node_source_for_tests. Its nullopt is final: the hardware is not read instead, and
  // _machine_id gives "unknown".
  if (source) return source();
  return read_hardware_node();
}

void set_node_source_for_tests(std::function<std::optional<uint64_t>()> source) {
  std::lock_guard<std::mutex> guard(node_source_mutex());
  node_source() = std::move(source);
}

std::string _machine_id() {
  try {
    auto node = uuid_hex();
    if (!node) return "unknown";
    return machine_id_for_node(*node);
  } catch (...) {
    return "unknown";
  }
}

}  // namespace zerafin::review
