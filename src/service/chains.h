// The deterministic text steps of every road, declared once as data. A chain is a named list
// of steps that run_chain applies in order; a chain that ends a road has the fact guard
// applied last, by run_chain too, and its verdicts are what the road's status reports. The
// steps that need the model or the review (generation, reviews, regenerations) stay in the
// roads; the chains run between them. The tables are in chain_tables.cpp.
#pragma once

#include <span>
#include <vector>

#include "guard/fact_guard.h"
#include "common/text.h"

namespace zerafin::service {

// What a step may read besides the text it works on.
struct ChainInput {
  u32v source;                                     // the text's source: its paragraph, or the article
  const std::vector<u32>* paragraphs = nullptr;    // article chains: the source's paragraph list
  const std::vector<u32>* global_terms = nullptr;  // the article's global terms
  long engine_misses = 0;                          // engine::thread_engine_misses() when the road began

  // The lists, empty where the caller gave none.
  const std::vector<u32>& paragraph_list() const { return paragraphs ? *paragraphs : none(); }
  const std::vector<u32>& term_list() const { return global_terms ? *global_terms : none(); }

 private:
  static const std::vector<u32>& none() {
    static const std::vector<u32> empty;
    return empty;
  }
};

// One step: the name of what it does and the call. A step keeps no state and never throws
// across the chain on its own (it fails as its callee fails).
struct Step {
  const char* name;
  u32 (*apply)(u32 text, const ChainInput& in);
};

// A named list of steps.
struct Chain {
  const char* name;
  std::span<const Step> steps;
  // It finishes a road: the fact guard judges its result against `source`.
  bool guarded = false;
  // A text that is its source unchanged, where the source passes through on purpose
  // (pipeline::passes_through), skips the steps.
  bool keeps_passed_through = false;
};

// Applies the chain's steps to `text` in order, then, for a guarded chain, the fact guard
// (asking `reask` once for a paragraph it would replace) with its "[guard]" lines logged.
// Returns the text and, for a guarded chain, the guard's verdicts (none otherwise).
guard::GuardResult run_chain(const Chain& chain, u32 text, const ChainInput& in, const guard::Reask& reask = {});

// The text of run_chain for a chain that is not guarded.
u32 apply_chain(const Chain& chain, u32 text, const ChainInput& in);

// Runs `sub` on every paragraph of `text` against the source paragraph at the same place
// (in.paragraphs), when both have as many paragraphs; `text` unchanged otherwise.
u32 each_paragraph(const Chain& sub, u32 text, const ChainInput& in);

// ---- the whole-article road (synchronous and streamed) ----

// The model's article before the review: the source when the model gave nothing, varied
// without the model when it reads too much like the source.
extern const Chain WHOLE_DRAFT;
// The article after the near-verbatim repair; guarded (the road passes its re-ask).
extern const Chain WHOLE_FINISHED;
// A paragraph the guard asked of the model once more, before the guard judges it again.
extern const Chain WHOLE_REASKED_PARAGRAPH;

// ---- the paragraph road of the synchronous route ----

// A segment that came out blank: its source stands in.
extern const Chain SEGMENT_STAND_IN;
// A segment after its review (reviewed or not).
extern const Chain SEGMENT_REVIEWED;
// The joined article before the copy repair.
extern const Chain PARAGRAPHS_BEFORE_COPY_REPAIR;
// The article after the copy repair; guarded.
extern const Chain PARAGRAPHS_FINISHED;

// ---- the streamed paragraph mode (one paragraph at a time, against its source) ----

// A completed paragraph's joined unit texts: cleaned, a blank standing in.
extern const Chain STREAM_COMPLETED;
// The same text rebuilt by the closing loop for a paragraph without a final text yet.
extern const Chain STREAM_REBUILT;
// The text of a completed paragraph's done event; guarded.
extern const Chain STREAM_SHOWN;
// The output number form and the final chain of a final text.
extern const Chain STREAM_FINISHED;
// A low-end machine's local text of a completed paragraph.
extern const Chain STREAM_LOW_END_LOCAL;
// A paragraph whose review job failed.
extern const Chain STREAM_REVIEW_FAILED;
// A final text sent by the in-order sender; guarded.
extern const Chain STREAM_IN_ORDER;
// A final text sent by the closing loop; guarded.
extern const Chain STREAM_CLOSING;
// A low-end machine's whole-article review answer, before it is merged with the local texts.
extern const Chain STREAM_LOW_END_REVIEWED;
// The final event's article; guarded.
extern const Chain STREAM_LOW_END_ARTICLE;

// ---- the review route ----

// A paragraph's review answer, before the echo fix.
extern const Chain REVIEW_PARAGRAPH_ANSWER;
// The whole article's review answer, when it answered.
extern const Chain REVIEW_ARTICLE_ANSWER;
// One paragraph of that answer, against its source paragraph (when the counts agree).
extern const Chain REVIEW_RELOCKED_PARAGRAPH;
// The draft kept as it was, when the whole-article review gave nothing.
extern const Chain REVIEW_ARTICLE_DRAFT;
// The reviewed article, before the copy repair.
extern const Chain REVIEW_TIDIED;
// One paragraph of it, against its source paragraph (when the counts agree).
extern const Chain REVIEW_TIDIED_PARAGRAPH;
// A paragraph the copy repair wrote again.
extern const Chain REVIEW_REGENERATED_PARAGRAPH;
// The article the route answers with; guarded.
extern const Chain REVIEW_RESULT;

}  // namespace zerafin::service
