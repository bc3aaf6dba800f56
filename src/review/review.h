// Cloud review and review learning: the review configuration and its settings route, the
// cloud review call, the lesson store and the avoidance rules put before every review.
//
// Nothing here throws to its callers: a review that cannot run gives no result (the caller
// keeps its draft), file and network failures of the review learning fall back silently.
// No key ever reaches a log line, a reply or an error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>

#include "cleanup/cleanup.h"
#include "common/json.h"
#include "common/text.h"

namespace zerafin::review {

// ---------------------------------------------------------------- review configuration

// Master switch of the cloud review.
inline constexpr bool CLAUDE_REVIEW_ENABLED = true;
// Default review key: empty, so no review runs without a key from a request or the file.
inline constexpr const char* CLAUDE_KEY = "";
// Built-in primary review line (an OpenAI-compatible chat-completions endpoint).
inline constexpr const char* CLAUDE_URL = "https://api.anthropic.com/v1/chat/completions";
// Default model of the review request.
inline constexpr const char* CLAUDE_MODEL = "claude-opus-4-5-20251101";

// The default primary review line in effect: the environment variable ZERAFIN_CLAUDE_URL
// when it is set and not blank, else CLAUDE_URL.
std::string default_claude_url();

// Directory that holds claude_config.json, zerafin_errors.json and
// zerafin_rules_cache.json: the program directory, unless a test moved it.
std::string base_dir();
// Tests only: keep the review files in `dir` instead ("" restores the program directory).
void set_base_dir_for_tests(const std::string& dir);

// Removes the temporary files that killed saves left beside the three review files
// (claude_config.json, the lesson store, the rules cache) in the directory of `path`, those
// carrying this process's own id included (left by an earlier process with the same id).
// Runs once per directory and process: every load and save of the three files calls it
// first, so the first use of any of them sweeps all three; later calls do nothing
// (write_file_atomic itself clears what dead processes left before each save).
void sweep_review_file_once(const std::string& path);
// The same sweep for the review files of the program directory, for the service's start-up.
void remove_stale_review_temporaries();

// Path of claude_config.json.
std::string claude_cfg_path();
// The settings file as an object; {} when it is missing, unreadable, not JSON (a leading
// byte-order mark included) or not an object. Read anew on every call.
json _claude_cfg_load();
// Writes cfg over the settings file: indent 2, non-ASCII raw, owner-only (0600), through a
// temporary file and a rename. A file that exists but cannot be parsed is first renamed
// aside. False when the file could not be written.
bool _claude_cfg_save(const json& cfg);

// Effective settings of one review call.
struct ReviewSettings {
  u32 key;                         // effective key ("" when none)
  bool key_from_request = false;   // the key came with the request
  std::string primary;             // primary review line
  bool url_from_request = false;   // the primary line came with the request
  bool url_configured = true;      // the primary line is a configured one: the file's
                                   // claude_url, one of its fallbacks, or the default
  std::string model;               // effective model
  std::vector<std::string> lines;  // review lines: primary first, then the fallbacks
};
// Resolves key, primary line, model and review lines from the request's overrides
// (trimmed here) and the loaded settings `cfg`.
ReviewSettings resolve_settings(const json& cfg, u32v request_key, u32v request_url);

// What GET /api/claude/config answers: success, hasKey, key_len, claude_url, claude_plat
// (the key itself never).
json claude_config_view();
// Stores the members claude_key, claude_url and claude_plat of a settings POST body in the
// settings file (load-modify-save under one lock). nullopt on success, else the error text.
std::optional<u32> claude_config_update(const json& body);

// ---------------------------------------------------------------- cloud review call

// Header map sent with every review request after Authorization and Content-Type.
extern const std::vector<std::pair<std::string, std::string>> CLAUDE_UA;
// The base review prompt (system text after the rules snippet).
extern const u32 REVIEW_BASE_PROMPT;

// Per-attempt time-out of a review call, in seconds: what every caller passes (and a time-out
// that is not positive falls back to). The waits of the routes for a finished review are other
// rules (the paragraph road's 180 s per job, the stream's 30 s per review).
inline constexpr double kReviewAttemptTimeout = 180;

// One cloud review of `deai` (the draft) against `orig` (its source). Returns the reviewed
// text (possibly empty; callers treat "" like no result) or nullopt when no review took
// place: switched off, no key, every review line failed, or the reply was refused (meta
// text, a leak, or unusable_review_answer). `timeout`
// bounds connecting and every wait for reply data, per attempt, in seconds. An empty
// claude_key / claude_url means the configuration decides; a request that names its own
// claude_url (one that is not a configured line) without its own claude_key gets no review:
// the stored key never goes to a line a request chose. Blocks for the network; never throws.
std::optional<u32> review_via_claude(u32v orig, u32v deai, double timeout = kReviewAttemptTimeout,
                                     u32v claude_key = U"", u32v claude_url = U"");

// How the review calls made for one request went. A review call counts on the record
// installed for its thread (set_thread_review_record); none installed, it counts nowhere.
// The reasons are Chinese texts for the page and never hold a key.
struct ReviewCounts {
  long done = 0;            // calls that came back with a usable answer
  long skipped = 0;         // calls that sent nothing: switched off, no key, a request line without its key
  long failed = 0;          // calls that gave nothing usable: every line failed, or the answer was refused
  std::string skip_reason;  // of the latest skipped call ("未设置校对密钥", ...)
  std::string fail_reason;  // of the latest failed call ("云端校对失败：HTTP 500", ...)
};
class ReviewRecord {
 public:
  void answered();
  void skip(std::string why);
  void fail(std::string why);
  ReviewCounts counts() const;

 private:
  mutable std::mutex mu_;
  ReviewCounts c_;
};
// Installs (nullptr: removes) the record the calling thread's review calls count on.
void set_thread_review_record(std::shared_ptr<ReviewRecord> record);
std::shared_ptr<ReviewRecord> thread_review_record();

// Why the cleaned review answer `answer` of `deai` (source `orig`) must not replace the draft,
// as the one log line that says so; nullopt when it may. Refused: a refusal in Chinese or
// English that neither draft nor source holds; a length far outside the draft's and the
// source's; a text no more similar to the draft or the source than unrelated text is.
// "" is never refused here (callers treat it like no result).
std::optional<std::string> unusable_review_answer(u32v orig, u32v deai, u32v answer);

// Removes leaked reasoning lines, bare correction labels and review-term lines from a review
// reply, shrinks runs of blank lines to one, and trims. "" comes back unchanged.
u32 _strip_review_thinking_leak(u32v text);

// The system text of a review request: the rules snippet followed by the base prompt.
u32 review_system_text(u32v snippet);
// The user text: "【原文】\n" + orig (with "．" as ".") + "\n\n【降味后】\n" + deai.
u32 review_user_text(u32v orig, u32v deai);
// The request body (model, messages, max_tokens 6000, temperature 0) as sent.
std::string review_request_body(const std::string& model, u32v system_text, u32v user_text);
// True when the reply text is a refusal or meta text (phrase tables), or carries the leak
// pattern; `why` gets 1 for a phrase hit, 2 for the leak pattern.
bool review_reply_refused(u32v text, int* why = nullptr);

// ---------------------------------------------------------------- lesson store

// Number of unsynced lessons that starts an upload.
inline constexpr int kSyncBatch = 5;

// Path of zerafin_errors.json.
std::string local_db_path();
// The one process-wide reentrant lock around every load-modify-save of the lesson store.
// _load_local and _save_local do not take it; their callers do.
std::recursive_mutex& lesson_store_lock();
// The store, or a new empty store {"lessons": [], "synced_count": 0} when the file is
// missing or unusable (not JSON, a byte-order mark, not an object with a lessons array).
json _load_local();
// Writes the whole store (indent 2, non-ASCII raw) through a temporary file and a rename;
// an existing file that cannot be parsed is renamed aside first. Failures are silent (the
// previous file stays); returns false on failure for callers that care.
bool _save_local(const json& db);
// _load_local and _save_local for the store at `path` (an upload keeps the store it started
// with, whatever happens to the program directory meanwhile).
json load_store_at(const std::string& path);
bool save_store_at(const std::string& path, const json& db);

// ---------------------------------------------------------------- upload and rules

// Review-learning server endpoints (fixed: loopback, port 5000, plain HTTP).
inline constexpr const char* CLOUD_HOST = "127.0.0.1";
inline constexpr int CLOUD_PORT = 5000;
inline constexpr const char* CLOUD_SYNC_PATH = "/api/zerafin_sync";
inline constexpr const char* CLOUD_RULES_PATH = "/api/zerafin_rules";
// Seconds a rules cache counts as fresh. (The retry pause after a failed fetch is also 60 s: a
// separate rule.)
inline constexpr double kRulesTtl = 60;

// Path of zerafin_rules_cache.json.
std::string rules_cache_path();
// The lock held for each read and each write of the rules cache file.
std::mutex& rules_cache_lock();

// Uploads every unsynced lesson in one request (8 s time-out); on an "ok" reply marks the
// lessons it sent as synced, saves the store and starts the refresh job. Returns the number
// sent, 0 on any failure. Holds the lesson store lock only while it picks the unsynced
// lessons and while it marks them, never during the upload, so reviews that record lessons
// meanwhile do not wait for it (their lessons stay unsynced for the next upload). At most
// one upload runs at a time: a call while one runs returns 0 at once, sending nothing.
int sync_to_cloud();
// Starts sync_to_cloud on a detached thread (what the mining does once enough lessons are
// unsynced), so no review waits for the review-learning server. Failures are silent.
void _sync_async();
// Seconds after a failed rules fetch during which no review asks the server again (the
// cache, however old, or the local aggregation serve meanwhile).
inline constexpr double kRulesRetryAfter = 60;
// True while an upload runs.
bool upload_running();
// Tests only: forget when the last rules fetch failed.
void reset_rules_fetch_backoff_for_tests();
// The rules snippet for the next review ("" when there are no rules).
u32 rules_prompt_snippet();
// Rules from the fresh cache, else the server (unless a fetch failed in the last
// kRulesRetryAfter seconds), else the cache however old, else the local aggregation.
std::vector<u32> _fresh_rules();
// GET of the rules (8 s); rewrites the cache on success. nullopt on failure, which also
// holds back the next kRulesRetryAfter seconds of fetches for reviews.
std::optional<std::vector<u32>> _fetch_cloud_rules_now();
// Starts the refresh job (a detached thread running fetch_rules).
void _refresh_cache_async();
// The refresh job's fetch (6 s) and cache write; failures are silent (a failed fetch holds
// back the reviews' own fetches like a failed _fetch_cloud_rules_now).
void fetch_rules();
// At most 8 avoidance rules aggregated from the lesson store (one per type with a total
// count of 3 or more).
std::vector<u32> _local_rules();
// The snippet built from `rules` (first 8), "" for none.
u32 build_rules_snippet(const std::vector<u32>& rules);
// Rules taken from a rules reply body; nullopt when it is not a usable rules reply.
std::optional<std::vector<u32>> parse_rules_reply(std::string_view body);

// Client id of the upload: first 12 hex digits of MD5("0x<node hex>"[:12]), or "unknown".
std::string _machine_id();
// The machine's 48-bit hardware node id (a network adapter's address); nullopt when none
// can be read.
std::optional<uint64_t> uuid_hex();
// Client id for a given node id (the pure part of _machine_id).
std::string machine_id_for_node(uint64_t node);
// Tests only: replace the hardware-address source (an empty function restores the real one).
void set_node_source_for_tests(std::function<std::optional<uint64_t>()> source);

// ---------------------------------------------------------------- paragraph review and repairs

// Reviews one rewritten paragraph `text` against its source paragraph `orig` and returns the
// paragraph the user gets: the review's answer after the number re-locks, the copy fix, the
// leader-word and punctuation tidy-up and the pull-back and copy guards; the (length-capped)
// draft when the review gives nothing; `text` unchanged for a heading or summary source.
// Mines the change from the draft to the review's answer after the number re-locks for
// lessons; nothing when the answer is the draft or lost to it in the pull-back guard. `allow_regen` lets the copy fix
// regenerate with the model. Thread-safe; blocks for the review and any regeneration.
u32 apply_review(u32v orig, u32v text, u32v claude_key = U"", u32v claude_url = U"", bool allow_regen = false);
// The number re-locks every review answer gets against its source paragraph: restore_numbers,
// lock_numbers, lock_units, lock_vague, lock_yuan, each on (orig, fixed).
u32 relock_review_numbers(u32v orig, u32v fixed);
// Breaks up sentences of the reviewed text `fixed` that still copy `orig`; regenerates or
// locally varies a paragraph that still copies or is garbled (the model only when
// `allow_regen`). Always returns a text.
u32 _post_review_echo_fix(u32v fixed, u32v orig, bool allow_regen = false);

// ---------------------------------------------------------------- leader words

// The leader-word passes of the cleanup (cleanup/cleanup.h), run on review output too.
using cleanup::_dedup_leaders;
using cleanup::_strip_extra_leaders;
// Rewrites with the tweak phrase table the sentences of `text` that still mirror their
// aligned source sentence (ratio above 0.88); `text` unchanged when nothing aligns.
u32 _post_structure_tweak(u32v text, u32v orig);
// Applies the tweak phrase table to one sentence.
u32 _tweak_sentence(u32v s);
// The tweak phrase table: ordered (replaced, replacement) pairs.
extern const std::vector<std::pair<u32, u32>> TWEAK_REP;

// ---------------------------------------------------------------- hard-error mining

// Negation characters, in order.
extern const std::vector<u32> NEG_WORDS;
// Characters of official titles, offices and administrative units marking a proper name.
extern const u32 PN_CHARS;
// Records the hard errors of the change from the draft `deai` to the final text `fixed`
// (source paragraph `orig`) as lessons, under the lesson store lock; a call that adds a
// lesson and leaves kSyncBatch or more unsynced starts a background upload (_sync_async).
// Does nothing (the store untouched) when either is empty or they are equal. Silent.
void record_errors(u32v orig, u32v deai, u32v fixed);
// The whole sentence(s) of `text` around [s, e), trimmed, without the closing boundary.
u32 _extract_sentence(u32v text, size_t s, size_t e);
// "数字错误", "语义反转", "专名错误", or nullopt when the change is no hard error.
std::optional<u32> classify_hard_error(u32v old_s, u32v new_s);
// True when `s` holds a negation character anywhere.
bool _has_neg(u32v s);
// True when `s` holds a proper-name character and has at most 60 characters.
bool _looks_proper_name(u32v s);

}  // namespace zerafin::review
