// Review configuration: the settings file claude_config.json, the effective settings of a
// review call, and what the settings route reads and writes.
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "common/files.h"
#include "common/http.h"
#include "common/json.h"
#include "common/log.h"
#include "review/members.h"
#include "review/review.h"

namespace zerafin::review {

namespace {

std::mutex& base_dir_mutex() {
  static std::mutex m;
  return m;
}
std::string& base_dir_override() {
  static std::string dir;
  return dir;
}

// Serialises the settings route's load-modify-save.
std::mutex& cfg_save_mutex() {
  static std::mutex m;
  return m;
}

// The file's JSON object, or nullopt when the text cannot be used as settings.
std::optional<json> parse_cfg(const std::string& text) {
  auto v = parse_json(text);
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

// A member as trimmed text: absent, null or not a text gives "".
u32 member_text(const json& obj, const char* key) { return strip(text_member(obj, key)); }

// Longest settings text a POST may store (characters): far above any key, line or platform
// name, far below what would slow down every settings read and review.
constexpr size_t kMaxSettingChars = 4096;

// The refusal of a review line that is not a web address.
constexpr std::u32string_view BAD_REVIEW_LINE = U"校对线路不是有效的网址（应以 http:// 或 https:// 开头）";

// Why the settings POST member `key` cannot be stored, or nullopt when it can. claude_key and
// claude_url are texts (null and false count as the empty text); claude_plat is any scalar.
std::optional<u32> setting_refused(const json& body, const char* key, bool any_scalar) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  const json& v = *it;
  if (v.is_string()) {
    if (json_u32(v).size() > kMaxSettingChars)
      return from_utf8(key) + U" 过长（最多 " + from_utf8(std::to_string(kMaxSettingChars)) + U" 个字符）";
    return std::nullopt;
  }
  if (any_scalar ? (v.is_primitive()) : (v.is_null() || (v.is_boolean() && !v.get<bool>()))) return std::nullopt;
  return from_utf8(key) + (any_scalar ? U" 必须是文本、数字或布尔值" : U" 必须是文本");
}

std::mutex& swept_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

void sweep_review_file_once(const std::string& path) {
  static std::set<std::string> swept;  // directories
  const std::string dir = parent_dir(path);
  std::lock_guard<std::mutex> guard(swept_mutex());
  if (!swept.insert(dir).second) return;
  // Before this process's first use of the review files no temporary of its own can be in
  // flight, so one that carries its process id was left by an earlier process with that id.
  for (const char* name : {"claude_config.json", "zerafin_errors.json", "zerafin_rules_cache.json"})
    remove_stale_temporaries(path_join(dir, name), /*include_own=*/true);
}

void remove_stale_review_temporaries() { sweep_review_file_once(claude_cfg_path()); }

std::string default_claude_url() {
  const char* env = std::getenv("ZERAFIN_CLAUDE_URL");
  if (env != nullptr) {
    u32 v = strip(from_utf8(env));
    if (!v.empty()) return to_utf8(v);
  }
  return CLAUDE_URL;
}

std::string base_dir() {
  {
    std::lock_guard<std::mutex> guard(base_dir_mutex());
    if (!base_dir_override().empty()) return base_dir_override();
  }
  return program_dir();
}

void set_base_dir_for_tests(const std::string& dir) {
  std::lock_guard<std::mutex> guard(base_dir_mutex());
  base_dir_override() = dir;
}

std::string claude_cfg_path() { return path_join(base_dir(), "claude_config.json"); }

json _claude_cfg_load() {
  sweep_review_file_once(claude_cfg_path());
  auto text = read_file(claude_cfg_path());
  if (!text) return json::object();
  auto v = parse_cfg(*text);
  return v ? *v : json::object();
}

bool _claude_cfg_save(const json& cfg) {
  std::string path = claude_cfg_path();
  sweep_review_file_once(path);
  // Hand-edited settings that no longer parse are kept, not overwritten.
  if (auto old = read_file(path); old && !parse_cfg(*old)) keep_aside(path, "[review]");
  return write_file_atomic(path, dump_indented(cfg), 0600);
}

ReviewSettings resolve_settings(const json& cfg, u32v request_key, u32v request_url) {
  ReviewSettings s;
  u32 rk = strip(request_key);
  if (!rk.empty()) {
    s.key = rk;
    s.key_from_request = true;
  } else {
    u32 fk = member_text(cfg, "claude_key");
    s.key = fk.empty() ? from_utf8(CLAUDE_KEY) : fk;
  }
  u32 ru = strip(request_url);
  u32 fu = member_text(cfg, "claude_url");
  if (!ru.empty()) {
    s.primary = to_utf8(ru);
    s.url_from_request = true;
  } else {
    s.primary = fu.empty() ? default_claude_url() : to_utf8(fu);
  }
  u32 fm = member_text(cfg, "claude_model");
  s.model = fm.empty() ? std::string(CLAUDE_MODEL) : to_utf8(fm);
  s.lines.push_back(s.primary);
  std::vector<std::string> fallbacks;
  if (cfg.is_object()) {
    auto it = cfg.find("claude_fallback_urls");
    if (it != cfg.end() && it->is_array()) {
      for (const auto& e : *it) {
        if (!e.is_string()) continue;
        const std::string& u = e.get_ref<const std::string&>();
        if (u.empty()) continue;
        fallbacks.push_back(u);
        if (u != s.primary) s.lines.push_back(u);
      }
    }
  }
  if (s.url_from_request) {
    s.url_configured = s.primary == default_claude_url() || (!fu.empty() && s.primary == to_utf8(fu)) ||
                       std::find(fallbacks.begin(), fallbacks.end(), s.primary) != fallbacks.end();
  }
  return s;
}

std::optional<u32> claude_config_update(const json& body) {
  if (!body.is_object()) return U"请求体必须是 JSON 对象";
  // Nothing is stored unless every member can be.
  for (auto [key, any_scalar] : {std::pair{"claude_key", false}, {"claude_url", false}, {"claude_plat", true}})
    if (auto why = setting_refused(body, key, any_scalar)) return why;
  // A review line must be a web address the review can call; the empty text clears it.
  if (body.contains("claude_url")) {
    const u32 url = read_text(body, "claude_url");
    if (!url.empty() && !is_http_url(to_utf8(url))) return std::u32string(BAD_REVIEW_LINE);
  }
  std::lock_guard<std::mutex> guard(cfg_save_mutex());
  json cfg = _claude_cfg_load();
  if (body.contains("claude_key")) cfg["claude_key"] = to_utf8(read_text(body, "claude_key"));
  if (body.contains("claude_url")) cfg["claude_url"] = to_utf8(read_text(body, "claude_url"));
  if (body.contains("claude_plat")) cfg["claude_plat"] = body["claude_plat"];
  if (!_claude_cfg_save(cfg)) {
    log_line("[review] 保存审校配置失败");
    return U"保存审校配置失败";
  }
  return std::nullopt;
}

json claude_config_view() {
  json cfg = _claude_cfg_load();
  u32 key = member_text(cfg, "claude_key");
  json url = "";
  if (auto it = cfg.find("claude_url"); it != cfg.end() && truthy(*it)) url = *it;
  json plat = "";
  if (auto it = cfg.find("claude_plat"); it != cfg.end() && truthy(*it)) plat = *it;
  json reply = json::object();
  reply["success"] = true;
  reply["hasKey"] = !key.empty();
  reply["key_len"] = static_cast<long long>(key.size());
  reply["claude_url"] = url;
  reply["claude_plat"] = plat;
  return reply;
}

}  // namespace zerafin::review
