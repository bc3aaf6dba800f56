// The two rewrite roads shared by the synchronous and the streamed rewrite routes.
#pragma once

#include <functional>
#include <vector>

#include "guard/fact_guard.h"
#include "common/json.h"
#include "common/text.h"
#include "pipeline/pipeline.h"

namespace zerafin::service {

// A request's cancellation test: true once its work is to stop (the request was cancelled or
// its client went away). An empty test never stops.
using CancelTest = std::function<bool()>;

// Thrown by a road between two of its steps once its cancellation test answers true; nothing
// of the partial article is used. While a road runs, its test is also the pipeline's
// cancellation of the calling thread, so no completion is asked for after it.
struct RoadCancelled {};

// The request's article as the roads take it: cut at every line break ("\r\n", "\r", "\n"),
// each paragraph trimmed (the ideographic indent included), blank lines dropped, and the
// paragraphs joined with one blank line ("\n\n").
u32 normalise_article(u32v content);

// The whole-article road: one generation, order and completeness repairs, quality rounds,
// the model-free variation of a too-similar result, the cloud review (unless skip_review;
// its key and endpoint are read from `body` only then, and a non-text value throws
// RequestError), the near-verbatim repair, the number guard, the final chain and the fact
// guard, which asks the model once more for a paragraph it would replace (the forced
// single-paragraph rewrite) unless the request is cancelled or the engine failed it. Returns
// the guard's result: the finished article and the verdict on each paragraph.
guard::GuardResult rewrite_whole_article(const u32& content, int level, bool skip_review, const json& body,
                                         const CancelTest& cancelled = {});

// The paragraph road of the synchronous route. Fills `segs` with the segments as they stand
// after the reviews and copy repairs and returns the guard's result on the finished article.
guard::GuardResult rewrite_paragraph_road(const u32& content, bool strict, int level, bool skip_review,
                                          const json& body, std::vector<pipeline::Segment>& segs,
                                          const CancelTest& cancelled = {});

// What stands in for a paragraph when nothing usable came for it: the source paragraph
// varied without the model and closed like a rewritten one (empty for a blank source).
u32 source_stand_in(const u32& orig);

// The `new` texts of the segments joined with "\n\n".
u32 join_segments(const std::vector<pipeline::Segment>& segs);

// Makes a cancellation test the pipeline's cancellation of the calling thread while it lives.
class ThreadCancelScope {
 public:
  explicit ThreadCancelScope(CancelTest cancelled) { pipeline::set_thread_cancel(std::move(cancelled)); }
  ~ThreadCancelScope() { pipeline::set_thread_cancel({}); }
  ThreadCancelScope(const ThreadCancelScope&) = delete;
  ThreadCancelScope& operator=(const ThreadCancelScope&) = delete;
};

}  // namespace zerafin::service
