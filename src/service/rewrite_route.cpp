// POST /api/rewrite: the synchronous rewrite of one article.
//
// Whole-article road: one generation over the whole article, then order and completeness
// repairs, quality rounds with forced paragraph rewrites, a model-free variation when the
// result still reads like the source, the optional cloud review, near-verbatim repair, the
// number guard and the final post-processing chain.
//
// Paragraph road: every paragraph rewritten with retry (rerun when paragraphs went missing),
// each pair reviewed in a small pool and put in the output number form, echoed rules
// stripped, paragraphs that still copy their source regenerated, the final chain.
#include <algorithm>
#include <chrono>
#include <exception>
#include <future>

#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "cleanup/cleanup.h"
#include "common/text.h"
#include "common/http.h"
#include "common/http_server.h"
#include "common/log.h"
#include "common/similarity.h"
#include "common/thread_pool.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"
#include "review/review.h"
#include "pipeline/machine_flags.h"
#include "service/chains.h"
#include "service/rewrite_roads.h"
#include "service/run_status.h"
#include "service/routes.h"
#include "service/service.h"

namespace zerafin::service {

namespace {

// Copy repair of the paragraph road: above this similarity to its source a segment still copies
// it and is written anew. (Other copy bounds share 0.65: separate rules.)
constexpr double kSegmentCopyRatio = 0.65;
// Copy repair of the paragraph road: a verbatim run of this many source characters marks a
// segment that still copies its source. (The review's repair and the review route also take 25:
// separate rules.)
constexpr long kSegmentVerbatimRun = 25;
// Reruns of the paragraph rewrite when the joined result lost paragraphs.
constexpr int kCountRetries = 2;
// Review workers of one request, and the wait for each review job, counted from the moment the
// collection reaches it. (The review call's own time-out per attempt is also 180 s: another rule.)
constexpr size_t kSegmentReviewWorkers = 2;
constexpr std::chrono::seconds kSegmentReviewWait{180};
// How often a wait for a review job looks at the request's cancellation.
constexpr std::chrono::milliseconds kSegmentReviewPoll{50};

// Ends a road between two steps once its request is cancelled.
void stop_if_cancelled(const CancelTest& cancelled) {
  if (cancelled && cancelled()) throw RoadCancelled{};
}

// The fact guard's second question on the whole-article road: the forced single-paragraph
// rewrite that the near-verbatim repair asks for, in the article's number form and through
// its final chain. Nothing is asked once the request is cancelled or the engine has failed it.
guard::Reask whole_article_reask(int level, const CancelTest& cancelled) {
  const std::shared_ptr<engine::CompletionTally> tally = engine::thread_tally();
  return [level, cancelled, tally](size_t, u32v orig, u32v) -> u32 {
    if ((cancelled && cancelled()) || pipeline::thread_cancelled()) return U"";
    if (tally && (tally->failed.load() > 0 || tally->not_started.load() > 0)) return U"";
    u32 again = pipeline::_rewrite_single_para(orig, level, /*force=*/true);
    if (strip(again).empty()) return U"";
    return apply_chain(WHOLE_REASKED_PARAGRAPH, std::move(again), {orig});
  };
}

}  // namespace

u32 source_stand_in(const u32& orig) {
  if (strip(orig).empty()) return U"";
  return pipeline::finalize_segment(cleanup::_light_postprocess(orig, orig), orig);
}

u32 normalise_article(u32v content) { return join(paragraph_list(content), U"\n\n"); }

u32 join_segments(const std::vector<pipeline::Segment>& segs) {
  std::vector<u32> parts;
  parts.reserve(segs.size());
  for (const auto& s : segs) parts.push_back(s.new_text);
  return join(parts, U"\n\n");
}

guard::GuardResult rewrite_paragraph_road(const u32& content, bool strict, int level, bool skip_review,
                                          const json& body, std::vector<pipeline::Segment>& segs,
                                          const CancelTest& cancelled) {
  const ThreadCancelScope cancel_scope(cancelled);
  const std::vector<u32> paras = pipeline::split_paragraphs(content);
  segs = pipeline::rewrite_segments(paras, strict, level);
  stop_if_cancelled(cancelled);
  u32 full = join_segments(segs);

  // Paragraph-count retry: a joined result with fewer paragraphs than the source.
  if (paras.size() > 1) {
    for (int i = 0; i < kCountRetries; ++i) {
      if (pipeline::split_paragraphs(full).size() >= paras.size()) break;
      segs = pipeline::rewrite_segments(paras, strict, level);
      stop_if_cancelled(cancelled);
      full = join_segments(segs);
    }
  }
  // A paragraph that still came out blank (its rewrite was nothing but echoed rules): the
  // source stands in, so that no paragraph of the article is lost.
  for (auto& s : segs) s.new_text = apply_chain(SEGMENT_STAND_IN, std::move(s.new_text), {s.orig});
  full = join_segments(segs);

  if (!full.empty() && !skip_review) {
    const u32 key = read_text(body, "claude_key");
    const u32 url = read_text(body, "claude_url");
    ThreadPool pool(std::min(kSegmentReviewWorkers, std::max<size_t>(1, segs.size())));
    const RunRecords records = thread_records();
    try {
      std::vector<std::future<u32>> jobs;
      jobs.reserve(segs.size());
      for (const auto& s : segs) {
        jobs.push_back(pool.submit([orig = s.orig, text = s.new_text, key, url, cancelled, records] {
          const ThreadCancelScope job_scope(cancelled);
          const RecordScope record_scope(records);
          return review::apply_review(orig, text, key, url, /*allow_regen=*/true);
        }));
      }
      for (size_t i = 0; i < segs.size(); ++i) {
        // A job that failed or is not done in time leaves its segment as it was.
        const auto deadline = std::chrono::steady_clock::now() + kSegmentReviewWait;
        while (jobs[i].wait_for(kSegmentReviewPoll) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
          stop_if_cancelled(cancelled);
        }
        if (jobs[i].wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
          try {
            u32 reviewed = jobs[i].get();
            if (!reviewed.empty()) segs[i].new_text = std::move(reviewed);
          } catch (...) {
          }
        } else if (records.review) {
          records.review->fail("云端校对超时");
        }
        segs[i].new_text = apply_chain(SEGMENT_REVIEWED, std::move(segs[i].new_text), {segs[i].orig});
      }
    } catch (...) {
      pool.shutdown(/*wait=*/false, /*cancel_pending=*/true);
      throw;
    }
    // Reviews still queued or running go on in the background; their results are dropped.
    pool.shutdown(/*wait=*/false);
    full = join_segments(segs);
  }

  stop_if_cancelled(cancelled);
  const ChainInput article{content, &paras};
  full = apply_chain(PARAGRAPHS_BEFORE_COPY_REPAIR, std::move(full), article);

  bool regenerated = false;
  for (auto& s : segs) {
    stop_if_cancelled(cancelled);
    const bool copies = checks::_has_long_dup(s.orig, s.new_text, kSegmentVerbatimRun) ||
                        similarity_ratio(s.orig, s.new_text) > kSegmentCopyRatio;
    if (!copies) continue;
    s.new_text = pipeline::_regen_echo_paragraph(s.orig, s.new_text);
    regenerated = true;
  }
  if (regenerated) full = join_segments(segs);
  stop_if_cancelled(cancelled);

  return run_chain(PARAGRAPHS_FINISHED, std::move(full), article);
}

guard::GuardResult rewrite_whole_article(const u32& content_in, int level, bool skip_review, const json& body,
                                         const CancelTest& cancelled) {
  const ThreadCancelScope cancel_scope(cancelled);
  const u32 content = pipeline::normalize_breaks(content_in);
  const long misses = engine::thread_engine_misses();
  u32 full = pipeline::rewrite_full_article(content, level);
  stop_if_cancelled(cancelled);
  full = pipeline::_fix_paragraph_order(content, full);
  full = pipeline::_repair_missing_paragraphs(content, full, level);
  stop_if_cancelled(cancelled);

  const int rounds = pipeline::_is_cpu_engine() ? 1 : 3;
  for (int round = 0; round < rounds; ++round) {
    if (checks::_full_quality_ok(content, full)) break;
    u32 forced = pipeline::_rewrite_all_paras_force(content, level);
    stop_if_cancelled(cancelled);
    // A forced rewrite that produced nothing (the engine failing) keeps the article the round
    // started with.
    if (strip(forced).empty()) continue;
    forced = pipeline::_fix_paragraph_order(content, forced);
    full = pipeline::_repair_missing_paragraphs(content, forced, level);
    stop_if_cancelled(cancelled);
  }

  ChainInput article{content};
  article.engine_misses = misses;
  full = apply_chain(WHOLE_DRAFT, std::move(full), article);

  if (!skip_review) {
    const u32 key = read_text(body, "claude_key");
    const u32 url = read_text(body, "claude_url");
    std::optional<u32> reviewed = review::review_via_claude(content, full, review::kReviewAttemptTimeout, key, url);
    if (reviewed && !reviewed->empty()) full = *reviewed;
    stop_if_cancelled(cancelled);
  }

  full = pipeline::_fix_verbatim_paragraphs(content, full, level);
  stop_if_cancelled(cancelled);
  return run_chain(WHOLE_FINISHED, std::move(full), article, whole_article_reask(level, cancelled));
}

void api_rewrite(const httplib::Request& req, httplib::Response& res) {
  // Reading the body and `content` happens before the failure guard: a body that is a true
  // non-object or a non-text `content` is the server's plain 500.
  const json body = request_object_or_empty(req);
  u32 content = read_text(body, "content");
  if (content.empty()) {
    reply_error(res, U"内容为空");
    return;
  }
  if (auto too_long = article_too_long(content)) {
    reply_error(res, *too_long);
    return;
  }
  // A client that goes away stops the work: no completion is asked for after it.
  const CancelTest gone = client_gone_probe();
  // What the work for this request notes on, on this thread and those it starts.
  const RunRecords records;
  const RecordScope record_scope(records);
  try {
    const bool strict = read_flag(body, "strict", true);  // only the paragraph road uses it
    const int level = _map_level(body.contains("level") ? body["level"] : json(2));
    const bool skip_review = read_flag(body, "skip_review", false);
    // The article is the source: every sentence of it is the user's own, none an echoed rule.
    content = normalise_article(content);

    json reply = json::object();
    const bool paragraph_mode = !FULL_MODEL_MODE.load();
    std::vector<pipeline::Segment> segs;
    const guard::GuardResult g = paragraph_mode
                                     ? rewrite_paragraph_road(content, strict, level, skip_review, body, segs, gone)
                                     : rewrite_whole_article(content, level, skip_review, body, gone);
    reply["result"] = jstr(g.text);
    if (paragraph_mode) {
      json list = json::array();
      for (const auto& s : segs) list.push_back(json{{"new", jstr(s.new_text)}, {"orig", jstr(s.orig)}});
      reply["segments"] = std::move(list);
    }
    const StateReason engine = engine_status(*records.tally);
    reply["status"] = status_json(article_status(g, content, records.origins.get(), engine, paragraph_mode),
                                  review_status(records.review->counts(), skip_review, false), engine);
    reply["success"] = true;
    reply_json(res, reply);
  } catch (const RoadCancelled&) {
    log_print("[rewrite] 客户端断开，停止改写");
    reply_error(res, U"客户端已断开");
  } catch (const std::exception& e) {
    reply_error(res, from_utf8(e.what()));
  }
}

}  // namespace zerafin::service
