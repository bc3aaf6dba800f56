// The cloud review call: request building, the ordered review lines with their attempts,
// and the checks and cleanup of the reply.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/http.h"
#include "common/json.h"
#include "common/log.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "review/review.h"
#include "review/review_tables.h"

namespace zerafin::review {

namespace {

// Sends a source text and its rewritten draft to a chat-style review service and gives back the
// corrected text, or nullopt when the draft should stay. review_via_claude resolves the settings,
// builds one request body and tries the review lines in order, with up to three posts for each. A
// line must pass parse_endpoint and the plain-http check before post_review sends it the key. The
// reply is unpacked, cleaned, tested for phrases and leaks, then compared with both texts.
// Transport and format failures move on to the next line, while a reply rejected for its content
// ends the call.
constexpr const char* CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

struct Endpoint {
  bool https = false;
  std::string host;
  int port = 0;
  std::string path;  // path and query
};

// Splits an http(s) URL. Error text in `why` (never the URL itself).
std::optional<Endpoint> parse_endpoint(const std::string& url, std::string& why) {
  size_t p = url.find("://");
  if (p == std::string::npos) {
    why = "地址无效";
    return std::nullopt;
  }
  Endpoint e;
  std::string scheme = ascii_lower(url.substr(0, p));
  if (scheme == "https") {
    e.https = true;
  } else if (scheme != "http") {
    why = "不支持的协议";
    return std::nullopt;
  }
  std::string rest = url.substr(p + 3);
  size_t end = rest.find_first_of("/?#");
  std::string authority = end == std::string::npos ? rest : rest.substr(0, end);
  std::string tail = end == std::string::npos ? "" : rest.substr(end);
  if (size_t hash = tail.find('#'); hash != std::string::npos) tail = tail.substr(0, hash);
  if (tail.empty() || tail[0] != '/') tail = "/" + tail;
  if (authority.find('@') != std::string::npos) {
    why = "地址含用户信息";
    return std::nullopt;
  }
  std::string host = authority;
  std::string port;
  // Brackets are handled first because an IPv6 address has colons of its own: "[::1]:8080" gives
  // host "::1" and port "8080".
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) {
      why = "地址无效";
      return std::nullopt;
    }
    std::string after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        why = "地址无效";
        return std::nullopt;
      }
      port = after.substr(1);
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty()) {
    why = "地址无效";
    return std::nullopt;
  }
  e.host = ascii_lower(host);
  e.port = e.https ? 443 : 80;
  // An empty port, as in "host:", keeps the scheme's default. The five-digit limit comes before
  // std::stoi so that the value cannot overflow; 70000 passes it and is turned down by the range
  // test.
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
      why = "端口无效";
      return std::nullopt;
    }
    e.port = std::stoi(port);
    if (e.port <= 0 || e.port > 65535) {
      why = "端口无效";
      return std::nullopt;
    }
  }
  e.path = tail;
  return e;
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  if (host.rfind("127.", 0) != 0) return false;
  // 127.a.b.c with digits only
  int dots = 0;
  for (char c : host) {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

// Host of a review line for the log: the third piece of the line cut at "/", without user
// information, query or fragment.
std::string host_for_log(const std::string& url) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    size_t slash = url.find('/', start);
    pieces.push_back(url.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string host = pieces.size() >= 3 ? pieces[2] : url;
  if (size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  if (size_t q = host.find_first_of("?#"); q != std::string::npos) host = host.substr(0, q);
  return host;
}

// An empty `error` from post_review means a 2xx status. Other HTTP replies keep their real status
// beside the error, which lets the caller tell 429 from a network failure.
struct Reply {
  int status = -1;  // -1: no HTTP reply
  std::string body;
  std::string error;
};

void set_timeouts(httplib::Client& cli, double timeout) {
  if (!(timeout > 0)) timeout = kReviewAttemptTimeout;
  auto sec = static_cast<time_t>(std::floor(timeout));
  auto usec = static_cast<time_t>((timeout - static_cast<double>(sec)) * 1e6);
  cli.set_connection_timeout(sec, usec);
  cli.set_read_timeout(sec, usec);
  cli.set_write_timeout(sec, usec);
}

Reply post_review(const Endpoint& e, const std::string& key, const std::string& body, double timeout) {
  Reply out;
  std::string origin = (e.https ? "https://" : "http://") +
                       (e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host) + ":" +
                       std::to_string(e.port);
  httplib::Client cli(origin);
  if (!cli.is_valid()) {
    out.error = "无法建立客户端";
    return out;
  }
  set_timeouts(cli, timeout);
  cli.set_follow_location(false);
  cli.set_keep_alive(false);
  if (e.https) {
    cli.set_ca_cert_path(CA_BUNDLE);
    cli.enable_server_certificate_verification(true);
  }
  httplib::Request req;
  req.method = "POST";
  req.path = e.path;
  req.headers.emplace("Authorization", "Bearer " + key);
  req.headers.emplace("Content-Type", "application/json");
  for (const auto& [name, value] : CLAUDE_UA) req.headers.emplace(name, value);
  req.body = body;
  auto res = cli.send(req);
  if (!res) {
    out.error = "网络错误: " + httplib::to_string(res.error());
    return out;
  }
  out.status = res->status;
  out.body = std::move(res->body);
  if (out.status < 200 || out.status >= 300) out.error = "HTTP " + std::to_string(out.status);
  return out;
}

// choices[0].message.content when it is a text.
std::optional<u32> reply_content(const json& data, std::string& why) {
  // Set before the checks so that each early return has its reason. It stays set on success, so go
  // by the returned optional.
  why = "回复缺少 choices[0].message.content";
  if (!data.is_object()) return std::nullopt;
  auto choices = data.find("choices");
  if (choices == data.end() || !choices->is_array() || choices->empty()) return std::nullopt;
  const json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  return json_u32(*content);
}

std::string line_label(size_t n) { return "[review] 线路" + std::to_string(n); }

// What the log shows in place of a review line that does not parse as a URL: such a line
// may be anything pasted into the field, a key included, so none of it is shown.
constexpr const char* UNPARSED_LINE = "(无法解析的线路地址)";

// A review line for the log: its origin when it parses as a URL, else the placeholder.
std::string line_for_log(const std::string& url) {
  return parses_as_url(url) ? url_origin_for_log(url) : UNPARSED_LINE;
}

// Bounds of a usable review answer, against the draft (D) and the source (S), in
// characters: at most 2 * max(D, S) + 50, at least (min(D, S) - 20) / 4; and, for a draft
// of kMinComparedDraft characters or more, a similarity ratio to the draft or the source of at
// least kMinRelatedRatio (unrelated texts of these lengths stay below 0.2). The 20 of the
// shortest answer and the 20 of the compared draft are separate rules.
constexpr size_t kLongestFactor = 2, kLongestSlack = 50;
constexpr size_t kShortestSlack = 20, kShortestDivisor = 4;
constexpr size_t kMinComparedDraft = 20;
constexpr double kMinRelatedRatio = 0.25;

// True when `answer` holds a refusal phrase or the English refusal pattern that neither
// `deai` nor `orig` holds.
bool is_refusal(u32v orig, u32v deai, u32v answer) {
  for (const u32& p : REFUSAL_PHRASES)
    if (contains(answer, p) && !contains(deai, p) && !contains(orig, p)) return true;
  static const Regex en(REFUSAL_PATTERN_EN);
  return en.test(answer) && !en.test(deai) && !en.test(orig);
}

}  // namespace

std::optional<std::string> unusable_review_answer(u32v orig, u32v deai, u32v answer) {
  if (answer.empty()) return std::nullopt;
  if (is_refusal(orig, deai, answer)) return "[review] 审核结果是拒绝答复，弃用，保留降AI稿";
  const size_t d = deai.size(), s = orig.size(), l = answer.size();
  const size_t shorter = std::min(d, s);
  if (l > kLongestFactor * std::max(d, s) + kLongestSlack ||
      (shorter > kShortestSlack && kShortestDivisor * l < shorter - kShortestSlack))
    return "[review] 审核结果长度异常（" + std::to_string(l) + " 字，降味稿 " + std::to_string(d) +
           " 字），弃用，保留降AI稿";
  if (d >= kMinComparedDraft) {
    const double best = std::max(similarity_ratio(deai, answer), similarity_ratio(orig, answer));
    if (best < kMinRelatedRatio) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%.2f", best);
      return std::string("[review] 审核结果与降味稿和原文都不相近（相似度 ") + buf + "），弃用，保留降AI稿";
    }
  }
  return std::nullopt;
}

// The three removals come before the blank_run pass so that it also sees the line breaks they
// leave behind, and strip then trims the ends. A text consisting wholly of matches comes back
// empty. The compiled patterns are kept between calls.
u32 _strip_review_thinking_leak(u32v text) {
  if (text.empty()) return u32(text);
  static const Regex leak_start(LEAK_START_PATTERN);
  static const Regex leak_mid(LEAK_MID_PATTERN);
  static const Regex leak_num(LEAK_NUM_PATTERN);
  static const Regex blank_run(BLANK_RUN_PATTERN);
  u32 t = leak_start.sub(U"", text);
  t = leak_mid.sub(U"", t);
  t = leak_num.sub(U"", t);
  t = blank_run.sub(U"\n\n", t);
  return strip(t);
}

// Nothing is added between the parts: build_rules_snippet ends its text with a blank line, and an
// empty snippet leaves the base prompt alone.
u32 review_system_text(u32v snippet) {
  u32 out(snippet);
  out += REVIEW_BASE_PROMPT;
  return out;
}

u32 review_user_text(u32v orig, u32v deai) {
  u32 out = U"【原文】\n";
  out += replace(orig, U"．", U".");
  out += U"\n\n【降味后】\n";
  out += deai;
  return out;
}

std::string review_request_body(const std::string& model, u32v system_text, u32v user_text) {
  json body = json::object();
  body["model"] = model;
  json messages = json::array();
  messages.push_back(json{{"role", "system"}, {"content", to_utf8(system_text)}});
  messages.push_back(json{{"role", "user"}, {"content", to_utf8(user_text)}});
  body["messages"] = std::move(messages);
  body["max_tokens"] = 6000;
  body["temperature"] = 0;
  return dump_request(body);
}

// Stops at the first hit, with phrases before the pattern, so a text matching both reports 1 and
// not 2. `why` may be null, and it is left untouched when the result is false.
bool review_reply_refused(u32v text, int* why) {
  for (const auto& p : BAD_REVIEW) {
    if (contains(text, p)) {
      if (why) *why = 1;
      return true;
    }
  }
  u32 low = lower(text);
  for (const auto& p : BAD_REVIEW_EN) {
    if (contains(low, p)) {
      if (why) *why = 1;
      return true;
    }
  }
  static const Regex leak(REPLY_LEAK_PATTERN);
  if (leak.test(text)) {
    if (why) *why = 2;
    return true;
  }
  return false;
}

namespace {
thread_local std::shared_ptr<ReviewRecord> t_review_record;

void record_skip(const char* why) {
  if (t_review_record) t_review_record->skip(why);
}
void record_fail(const std::string& why) {
  if (t_review_record) t_review_record->fail(why);
}
}  // namespace

void ReviewRecord::answered() {
  std::lock_guard<std::mutex> g(mu_);
  ++c_.done;
}
void ReviewRecord::skip(std::string why) {
  std::lock_guard<std::mutex> g(mu_);
  ++c_.skipped;
  c_.skip_reason = std::move(why);
}
void ReviewRecord::fail(std::string why) {
  std::lock_guard<std::mutex> g(mu_);
  ++c_.failed;
  c_.fail_reason = std::move(why);
}
ReviewCounts ReviewRecord::counts() const {
  std::lock_guard<std::mutex> g(mu_);
  return c_;
}
void set_thread_review_record(std::shared_ptr<ReviewRecord> record) { t_review_record = std::move(record); }
std::shared_ptr<ReviewRecord> thread_review_record() { return t_review_record; }

std::optional<u32> review_via_claude(u32v orig, u32v deai, double timeout, u32v claude_key, u32v claude_url) {
  if (!CLAUDE_REVIEW_ENABLED) {
    record_skip("云端校对已关闭");
    return std::nullopt;
  }
  ReviewSettings s = resolve_settings(_claude_cfg_load(), claude_key, claude_url);
  if (s.key.empty()) {
    log_line("[review] 未配置 Claude 密钥，跳过智能校对");
    record_skip("未设置校对密钥");
    return std::nullopt;
  }
  // The stored key only goes to configured lines: a line named by the request needs the
  // request's own key.
  if (s.url_from_request && !s.url_configured && !s.key_from_request) {
    log_line("[review] 请求指定了审核线路但未附带密钥，不使用已保存的密钥，跳过智能校对");
    record_skip("自定义校对线路需要附带密钥");
    return std::nullopt;
  }
  const size_t total = s.lines.size();
  const std::string shown = parses_as_url(s.primary) ? host_for_log(s.primary) : UNPARSED_LINE;
  log_print("[review] 使用的密钥:", "...", "| url:", shown, "| model:", s.model, "| 线路数:", total);
  for (char32_t c : s.key) {
    if (c < 0x20 || c == 0x7f) {
      log_line("[review] 密钥含控制字符，跳过智能校对");
      record_fail("校对密钥含控制字符");
      return std::nullopt;
    }
  }
  // What the last failing line said, for the record.
  std::string last_error = "没有可用的校对线路";

  const u32 system_text = review_system_text(rules_prompt_snippet());
  const std::string body = review_request_body(s.model, system_text, review_user_text(orig, deai));
  const std::string key = to_utf8(s.key);

  for (size_t i = 0; i < total; ++i) {
    const size_t n = i + 1;
    const std::string& u = s.lines[i];
    auto line_failed = [&](const std::string& why) {
      log_line(line_label(n) + "/" + std::to_string(total) + " 审核失败: " + line_for_log(u) + " " + why);
      last_error = why;
    };
    std::string why;
    auto endpoint = parse_endpoint(u, why);
    if (!endpoint) {
      line_failed(why);
      continue;
    }
    if (!endpoint->https && !is_loopback_host(endpoint->host)) {
      line_failed("不通过明文 http 向非本机地址发送密钥");
      continue;
    }
    std::optional<json> data;
    for (int attempt = 0; attempt < 3; ++attempt) {
      Reply r = post_review(*endpoint, key, body, timeout);
      if (r.error.empty()) {
        if (auto v = parse_json(r.body)) {
          data = std::move(v);
          break;
        }
        r.error = "回复不是 JSON";
      }
      last_error = r.error;
      if (r.status == 429) {
        log_line(line_label(n) + " 429限流，跳过该段审核（保留降味稿）");
        break;
      }
      if (attempt == 0) log_line(line_label(n) + " 审核失败(重试): " + r.error);
    }
    if (!data || data->is_null()) {
      log_line(line_label(n) + " 重试耗尽，切换下一条");
      continue;
    }
    auto content = reply_content(*data, why);
    if (!content) {
      line_failed(why);
      continue;
    }
    u32 text = _strip_review_thinking_leak(strip(*content));
    int refused = 0;
    if (review_reply_refused(text, &refused)) {
      if (refused == 1) {
        log_line("[review] 审核返回异常/规则说明内容，忽略，保留降AI稿");
      } else {
        log_line("[review] 审核结果仍含英文泄漏/元信息，弃用，保留降AI稿");
      }
      record_fail("云端校对的答复不可用");
      return std::nullopt;
    }
    if (auto why_not = unusable_review_answer(orig, deai, text)) {
      log_line(*why_not);
      record_fail("云端校对的答复不可用");
      return std::nullopt;
    }
    if (strip(text).empty()) {
      record_fail("云端校对没有返回内容");
    } else if (t_review_record) {
      t_review_record->answered();
    }
    return text;
  }
  record_fail("云端校对失败：" + last_error);
  return std::nullopt;
}

}  // namespace zerafin::review
