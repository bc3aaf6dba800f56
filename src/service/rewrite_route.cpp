// POST /api/rewrite: the synchronous rewrite of one article.
//
// Whole-article road: one generation over the whole article, then order and completeness
// repairs, quality rounds with forced paragraph rewrites, a model-free variation when the
// result still reads like the source, the optional cloud review, near-verbatim repair, the
// number guard and the final post-processing chain.
#include <exception>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/http.h"
#include "common/similarity.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "review/review.h"
#include "service/machine_flags.h"
#include "service/routes.h"
#include "service/service.h"

namespace zerafin::service {

namespace {

// Above this similarity to the source the article is varied without the model.
constexpr double kLocalVariationRatio = 0.65;

u32 rewrite_whole_article(const u32& content, int level, bool skip_review, const json& body) {
  u32 full = pipeline::rewrite_full_article(content, level);
  full = pipeline::_fix_paragraph_order(content, full);
  full = pipeline::_repair_missing_paragraphs(content, full, level);

  const int rounds = _is_cpu_engine() ? 1 : 3;
  for (int round = 0; round < rounds; ++round) {
    if (checks::_full_quality_ok(content, full)) break;
    u32 forced = pipeline::_rewrite_all_paras_force(content, level);
    // A forced rewrite that produced nothing (the engine failing) keeps the article the round
    // started with.
    if (strip(forced).empty()) continue;
    forced = pipeline::_fix_paragraph_order(content, forced);
    full = pipeline::_repair_missing_paragraphs(content, forced, level);
  }

  // When the model produced nothing at all (no engine, every call failing), the source
  // stands in for the rewrite, so that the model-free steps below still vary it.
  if (strip(full).empty()) full = content;

  if (similarity_ratio(content, full) > kLocalVariationRatio) {
    full = cleanup::_light_postprocess(full, content);
  }

  if (!skip_review) {
    const u32 key = read_text(body, "claude_key");
    const u32 url = read_text(body, "claude_url");
    std::optional<u32> reviewed = review::review_via_claude(content, full, 180, key, url);
    if (reviewed && !reviewed->empty()) full = *reviewed;
  }

  full = pipeline::_fix_verbatim_paragraphs(content, full, level);
  full = numbers::_protect_nums(full, content);
  return cleanup::reduce_ai_post_process(full);
}

}  // namespace

void api_rewrite(const httplib::Request& req, httplib::Response& res) {
  // Reading the body and `content` happens before the failure guard: a body that is a true
  // non-object or a non-text `content` is the server's plain 500.
  const json body = request_object_or_empty(req);
  u32 content = read_text(body, "content");
  if (content.empty()) {
    reply_error(res, U"内容为空");
    return;
  }
  try {
    (void)read_flag(body, "strict", true);  // only the paragraph road uses it
    const int level = _map_level(body.contains("level") ? body["level"] : json(2));
    const bool skip_review = read_flag(body, "skip_review", false);
    content = checks::strip_echo_blocks(content);

    if (!FULL_MODEL_MODE.load()) {
      reply_error(res, U"段落模式尚未实现，请使用整篇模式（ZERAFIN_FULL_MODEL=1）");
      return;
    }
    json reply = json::object();
    reply["result"] = jstr(rewrite_whole_article(content, level, skip_review, body));
    reply["success"] = true;
    reply_json(res, reply);
  } catch (const std::exception& e) {
    reply_error(res, from_utf8(e.what()));
  }
}

}  // namespace zerafin::service
