// Badness test of streamed generations and its light-fault detectors.
#include <algorithm>
#include <unordered_set>

#include "checks/checks.h"
#include "checks/verdict_common.h"
#include "checks/verdict_tables.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "numbers/numbers.h"
#include "common/paragraph_kind.h"

namespace zerafin::checks {

namespace {

// Decides whether a generated text is unusable, through a chain of tests that stops at the first
// decisive one. is_bad leads the chain: empty text fails, a heading or summary source passes, then
// come the severe faults, the comparisons with the source and the tests of wording and form. The
// predicates keep no state between calls.
const Regex kRepeatedChar(U"([一-龥])\\1{2,}");
const Regex kFragmentAfter(U"[一-龥]\\s+\\S");
const Regex kFragmentAround(U"\\s[一-龥]\\s");
const Regex kHallucQuestion(U"(是指|意思是|代表|比例|是不是|源于|意味着)[^。！？]*[？?]");
// Lacks 源于 and 意味着, so a source question built on those alone does not excuse one in the rewrite.
const Regex kSourceQuestion(U"(是指|意思是|代表|比例|是不是)[^。！？]*[？?]");

constexpr size_t kRepeatWindow = 10;
// A source of at least this many characters is compared with its rewrite. (The retry test's
// bound is also 8: a separate rule.)
constexpr size_t kMinCopyCheckedSource = 8;
// Above this similarity to its source a rewrite is bad: it copies. (The retry test's sentence
// copy bound is also 0.9: a separate rule.)
constexpr double kBadCopyRatio = 0.9;
// A number this many times larger or smaller than its source's is a magnitude change.
constexpr double kMagnitudeFactor = 1.15;

}  // namespace

bool is_truncated(u32v text) {
  const u32 t = strip(text);
  if (t.empty()) return true;
  return END_MARKS.find(t.back()) == u32v::npos;
}

bool has_repeated_chars(u32v text) { return kRepeatedChar.test(text); }

bool has_fragments(u32v text) { return kFragmentAfter.test(text) || kFragmentAround.test(text); }

namespace {

// The question text[.., end) is one the rewrite asks to answer it itself: the sentence right
// after it says what the source says (怎么判断自己是不是？谭晓燕说，看空腹血糖……) and adds no
// number the source lacks. That is a way of telling, not an explanation made up.
bool answered_from_source(u32v orig, u32v text, size_t end) {
  if (orig.empty()) return false;
  size_t stop = end;
  while (stop < text.size() && u32v(U"。！？!?；;\n").find(text[stop]) == u32v::npos) ++stop;
  const u32 answer = strip(text.substr(end, stop - end));
  if (answer.empty() || !detail::shares_source_content(orig, answer)) return false;
  std::vector<std::string> known;
  for (const numbers::Quantity& q : numbers::read_quantities(orig, numbers::Reading::Result))
    known.push_back(numbers::value_key(q.value));
  for (const numbers::Quantity& q : numbers::read_quantities(answer, numbers::Reading::Result))
    if (!q.alternative && std::find(known.begin(), known.end(), numbers::value_key(q.value)) == known.end())
      return false;
  return true;
}

}  // namespace

bool has_halluc_sentence(u32v orig, u32v text) {
  bool asked = false;
  for (const Match& m : kHallucQuestion.finditer(text))
    if (!answered_from_source(orig, text, static_cast<size_t>(m.end()))) asked = true;
  if (!asked) return false;
  return !kSourceQuestion.test(orig);
}

bool has_inner_repeat(u32v text) {
  // Every repeated block "(.{10,})\1" also repeats its first window, so the window scan
  // alone gives the same answer.
  if (text.size() <= kRepeatWindow) return false;
  std::unordered_set<u32v> seen;
  seen.reserve(text.size());
  // Eleven characters give two windows. Windows may overlap, so a run of eleven equal characters
  // already counts as a repeat.
  for (size_t i = 0; i + kRepeatWindow <= text.size(); ++i)
    if (!seen.insert(text.substr(i, kRepeatWindow)).second) return true;
  return false;
}

bool check_topic_drift(u32v orig, u32v new_text, double min_match) {
  size_t found = 0, kept = 0;
  for (u32v kw : CORE_KEYWORDS) {
    if (!contains(orig, kw)) continue;
    ++found;
    if (contains(new_text, kw)) ++kept;
  }
  if (found == 0) return false;
  // At a limit of 0.5, keeping 2 of 4 keywords passes and keeping 1 of 4 drifts.
  return static_cast<double>(kept) / static_cast<double>(found) < min_match;
}

bool is_bad(u32v text, std::optional<u32v> orig, const std::vector<u32>& global_terms, bool strict) {
  if (text.empty()) return true;
  if (orig && (_is_heading(*orig) || _is_summary(*orig))) return false;
  if (detail::severe_fault(text, orig)) return true;
  if (orig) {
    if (orig->size() >= kMinCopyCheckedSource && similarity_ratio(text, *orig) > kBadCopyRatio) return true;
    if (detail::lost_terms(*orig, text, global_terms)) return true;
    if (strict) {
      if (numbers::num_magnitude_mismatch(*orig, text, kMagnitudeFactor)) return true;
      if (check_topic_drift(*orig, text)) return true;
    }
  }
  // With the source given, a light fault counts only where the source does not have it.
  if (orig) return detail::light_fault(*orig, text);
  return is_truncated(text) || has_repeated_chars(text) || has_fragments(text) || has_inner_repeat(text);
}

}  // namespace zerafin::checks
