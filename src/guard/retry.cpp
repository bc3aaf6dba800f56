// Retry test: the severe faults that are worth another generation.
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "guard/guard_internal.h"
#include "checks/verdict_common.h"
#include "common/similarity.h"
#include "numbers/numbers.h"

namespace zerafin::guard {

namespace {

// Sentence count: a count of several sentences moved by at least two and by more than this
// share of the source's count has moved.
constexpr double kMovedCountShare = 0.3;
// Sentence count: a moved count counts where the length fell below or rose above these
// percentages of the source's.
constexpr size_t kLostLengthPercent = 70;
constexpr size_t kPaddedLengthPercent = 135;
// A source of at least this many characters is compared with its rewrite. (The badness test's
// bound is also 8: a separate rule.)
constexpr size_t kMinRetryCheckedSource = 8;
// Whole copy: above these similarities a rewrite still copies its source, a short source
// (at most kShortSource characters) or a longer one.
constexpr size_t kShortSource = 30;
constexpr double kShortCopyRatio = 0.88;
constexpr double kLongCopyRatio = 0.82;
// A sentence of the source kept at its position more similar than this is copied. (The
// badness test's whole-copy bound is also 0.9: a separate rule.)
constexpr double kSentenceCopyRatio = 0.9;
// A verbatim run of this many source characters is a copy.
constexpr long kRetryVerbatimRun = 30;
// Shrinking: a rewrite of a source of at least kMinShrinkSource characters shorter than this
// share of it lost its content.
constexpr size_t kMinShrinkSource = 15;
constexpr double kShrunkShare = 0.4;

// The rewrite lost or padded whole sentences. Splitting a long sentence or merging short
// ones keeps the words (good rewrites that do so stay between 81% and 130% of the source's
// length), while a lost sentence takes its words along and a padded one adds its own: a
// count that moved counts only where the length moved with it.
bool sentence_count_changed(u32v orig, u32v text) {
  const long n_o = static_cast<long>(checks::detail::sentence_pieces(orig, 1).size());
  const long n_t = static_cast<long>(checks::detail::sentence_pieces(text, 1).size());
  if (n_o == 0) return false;
  bool moved = false;
  if (n_o == 1) {
    moved = n_t != 1;
  } else {
    const long d = std::labs(n_o - n_t);
    moved = (d >= 2 && static_cast<double>(d) > std::max(1.0, kMovedCountShare * static_cast<double>(n_o))) ||
            static_cast<double>(n_t) < static_cast<double>(n_o) / 2.0;
  }
  if (!moved) return false;
  if (n_t < n_o) return 100 * text.size() < kLostLengthPercent * orig.size();
  return 100 * text.size() > kPaddedLengthPercent * orig.size();
}

// A number of the source changed, invented, glued to another or lost, as the fact guard
// reads them: another generation is worth more than the stand-in the guard would put in its
// place. A value the rewrite still says somewhere counts as kept here: a fact the source
// repeats (三款新品 … 三款产品) may well be said once.
bool numbers_broken(u32v orig, u32v text) {
  const std::string why = detail::number_fault(orig, text);
  if (why.empty()) return false;
  if (why != "numbers") return true;
  const std::vector<std::string> said = number_values(text, true);
  const std::set<std::string> kept(said.begin(), said.end());
  for (const std::string& v : number_values(orig))
    if (!kept.count(v)) return true;
  return false;
}

}  // namespace

bool _need_retry(u32v text, std::optional<u32v> orig, const std::vector<u32>& global_terms) {
  if (text.empty()) return true;
  if (checks::detail::severe_fault(text, orig)) return true;
  if (!orig) return false;
  const u32v o = *orig;
  if (o.size() >= kMinRetryCheckedSource) {
    const double limit = o.size() <= kShortSource ? kShortCopyRatio : kLongCopyRatio;
    if (similarity_ratio(text, o) > limit) return true;
    // A sentence of the source kept almost unchanged at the same position.
    if (checks::detail::aligned_copy(o, text, kSentenceCopyRatio)) return true;
    if (checks::_has_long_dup(o, text, kRetryVerbatimRun)) return true;
    if (sentence_count_changed(o, text)) return true;
    if (o.size() >= kMinShrinkSource && static_cast<double>(text.size()) < kShrunkShare * static_cast<double>(o.size()))
      return true;
    if (checks::_en_missing(o, text)) return true;
  }
  if (checks::detail::lost_terms(o, text, global_terms)) return true;
  if (numbers::check_number_mutation(o, text)) return true;
  return numbers_broken(o, text);
}

}  // namespace zerafin::guard
