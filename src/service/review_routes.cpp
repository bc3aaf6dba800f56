// The review routes: POST /api/review (an on-demand review of a finished rewrite) and
// GET/POST /api/claude/config (the review settings). The review subsystem does the work;
// these read the request and write the reply.
#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "common/http.h"
#include "common/json.h"
#include "common/log.h"
#include "common/similarity.h"
#include "pipeline/pipeline.h"
#include "review/review.h"
#include "service/chains.h"
#include "service/routes.h"
#include "service/run_status.h"
#include "service/service.h"

namespace zerafin::service {

namespace {

// The review route: above this similarity to its source paragraph a reviewed paragraph still
// copies it and is written anew. (The local rewrite's "still very close" bound is also 0.8:
// another rule.)
constexpr double kReviewedCopyRatio = 0.8;
// The review route: a verbatim run of this many source characters marks a reviewed paragraph
// that still copies its source. (The paragraph road and the review's repair also take 25:
// separate rules.)
constexpr long kReviewedVerbatimRun = 25;

// The on-demand review of a finished rewrite `draft` of `source`: a review per paragraph
// when both have as many paragraphs, else one of the whole text, then the same local repairs
// that follow a review elsewhere, the regeneration of paragraphs that still copy their
// source, and the fact guard. `gone` (when given) is asked before each paragraph's review:
// once it answers true (the client left), the paragraphs not yet reviewed keep their draft
// and no further review goes out. Throws only what the callees throw.
guard::GuardResult review_road(const u32& source, const u32& draft, const u32& key, const u32& url,
                               const std::function<bool()>& gone) {
  const std::vector<u32> src_paras = pipeline::split_paragraphs(source);
  const std::vector<u32> draft_paras = pipeline::split_paragraphs(draft);
  const ChainInput article{source, &src_paras};

  u32 text;
  if (src_paras.size() == draft_paras.size()) {
    std::vector<u32> out;
    for (size_t i = 0; i < src_paras.size(); ++i) {
      if (gone && gone()) {
        out.push_back(draft_paras[i]);
        continue;
      }
      const auto r = review::review_via_claude(src_paras[i], draft_paras[i], review::kReviewAttemptTimeout, key, url);
      if (r && !strip(*r).empty()) {
        const u32 p = apply_chain(REVIEW_PARAGRAPH_ANSWER, *r, {src_paras[i]});
        out.push_back(review::_post_review_echo_fix(p, src_paras[i], true));
      } else {
        out.push_back(draft_paras[i]);
      }
    }
    text = join(out, U"\n\n");
  } else {
    const auto r = review::review_via_claude(source, draft, review::kReviewAttemptTimeout, key, url);
    text = r && !r->empty() ? apply_chain(REVIEW_ARTICLE_ANSWER, *r, article)
                            : apply_chain(REVIEW_ARTICLE_DRAFT, draft, article);
  }

  text = apply_chain(REVIEW_TIDIED, std::move(text), article);

  std::vector<u32> paras = pipeline::split_paragraphs(text);
  if (paras.size() == src_paras.size()) {
    for (size_t i = 0; i < paras.size(); ++i) {
      // The regeneration (on a machine without a GPU, the local rewrite) may open the
      // paragraph with a leader word its source lacks: that goes again.
      if (checks::_has_long_dup(src_paras[i], paras[i], kReviewedVerbatimRun) ||
          similarity_ratio(src_paras[i], paras[i]) > kReviewedCopyRatio)
        paras[i] = apply_chain(REVIEW_REGENERATED_PARAGRAPH, pipeline::_regen_echo_paragraph(src_paras[i], paras[i]),
                               {src_paras[i]});
    }
    text = join(paras, U"\n\n");
  }
  return run_chain(REVIEW_RESULT, std::move(text), article);
}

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
    const guard::GuardResult g = review_road(source, draft, key, url, client_gone_probe());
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
