#include "service/service.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/http.h"
#include "common/log.h"
#include "engine/engine.h"
#include "review/review.h"
#include "service/routes.h"
#include "service/run_status.h"

namespace zerafin::service {

// Atomic because request threads read it without a lock. api_rewrite takes the whole-article road
// when it is true and the paragraph road otherwise.
std::atomic<bool> FULL_MODEL_MODE{true};
// Each cancelled id with the time of its latest cancellation; read or change it only with
// CANCEL_LOCK held.
std::map<u32, std::chrono::steady_clock::time_point> CANCEL_SET;
std::mutex CANCEL_LOCK;

// Unset or exactly "1" means true; every other value, such as "0", "true" or an empty one, means
// false.
bool full_model_mode_from_env() {
  const char* v = std::getenv("ZERAFIN_FULL_MODEL");
  return !v || std::string(v) == "1";
}

namespace {

std::mutex& origins_mutex() {
  static std::mutex m;
  return m;
}
// Hold origins_mutex for as long as the returned reference is in use, since init_module_state
// replaces the contents.
std::vector<std::string>& extra_origins() {
  static std::vector<std::string> v;
  return v;
}

// The comma-separated origins of ZERAFIN_ORIGINS, trimmed, empty entries dropped.
std::vector<std::string> origins_from_env() {
  std::vector<std::string> out;
  const char* v = std::getenv("ZERAFIN_ORIGINS");
  if (!v) return out;
  for (const u32& piece : split(from_utf8(v), U",")) {
    const u32 o = strip(piece);
    if (!o.empty()) out.push_back(to_utf8(o));
  }
  return out;
}

}  // namespace

void init_module_state() {
  FULL_MODEL_MODE.store(full_model_mode_from_env());
  std::lock_guard<std::mutex> g(origins_mutex());
  extra_origins() = origins_from_env();
}

// The comparison is exact, so an origin with a trailing slash or in another letter case does not
// match.
bool origin_allowed(const std::string& origin) {
  if (origin == "http://127.0.0.1:5001" || origin == "http://localhost:5001") return true;
  std::lock_guard<std::mutex> g(origins_mutex());
  const auto& extra = extra_origins();
  return std::find(extra.begin(), extra.end(), origin) != extra.end();
}

bool origin_checked(const std::string& method, const std::string& path) {
  if (path == "/api/claude/config") return method == "GET" || method == "HEAD" || method == "POST";
  if (method != "POST") return false;
  return path == "/api/rewrite" || path == "/api/rewrite/stream" || path == "/api/review" || path == "/api/cancel";
}

std::string WEBUI() { return path_join(program_dir(), "webui.html"); }

namespace {
// Drops the ids older than kCancelMaxAge, then the oldest beyond `keep`. CANCEL_LOCK held.
void cancel_prune(std::chrono::steady_clock::time_point now, size_t keep) {
  for (auto it = CANCEL_SET.begin(); it != CANCEL_SET.end();) {
    it = now - it->second > kCancelMaxAge ? CANCEL_SET.erase(it) : std::next(it);
  }
  while (CANCEL_SET.size() > keep) {
    auto oldest = std::min_element(CANCEL_SET.begin(), CANCEL_SET.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    CANCEL_SET.erase(oldest);
  }
}
}  // namespace

void cancel_add(const u32& rid) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> g(CANCEL_LOCK);
  if (!CANCEL_SET.count(rid)) cancel_prune(now, kCancelMaxIds - 1);
  CANCEL_SET[rid] = now;
}
bool cancel_contains(const u32& rid) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> g(CANCEL_LOCK);
  auto it = CANCEL_SET.find(rid);
  return it != CANCEL_SET.end() && now - it->second <= kCancelMaxAge;
}
void cancel_discard(const u32& rid) {
  std::lock_guard<std::mutex> g(CANCEL_LOCK);
  CANCEL_SET.erase(rid);
}

u32 rid_too_long_message() { return U"rid 过长（最多 " + from_utf8(std::to_string(kRidLimit)) + U" 个字符）"; }

size_t article_limit() { return FULL_MODEL_MODE.load() ? kWholeArticleLimit : kParagraphArticleLimit; }
size_t draft_limit() { return 2 * article_limit(); }

std::optional<u32> article_too_long(u32v text, size_t limit) {
  if (text.size() <= limit) return std::nullopt;
  return U"文章过长：单次最多 " + from_utf8(std::to_string(limit)) + U" 字，本次 " +
         from_utf8(std::to_string(text.size())) + U" 字，请分成几部分改写";
}

// ---- level ----

namespace {
int clamp_level(long long v) { return v <= 1 ? 1 : v >= 5 ? 5 : int(v); }

// int(text) for a decimal integer text: white space around, a sign, digits with single
// underscores between them. Saturates far beyond the clamp range.
std::optional<long long> parse_int_text(u32v raw) {
  u32 s = strip(raw);
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) neg = s[i++] == U'-';
  // Blank text or a lone sign holds no number.
  if (i >= s.size()) return std::nullopt;
  long long v = 0;
  bool prev_digit = false;
  for (; i < s.size(); ++i) {
    char32_t c = s[i];
    // An underscore counts only between two digits: "1_0" reads as 10, while "_1", "1__0" and "1_"
    // reach the digit test below and are refused.
    if (c == U'_' && prev_digit && i + 1 < s.size() && digit_value(s[i + 1]) >= 0) {
      prev_digit = false;
      continue;
    }
    int d = digit_value(c);
    if (d < 0) return std::nullopt;
    // Once v reaches 10^12 further digits are checked but no longer added, so v stays below 10^13
    // and cannot overflow.
    if (v < 1000000000000LL) v = v * 10 + d;
    prev_digit = true;
  }
  return neg ? -v : v;
}
}  // namespace

// Turns the request's level into 1 to 5. A false JSON value gives 3 and true gives 1; numbers and
// integer texts are clamped, so "12" gives 5 and -4 gives 1. Anything else throws RequestError.
int _map_level(const json& level) {
  if (!truthy(level)) return 3;
  if (level.is_boolean()) return 1;
  // Must come before the signed case, which also accepts unsigned values: 2^63 read as a signed
  // number would turn negative and give 1 instead of 5.
  if (level.is_number_unsigned()) {
    uint64_t v = level.get<uint64_t>();
    return v >= 5 ? 5 : clamp_level((long long)v);
  }
  if (level.is_number_integer()) return clamp_level(level.get<long long>());
  if (level.is_number_float()) {
    double d = level.get<double>();
    if (std::isnan(d)) throw RequestError("cannot convert float NaN to integer");
    if (std::isinf(d)) throw RequestError("cannot convert float infinity to integer");
    // Fractions are cut towards zero, so 2.9 gives 2 and 0.5 gives 1. The range is tested on the
    // double because converting one that does not fit an int is undefined.
    double t = std::trunc(d);
    return t <= 1 ? 1 : t >= 5 ? 5 : int(t);
  }
  if (level.is_string()) {
    u32 s = json_u32(level);
    if (auto v = parse_int_text(s)) return clamp_level(*v);
    throw RequestError("invalid literal for int() with base 10: '" + level.get<std::string>() + "'");
  }
  throw RequestError(std::string("int() argument must be a string or a number, not '") +
                     (level.is_array() ? "list" : "dict") + "'");
}

// ---- hooks and small routes ----

void add_cors(httplib::Response& res) {
  // set_header adds a value; the hook replaces whatever an earlier step put there.
  static const std::pair<const char*, const char*> kCors[] = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Methods", "GET,POST,OPTIONS"},
      {"Access-Control-Allow-Headers", "Content-Type"},
  };
  for (const auto& [name, value] : kCors) {
    res.headers.erase(name);
    res.set_header(name, value);
  }
}

namespace {

// The page is read from disk on every request and marked uncacheable, so a changed file shows on
// the next load. A missing file ends as the plain 500 reply.
void index(const httplib::Request&, httplib::Response& res) {
  auto page = read_file(WEBUI());
  if (!page) throw std::runtime_error("page file missing");
  res.set_content(*page, "text/html; charset=utf-8");
  res.set_header("Cache-Control", "no-store, no-cache, must-revalidate");
  res.set_header("Pragma", "no-cache");
  res.set_header("Expires", "0");
}

void api_status(const httplib::Request&, httplib::Response& res) {
  engine::init();
  // Loaded only when the answering server is one the engine client launched or adopted:
  // a server it refused (another user's) is never used for a rewrite.
  bool running = engine::model_loaded();
  json reply = json::object();
  reply["engineMode"] = engine::engine_mode_name();
  reply["isModelLoaded"] = running;
  reply["modelFile"] = to_utf8(U"泽芬-3B + 原样化数据");
  // What the page tells before a run: the road and the limits this process keeps.
  reply["fullModelMode"] = FULL_MODEL_MODE.load();
  reply["articleLimit"] = article_limit();
  reply["draftLimit"] = draft_limit();
  reply["bodyLimit"] = kMaxBodyBytes;
  // The run mode, and where the engine was looked for when none serves.
  reply["mode"] = FULL_MODEL_MODE.load() ? "whole" : "paragraph";
  json eng = json::object();
  eng["state"] = running ? "ok" : "missing";
  eng["reason"] = running ? "" : engine_absence_reason();
  if (!running) eng["searched"] = engine::engine_search_dirs();
  reply["engine"] = std::move(eng);
  reply_json(res, reply);
}

void api_cancel(const httplib::Request& req, httplib::Response& res) {
  json body = request_object_or_empty(req);
  u32 rid = read_text(body, "rid");  // RequestError -> HTTP 500
  if (rid.empty()) {
    reply_error(res, U"缺少 rid");
    return;
  }
  if (rid.size() > kRidLimit) {
    reply_error(res, rid_too_long_message());
    return;
  }
  cancel_add(rid);
  log_print("[stream] 收到前端取消请求 rid=", slice(rid, 0, 8));
  reply_json(res, json{{"success", true}});
}

// One handler serves both methods when both flags are set, and then branches on req.method as
// api_claude_config does.
struct Route {
  const char* path;
  bool get, post;
  HttpServer::Handler handler;
};

// A GET route also lists HEAD, so the settings route gives "GET, HEAD, OPTIONS, POST".
std::string allow_header(const Route& r) {
  // Sorted as a set of method names.
  std::string a;
  auto add = [&](const char* m) { a += a.empty() ? m : std::string(", ") + m; };
  if (r.get) add("GET");
  if (r.get) add("HEAD");
  add("OPTIONS");
  if (r.post) add("POST");
  return a;
}

void plain_status(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

}  // namespace

HttpLimits service_limits() {
  HttpLimits l;
  l.max_body = kMaxBodyBytes;
  return l;
}

void register_routes(HttpServer& srv, int port) {
  const std::vector<Route> routes = {
      {"/", true, false, index},
      {"/api/status", true, false, api_status},
      {"/api/rewrite", false, true, api_rewrite},
      {"/api/claude/config", true, true, api_claude_config},
      {"/api/review", false, true, api_review},
      {"/api/cancel", false, true, api_cancel},
      {"/api/rewrite/stream", false, true, api_rewrite_stream},
  };

  // Only requests that name this service in their Host header are served: a page on
  // another site must not reach the loopback service through a rebound domain name.
  const std::string host_ip = "127.0.0.1:" + std::to_string(port);
  const std::string host_name = "localhost:" + std::to_string(port);
  srv.set_pre_routing([host_ip, host_name](const httplib::Request& req, httplib::Response& res) {
    std::string host = ascii_lower(req.get_header_value("Host"));
    if (host != host_ip && host != host_name) {
      plain_status(res, 403, "Forbidden\n");
      return true;
    }
    // A page of another site may not run the model or the review, nor read the settings:
    // the browser sends its Origin, scripts and the service's own page pass.
    if (req.has_header("Origin") && origin_checked(req.method, req.path) &&
        !origin_allowed(req.get_header_value("Origin"))) {
      reply_error(res, U"请求来源不被允许");
      res.status = 403;
      return true;
    }
    return false;
  });

  for (const auto& r : routes) {
    const std::string path = r.path;
    auto not_allowed = [allow = allow_header(r)](const httplib::Request&, httplib::Response& res) {
      plain_status(res, 405, "Method Not Allowed\n");
      res.set_header("Allow", allow);
    };
    srv.route("GET", path, r.get ? r.handler : HttpServer::Handler(not_allowed));
    srv.route("POST", path, r.post ? r.handler : HttpServer::Handler(not_allowed));
    for (const char* m : {"PUT", "PATCH", "DELETE"}) srv.route(m, path, not_allowed);
    srv.route("OPTIONS", path, [allow = allow_header(r)](const httplib::Request&, httplib::Response& res) {
      res.status = 200;
      res.set_header("Allow", allow);
    });
  }

  srv.set_exception_reply(
      [](const httplib::Request&, httplib::Response& res) { plain_status(res, 500, "Internal Server Error\n"); });
  srv.set_not_found([](const httplib::Request&, httplib::Response& res) { plain_status(res, 404, "Not Found\n"); });
  // Runs on every reply before its head goes out, streamed replies and refusals included.
  srv.set_post_routing([](const httplib::Request&, httplib::Response& res) { add_cors(res); });
}

// Runs on a detached thread, where an escaping exception would terminate the process, so
// everything is caught and logged. The message is cut as code points, which keeps a multi-byte
// character whole.
void _bg_load() {
  try {
    bool ok = engine::load_model();
    log_print("ZerafinAPI", ok ? "就绪" : "未就绪");
  } catch (const std::exception& e) {
    log_print("ZerafinAPI 后台加载异常:", to_utf8(slice(from_utf8(e.what()), 0, 200)));
  } catch (...) {
    log_print("ZerafinAPI 后台加载异常:", "unknown");
  }
}

int run() {
  // One allocator arena per thread, as glibc gives up to eight per core, leaves the memory a
  // burst of large requests freed spread over arenas that are never given back; a few arenas
  // serve the service's threads as well and return it.
  ::mallopt(M_ARENA_MAX, 8);
  engine::capture_secret_settings();
  ignore_sigpipe();
  init_module_state();
  // Temporary files that a killed save of the settings or the lesson files left behind.
  review::remove_stale_review_temporaries();
  HttpServer srv(service_limits());
  register_routes(srv, PORT);
  log_print("启动泽芬引擎服务...");
  std::thread(_bg_load).detach();
  if (!srv.bind("127.0.0.1", PORT)) {
    log_print("[service] 无法绑定 127.0.0.1:" + std::to_string(PORT));
    return 1;
  }
  srv.listen();
  return 0;
}

}  // namespace zerafin::service
