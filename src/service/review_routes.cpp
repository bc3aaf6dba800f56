// The review routes: POST /api/review (an on-demand review of a finished rewrite) and
// GET/POST /api/claude/config (the review settings). The review subsystem does the work;
// these read the request and write the reply.
#include "checks/fact_guard.h"
#include "common/http.h"
#include "common/json.h"
#include "common/log.h"
#include "review/review.h"
#include "service/routes.h"
#include "service/run_status.h"
#include "service/service.h"

namespace zerafin::service {

namespace {

void config_post(const httplib::Request& req, httplib::Response& res) {
  // A page from another site must not change where the key goes, nor the key itself.
  if (req.has_header("Origin") && !origin_allowed(req.get_header_value("Origin"))) {
    reply_error(res, U"请求来源不被允许");
    return;
  }
  if (!req.body.empty() && !is_json_content_type(req.get_header_value("Content-Type"))) {
    reply_error(res, U"请求体必须是 JSON");
    return;
  }
  json body = json::object();
  if (!strip(from_utf8(req.body)).empty()) {
    auto v = parse_json(req.body);
    if (!v) {
      reply_error(res, U"请求体不是有效的 JSON");
      return;
    }
    if (truthy(*v)) body = *v;
  }
  if (auto err = review::claude_config_update(body)) {
    reply_error(res, *err);
    return;
  }
  reply_json(res, json{{"success", true}});
}

}  // namespace

void api_claude_config(const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST") {
    config_post(req, res);
  } else {
    reply_json(res, review::claude_config_view());
  }
}

void api_review(const httplib::Request& req, httplib::Response& res) {
  // The body is read leniently: whatever the content type, a body that is missing, not JSON
  // or a false JSON value counts as {}.
  json body = json::object();
  if (auto v = parse_json(req.body); v && truthy(*v)) body = *v;
  u32 source, draft, key, url;
  try {
    source = read_text(body, "content");
    draft = read_text(body, "deai");
    key = read_text(body, "claude_key");
    url = read_text(body, "claude_url");
  } catch (const RequestError&) {
    reply_error(res, U"请求体必须是 JSON 对象，各字段为文本");
    return;
  }
  if (source.empty() || draft.empty()) {
    reply_error(res, U"缺少内容");
    return;
  }
  // The same article limit as the rewrite routes; a draft may run somewhat longer than its
  // source, so it gets twice the room, and its refusal states its own limit.
  if (auto too_long = article_too_long(source)) {
    reply_error(res, *too_long);
    return;
  }
  if (auto too_long = article_too_long(draft, draft_limit())) {
    reply_error(res, *too_long);
    return;
  }
  log_print("[review] 收到 claude_key:", key.empty() ? "(空)" : "...", "len=", static_cast<long>(key.size()));
  const RunRecords records;
  const RecordScope record_scope(records);
  try {
    json reply = json::object();
    checks::GuardResult g =
        checks::guard_facts(source, review::review_article(source, draft, key, url, client_gone_probe()));
    checks::log_guard(g);
    reply["result"] = to_utf8(g.text);
    const StateReason engine = engine_status(*records.tally);
    reply["status"] = status_json(article_status(g, source, records.origins.get(), engine, /*paragraph_mode=*/false),
                                  review_status(records.review->counts(), false, false), engine);
    reply["success"] = true;
    reply_json(res, reply);
  } catch (const std::exception& e) {
    reply_error(res, from_utf8(e.what()));
  }
}

}  // namespace zerafin::service
