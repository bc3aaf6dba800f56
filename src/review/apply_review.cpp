// The paragraph review and the repair chain that follows every review answer.
#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "review/align.h"
#include "review/review.h"
#include "pipeline/machine_flags.h"

namespace zerafin::review {

namespace {

// Thresholds of the repair chain, all compared strictly. Each is a rule of its own; where another
// rule elsewhere shares its value, that is a coincidence, not one setting.
// Pull-back guard: a review this much closer to the source than the draft gives the draft back.
constexpr double kReviewPullBackMargin = 0.15;
// Copy guard: a final text more similar than this to its source is varied without the model.
constexpr double kCopyGuardRatio = 0.85;
// After the local repair of a copying review: above this it still copies and is written anew.
// (The regeneration's acceptance bound, also 0.78 but compared the other way, is another rule.)
constexpr double kRepairedCopyRatio = 0.78;
// Sentences that do not align: above this the review still copies and is repaired locally.
constexpr double kUnalignedCopyRatio = 0.65;
// A verbatim run of this many source characters marks a paragraph that still copies. (The
// paragraph road and the review route also take 25: separate rules.)
constexpr long kReviewVerbatimRun = 25;

double ratio(u32v a, u32v b) { return similarity_ratio(a, b); }

}  // namespace

u32 _post_review_echo_fix(u32v fixed, u32v orig, bool allow_regen) {
  if (orig.empty() || fixed.empty()) return u32(fixed);
  const std::optional<u32> aligned = rewrite_aligned_sentences(
      fixed, orig, [](const u32& t, const u32& o) { return cleanup::_light_postprocess(t, o); });
  if (aligned) {
    const u32& fixed2 = *aligned;
    if (checks::_has_long_dup(orig, fixed2, kReviewVerbatimRun) || ratio(orig, fixed2) > kRepairedCopyRatio)
      return allow_regen ? pipeline::_regen_echo_paragraph(orig, fixed2) : cleanup::_light_postprocess(fixed2, orig);
    if (allow_regen && (checks::_has_garble(fixed2) || checks::_en_missing(orig, fixed2)))
      return pipeline::_regen_echo_paragraph(orig, fixed2);
    return fixed2;
  }

  if (ratio(orig, fixed) > kUnalignedCopyRatio || checks::_has_long_dup(orig, fixed, kReviewVerbatimRun)) {
    const u32 t = cleanup::_light_postprocess(fixed, orig);
    if (ratio(orig, t) > kRepairedCopyRatio) return allow_regen ? pipeline::_regen_echo_paragraph(orig, t) : t;
    if (allow_regen && checks::_has_garble(t)) return pipeline::_regen_echo_paragraph(orig, t);
    return t;
  }
  if (allow_regen && checks::_has_garble(fixed)) return pipeline::_regen_echo_paragraph(orig, fixed);
  return u32(fixed);
}

u32 relock_review_numbers(u32v orig, u32v fixed) {
  u32 t = numbers::restore_numbers(orig, fixed);
  t = numbers::lock_numbers(orig, t);
  t = numbers::lock_units(orig, t);
  t = numbers::lock_vague(orig, t);
  return numbers::lock_yuan(orig, t);
}

u32 apply_review(u32v orig, u32v text, u32v claude_key, u32v claude_url, bool allow_regen) {
  if (pipeline::_is_heading(orig) || pipeline::_is_summary(orig)) return u32(text);
  const bool small_model = pipeline::_is_qwen_model();
  const u32 draft = small_model ? cleanup::_compress_overlong_segment(orig, text) : u32(text);

  const std::optional<u32> reviewed = review_via_claude(orig, draft, kReviewAttemptTimeout, claude_key, claude_url);
  if (!reviewed || strip(*reviewed).empty()) return draft;
  const bool review_changed = strip(*reviewed) != strip(draft);
  u32 fixed = relock_review_numbers(orig, strip(*reviewed));
  // What the review corrected, its numbers held to the source: the lessons come from this,
  // not from the local rewording that follows.
  const u32 answer = fixed;

  fixed = _post_review_echo_fix(fixed, orig, allow_regen);
  fixed = _dedup_leaders(fixed);
  fixed = _post_structure_tweak(fixed, orig);
  fixed = _strip_extra_leaders(fixed, orig);
  fixed = cleanup::_clean_punct_overlap(fixed);
  fixed = pipeline::finalize_segment(fixed, orig);

  // Pull-back guard: a review that moved the text much closer to the source loses.
  const double draft_ratio = ratio(orig, draft);
  double fixed_ratio = ratio(orig, fixed);
  bool pulled_back = false;
  if (fixed_ratio > draft_ratio + kReviewPullBackMargin) {
    fixed = draft;
    fixed_ratio = draft_ratio;
    pulled_back = true;
  }
  // Copy guard: a text still this close to its source is varied locally; the local rewrite
  // may open it with a leader word the source lacks, which goes again.
  if (fixed_ratio > kCopyGuardRatio) {
    fixed = cleanup::_light_postprocess(fixed, orig);
    fixed = _strip_extra_leaders(fixed, orig);
  }
  if (small_model) fixed = cleanup::_compress_overlong_segment(orig, fixed);

  // A review that changed nothing, or whose answer lost to the draft, teaches nothing.
  if (review_changed && !pulled_back) record_errors(orig, draft, answer);
  return fixed;
}

}  // namespace zerafin::review
