// The chain table: every deterministic step a road applies, once, and each road's chains as
// lists of those steps. A fix to a chain is a change of its list here.
#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "numbers/numbers.h"
#include "pipeline/machine_flags.h"
#include "pipeline/pipeline.h"
#include "review/review.h"
#include "service/chains.h"
#include "service/rewrite_roads.h"

namespace zerafin::service {

namespace {

// Above this similarity to the source the whole article is varied without the model. (Other copy
// bounds share 0.65: separate rules.)
constexpr double kLocalVariationRatio = 0.65;

// ---- steps that decide more than one call ----

// A blank text: the source paragraph stands in (noted as the local stand-in), or the source
// itself when even that comes out blank. A blank source leaves the text as it is.
u32 stand_in_when_blank(u32 t, const ChainInput& in) {
  // Blank means empty after strip, so a text of spaces counts too. When both text and source are
  // blank there is nothing to stand in, and t goes back as it came.
  if (!strip(t).empty() || strip(in.source).empty()) return t;
  const auto was = pipeline::find_origin(in.source);
  // A cause already noted for a local origin is kept: a paragraph marked local with "error" stays
  // "error". With no note, or one from another origin, the cause becomes "empty".
  pipeline::note_origin(in.source, "local", was && was->source == "local" ? was->cause.c_str() : "empty");
  u32 s = source_stand_in(u32(in.source));
  // The source passed the check at the top, so this fallback cannot be blank.
  return strip(s).empty() ? u32(in.source) : s;
}

// The same for a final text: the stand-in is finished like one (STREAM_FINISHED).
u32 finished_stand_in_when_blank(u32 t, const ChainInput& in) {
  if (!strip(t).empty() || strip(in.source).empty()) return t;
  const auto was = pipeline::find_origin(in.source);
  pipeline::note_origin(in.source, "local", was && was->source == "local" ? was->cause.c_str() : "empty");
  // STREAM_FINISHED must not contain finished_stand_in_when_blank, or a text that its steps left
  // blank would enter this function again. If source_stand_in hands back the source unchanged and
  // that source passes through, the chain skips its steps.
  u32 s = apply_chain(STREAM_FINISHED, source_stand_in(u32(in.source)), in);
  return strip(s).empty() ? u32(in.source) : s;
}

// The whole article the model gave nothing for (no engine, every call failing): the source
// stands in, so that the model-free steps after it still vary it.
u32 source_when_empty(u32 t, const ChainInput& in) {
  if (!strip(t).empty()) return t;
  // Origins are noted block by block, not once for the article. The cause depends on the miss
  // count from the start of the road, so the caller has to set engine_misses before running the
  // chain.
  for (const u32& block : pipeline::article_blocks(in.source))
    pipeline::note_origin(block, "local", pipeline::empty_cause(in.engine_misses));
  return u32(in.source);
}

u32 vary_when_too_similar(u32 t, const ChainInput& in) {
  // The bound is strict: a ratio of 0.65 leaves the text alone, 0.66 sends it through
  // _light_postprocess.
  if (similarity_ratio(in.source, t) > kLocalVariationRatio) return cleanup::_light_postprocess(t, in.source);
  return t;
}

u32 compress_on_small_model(u32 t, const ChainInput& in) {
  // On other models the text comes back untouched, so STREAM_LOW_END_LOCAL then amounts to
  // STREAM_FINISHED alone.
  return pipeline::_is_qwen_model() ? cleanup::_compress_overlong_segment(in.source, t) : t;
}

// ---- the steps ----

constexpr Step kStrip{"strip", [](u32 t, const ChainInput&) { return strip(t); }};
// The only step that reads the global terms; a caller that sets none gives it an empty list.
constexpr Step kCleanGeneration{"clean_generation", [](u32 t, const ChainInput& in) {
                                  return pipeline::clean_generation(t, in.source, in.term_list());
                                }};
// Compares with a single source paragraph, so it belongs in chains whose source is one paragraph;
// article chains use kFixArticleLeaders.
constexpr Step kFixLeaderWords{"fix_leader_words",
                               [](u32 t, const ChainInput& in) { return cleanup::fix_leader_words(t, in.source); }};
constexpr Step kFixArticleLeaders{
    "fix_article_leaders", [](u32 t, const ChainInput& in) { return pipeline::fix_article_leaders(in.source, t); }};
constexpr Step kProtectNums{"_protect_nums",
                            [](u32 t, const ChainInput& in) { return numbers::_protect_nums(t, in.source); }};
constexpr Step kMixCnNumbers{"mix_cn_numbers", [](u32 t, const ChainInput&) { return numbers::mix_cn_numbers(t); }};
constexpr Step kCnPercentToArabic{"cn_percent_to_arabic",
                                  [](u32 t, const ChainInput&) { return numbers::cn_percent_to_arabic(t); }};
constexpr Step kStripEchoBlocks{"strip_echo_blocks",
                                [](u32 t, const ChainInput& in) { return checks::strip_echo_blocks(t, in.source); }};
constexpr Step kStripEchoedRules{"strip_echoed_rules",
                                 [](u32 t, const ChainInput& in) { return checks::strip_echoed_rules(t, in.source); }};
constexpr Step kCleanEnglishPunctuation{"clean_english_punctuation",
                                        [](u32 t, const ChainInput&) { return cleanup::clean_english_punctuation(t); }};
constexpr Step kCleanPunctOverlap{"_clean_punct_overlap",
                                  [](u32 t, const ChainInput&) { return cleanup::_clean_punct_overlap(t); }};
constexpr Step kReduceAiPostProcess{"reduce_ai_post_process", [](u32 t, const ChainInput& in) {
                                      return cleanup::reduce_ai_post_process(t, in.source);
                                    }};
// Works from the paragraph list, not from in.source, so the caller of a chain with this step has
// to set in.paragraphs; otherwise the callee gets an empty list.
constexpr Step kKeepPassedThrough{"keep_passed_through", [](u32 t, const ChainInput& in) {
                                    return pipeline::keep_passed_through(in.paragraph_list(), t);
                                  }};
constexpr Step kStripThinkingLeak{"_strip_review_thinking_leak",
                                  [](u32 t, const ChainInput&) { return review::_strip_review_thinking_leak(t); }};
// The source is the first argument here but the second in _protect_nums, so check the callee's
// order when adding a step.
constexpr Step kRelockReviewNumbers{
    "relock_review_numbers", [](u32 t, const ChainInput& in) { return review::relock_review_numbers(in.source, t); }};
constexpr Step kDedupLeaders{"_dedup_leaders", [](u32 t, const ChainInput&) { return review::_dedup_leaders(t); }};
constexpr Step kPostStructureTweak{
    "_post_structure_tweak", [](u32 t, const ChainInput& in) { return review::_post_structure_tweak(t, in.source); }};
constexpr Step kStripExtraLeaders{
    "_strip_extra_leaders", [](u32 t, const ChainInput& in) { return review::_strip_extra_leaders(t, in.source); }};
constexpr Step kStandInWhenBlank{"stand_in_when_blank", stand_in_when_blank};
constexpr Step kFinishedStandInWhenBlank{"finished_stand_in_when_blank", finished_stand_in_when_blank};
constexpr Step kSourceWhenEmpty{"source_when_empty", source_when_empty};
constexpr Step kVaryWhenTooSimilar{"_light_postprocess when too similar", vary_when_too_similar};
constexpr Step kCompressOnSmallModel{"_compress_overlong_segment on the small model", compress_on_small_model};

// Sub-chains run by a step: a chain over the text, or over each paragraph against its own.
constexpr Step kStreamFinished{"STREAM_FINISHED",
                               [](u32 t, const ChainInput& in) { return apply_chain(STREAM_FINISHED, t, in); }};
// Numbers are locked against the matching source paragraph, not the whole article. With no
// paragraph list, or with a different paragraph count, the text comes back as it was and no number
// is relocked.
constexpr Step kRelockEachParagraph{"each paragraph: REVIEW_RELOCKED_PARAGRAPH", [](u32 t, const ChainInput& in) {
                                      return each_paragraph(REVIEW_RELOCKED_PARAGRAPH, t, in);
                                    }};
constexpr Step kTidyEachParagraph{"each paragraph: REVIEW_TIDIED_PARAGRAPH", [](u32 t, const ChainInput& in) {
                                    return each_paragraph(REVIEW_TIDIED_PARAGRAPH, t, in);
                                  }};

// ---- the chains: road -> steps ----

constexpr Step kWholeDraft[] = {kSourceWhenEmpty, kVaryWhenTooSimilar};
// The text is the whole article, hence the article form of the leader step. kWholeReasked has the
// same order with the paragraph form, because its source is one paragraph.
constexpr Step kWholeFinished[] = {kProtectNums, kFixArticleLeaders, kReduceAiPostProcess};
constexpr Step kWholeReasked[] = {kProtectNums, kFixLeaderWords, kReduceAiPostProcess};

constexpr Step kSegmentStandIn[] = {kStandInWhenBlank};
constexpr Step kSegmentReviewed[] = {kMixCnNumbers};
constexpr Step kParagraphsBeforeCopyRepair[] = {kStripEchoBlocks};
// keep_passed_through comes last so that neither the leader step nor the post-processing can alter
// its result.
constexpr Step kParagraphsFinished[] = {kFixArticleLeaders, kReduceAiPostProcess, kKeepPassedThrough};

// The blank check follows the cleaning, so it catches a text that the cleaning emptied as well as
// one that arrived empty.
constexpr Step kStreamCompleted[] = {kCleanGeneration, kFixLeaderWords, kStandInWhenBlank};
constexpr Step kStreamRebuilt[] = {kCleanGeneration, kFixLeaderWords};
// These steps shape only the done event. complete_paragraph hands the text from before them to the
// final stage, so a change here does not reach the review.
constexpr Step kStreamShown[] = {kStripEchoedRules, kCnPercentToArabic, kCleanPunctOverlap, kStandInWhenBlank};
constexpr Step kStreamFinishedSteps[] = {kMixCnNumbers, kStripEchoBlocks, kReduceAiPostProcess};
// The nested chain makes its pass-through test on the text after compression: a source paragraph
// that compression shortened no longer equals its source, and the finishing steps run on it.
constexpr Step kStreamLowEndLocal[] = {kCompressOnSmallModel, kStreamFinished};
// review_job applies this to the draft it was given, also when the review itself answered but
// STREAM_FINISHED threw.
constexpr Step kStreamReviewFailed[] = {kMixCnNumbers};
constexpr Step kStreamInOrder[] = {kCnPercentToArabic, kFinishedStandInWhenBlank};
constexpr Step kStreamClosing[] = {kFinishedStandInWhenBlank};
// The caller passes the whole article as source and no paragraph list, so an each-paragraph step
// added here would leave the text unchanged.
constexpr Step kStreamLowEndReviewed[] = {kStripEchoBlocks, kCleanEnglishPunctuation, kMixCnNumbers,
                                          kCleanPunctOverlap};

constexpr Step kReviewParagraphAnswer[] = {kStrip, kStripEchoBlocks, kStripThinkingLeak, kRelockReviewNumbers};
constexpr Step kReviewArticleAnswer[] = {kStripEchoBlocks, kStripThinkingLeak, kRelockEachParagraph};
constexpr Step kReviewArticleDraft[] = {kStripEchoBlocks, kStripThinkingLeak};
constexpr Step kReviewRelockedParagraph[] = {kRelockReviewNumbers};
// The first three steps see the whole article. The paragraph step runs on their result, so it
// takes effect only if the paragraph count still matches the source after them.
constexpr Step kReviewTidied[] = {kCleanEnglishPunctuation, kMixCnNumbers, kDedupLeaders, kTidyEachParagraph};
constexpr Step kReviewTidiedParagraph[] = {kPostStructureTweak, kStripExtraLeaders, kCleanPunctOverlap};
constexpr Step kReviewRegeneratedParagraph[] = {kStripExtraLeaders};

constexpr bool kGuarded = true;

}  // namespace

// A Chain only holds a span over its step array, which must therefore have static storage, as the
// constexpr arrays above do. The extern declarations in chains.h give these const objects external
// linkage; without them they would be local to this source file.
const Chain WHOLE_DRAFT{"WHOLE_DRAFT", kWholeDraft};
const Chain WHOLE_FINISHED{"WHOLE_FINISHED", kWholeFinished, kGuarded};
const Chain WHOLE_REASKED_PARAGRAPH{"WHOLE_REASKED_PARAGRAPH", kWholeReasked};

const Chain SEGMENT_STAND_IN{"SEGMENT_STAND_IN", kSegmentStandIn};
const Chain SEGMENT_REVIEWED{"SEGMENT_REVIEWED", kSegmentReviewed};
const Chain PARAGRAPHS_BEFORE_COPY_REPAIR{"PARAGRAPHS_BEFORE_COPY_REPAIR", kParagraphsBeforeCopyRepair};
const Chain PARAGRAPHS_FINISHED{"PARAGRAPHS_FINISHED", kParagraphsFinished, kGuarded};

const Chain STREAM_COMPLETED{"STREAM_COMPLETED", kStreamCompleted};
const Chain STREAM_REBUILT{"STREAM_REBUILT", kStreamRebuilt};
const Chain STREAM_SHOWN{"STREAM_SHOWN", kStreamShown, kGuarded};
// Not guarded, because its result is an intermediate text: the sender's own chain, such as
// STREAM_IN_ORDER or STREAM_CLOSING, runs the guard afterwards.
const Chain STREAM_FINISHED{"STREAM_FINISHED", kStreamFinishedSteps, false, /*keeps_passed_through=*/true};
const Chain STREAM_LOW_END_LOCAL{"STREAM_LOW_END_LOCAL", kStreamLowEndLocal};
const Chain STREAM_REVIEW_FAILED{"STREAM_REVIEW_FAILED", kStreamReviewFailed};
const Chain STREAM_IN_ORDER{"STREAM_IN_ORDER", kStreamInOrder, kGuarded};
const Chain STREAM_CLOSING{"STREAM_CLOSING", kStreamClosing, kGuarded};
const Chain STREAM_LOW_END_REVIEWED{"STREAM_LOW_END_REVIEWED", kStreamLowEndReviewed};
// With no steps, run_chain goes straight to the guard, which judges the article exactly as
// reviewed_article returned it.
const Chain STREAM_LOW_END_ARTICLE{"STREAM_LOW_END_ARTICLE", {}, kGuarded};

const Chain REVIEW_PARAGRAPH_ANSWER{"REVIEW_PARAGRAPH_ANSWER", kReviewParagraphAnswer};
const Chain REVIEW_ARTICLE_ANSWER{"REVIEW_ARTICLE_ANSWER", kReviewArticleAnswer};
const Chain REVIEW_ARTICLE_DRAFT{"REVIEW_ARTICLE_DRAFT", kReviewArticleDraft};
const Chain REVIEW_RELOCKED_PARAGRAPH{"REVIEW_RELOCKED_PARAGRAPH", kReviewRelockedParagraph};
const Chain REVIEW_TIDIED{"REVIEW_TIDIED", kReviewTidied};
const Chain REVIEW_TIDIED_PARAGRAPH{"REVIEW_TIDIED_PARAGRAPH", kReviewTidiedParagraph};
const Chain REVIEW_REGENERATED_PARAGRAPH{"REVIEW_REGENERATED_PARAGRAPH", kReviewRegeneratedParagraph};
const Chain REVIEW_RESULT{"REVIEW_RESULT", {}, kGuarded};

}  // namespace zerafin::service
