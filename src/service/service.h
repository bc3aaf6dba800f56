// The service process: module state, the route table with its hooks, and the small routes.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

#include "common/http_server.h"
#include "common/json.h"
#include "common/text.h"

namespace zerafin::service {

// TCP port of the HTTP server.
inline constexpr int PORT = 5001;

// Whole-article mode (true) or paragraph mode (false) of both rewrite routes: true exactly
// when ZERAFIN_FULL_MODEL is unset or "1". Set once at start-up (init_module_state).
extern std::atomic<bool> FULL_MODEL_MODE;
bool full_model_mode_from_env();

// Path of the page served at GET /: the program directory joined with "webui.html".
std::string WEBUI();

// Request ids whose streamed rewrite is to stop, each with the time it was cancelled.
// CANCEL_LOCK guards every access and is held for one set operation at a time; the helpers
// below take it. The set keeps only recent ids: an id older than kCancelMaxAge is dropped
// (and no longer counts as cancelled), and beyond kCancelMaxIds the oldest ones go first.
extern std::map<u32, std::chrono::steady_clock::time_point> CANCEL_SET;
extern std::mutex CANCEL_LOCK;
inline constexpr size_t kCancelMaxIds = 1000;
inline constexpr std::chrono::minutes kCancelMaxAge{10};
void cancel_add(const u32& rid);
bool cancel_contains(const u32& rid);
void cancel_discard(const u32& rid);

// Longest request id the service takes, in characters; a longer one gets the error reply.
inline constexpr size_t kRidLimit = 128;
// The error message for a request id above kRidLimit.
u32 rid_too_long_message();

// Longest article, in characters after trimming, that the rewrite and review routes take; it
// follows the road. The whole-article road puts the article and a reply of up to 1.2 times its
// length into one generation of the engine's 8,192-token context (about 0.7 tokens per
// Chinese character, and some 500 tokens of instructions): 5,000 characters fit. The paragraph
// road generates a paragraph at a time, so only the run's length bounds it: 20,000 characters
// take some 900 completions, tens of minutes on a CPU engine.
inline constexpr size_t kWholeArticleLimit = 5000;
inline constexpr size_t kParagraphArticleLimit = 20000;
// The limit of the road this process takes (FULL_MODEL_MODE).
size_t article_limit();
// A review's draft may run longer than its source: twice the article limit.
size_t draft_limit();
// "文章过长…" with `limit` and the text's length when `text` is longer than `limit`;
// nullopt otherwise.
std::optional<u32> article_too_long(u32v text, size_t limit = article_limit());

// The rewrite level from the raw JSON value of `level` (callers pass 2 when the key is
// absent): a false value gives 3; a number is truncated toward zero; a text must hold a
// decimal integer (sign and white space allowed); true is 1; then clamped to 1..5. Throws
// RequestError for anything else.
int _map_level(const json& level);

// Puts the three CORS headers on a reply (replacing earlier values).
void add_cors(httplib::Response& res);

// Request bodies above this many bytes get HTTP 413 and the connection is closed. The largest
// request the routes take is a review at the paragraph road's limit: a source of 20,000 and a
// draft of 40,000 characters, under 400 KB as JSON even with every character escaped.
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;

// Origins whose pages may use the routes that run the model, the review or the settings:
// the service's own (http://127.0.0.1:5001, http://localhost:5001) and those listed,
// comma-separated, in ZERAFIN_ORIGINS ("null" only when listed).
bool origin_allowed(const std::string& origin);
// Those routes (method and path): a request to one of them whose Origin header is present
// and not allowed is refused with HTTP 403 and the error reply.
bool origin_checked(const std::string& method, const std::string& path);

// Reads the environment into the module state (FULL_MODEL_MODE, the allowed origins).
void init_module_state();

// The connection limits of the service's server (the body limit kMaxBodyBytes).
HttpLimits service_limits();
// Registers the route table, the Host and Origin checks, the CORS hook and the error replies
// on a server that will listen on 127.0.0.1:port.
void register_routes(HttpServer& server, int port);

// Body of the engine start thread: load_model() and its result line.
void _bg_load();

// The service's main: start-up and the HTTP server on 127.0.0.1:PORT. Returns the exit code.
int run();

}  // namespace zerafin::service
