// Whole-article acceptance of a rewrite.
#include <algorithm>
#include <map>

#include "checks/checks.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "numbers/numbers.h"

namespace zerafin::checks {

namespace {

// Numbers: fewer missing than this share of the source's (with Chinese numerals present) pass;
// compared in integers as tenths.
constexpr long kMissingNumbersTenths = 3;
// Length: the rewrite keeps at least this percentage of the source's length.
constexpr size_t kMinLengthPercent = 55;
// Rewritten enough: above this similarity to the source the article still copies it; exactly
// this passes. (Other copy bounds share 0.65: separate rules.)
constexpr double kRewrittenEnoughRatio = 0.65;

bool has_cn_numeral(u32v s) {
  static constexpr u32v kNumerals = U"零一二两三四五六七八九十百千万亿";
  for (char32_t c : s)
    if (kNumerals.find(c) != u32v::npos) return true;
  return false;
}

// How often each duration in hours ("8小时", "8个小时") stands in a text.
std::map<u32, long> hour_durations(u32v s) {
  static const Regex duration_re(U"([0-9]{1,3})(?:个)?小时");
  std::map<u32, long> out;
  for (const Match& m : duration_re.finditer(s)) ++out[m.group(1)];
  return out;
}

// A clock time of the source read as a duration: the clock-time check fires and the rewrite
// states some duration in hours more often than the source does. A duration the source
// itself states ("晚上八点出发，开了8小时") is kept, not misread.
bool clock_time_misread(u32v orig, u32v out) {
  if (!numbers::_detect_time_misread(orig, out)) return false;
  const std::map<u32, long> before = hour_durations(orig);
  for (const auto& [hours, n] : hour_durations(out)) {
    const auto it = before.find(hours);
    if (n > (it == before.end() ? 0 : it->second)) return true;
  }
  return false;
}

}  // namespace

bool _full_quality_ok(u32v orig, u32v out) {
  // 1. Numbers kept, or few missing while Chinese numerals stand in for them. Numbers compare
  // as the numbers they are: 3,000 is 3000 and ２０２４ is 2024.
  const std::vector<u32> src = numbers::number_texts(orig);
  const std::vector<u32> dst = numbers::number_texts(out);
  long missing = 0;
  for (const u32& n : src) {
    bool found = false;
    for (const u32& d : dst) found = found || d == n;
    if (!found) ++missing;
  }
  if (missing > 0) {
    const long base = std::max<long>(1, static_cast<long>(src.size()));
    // missing / base < 0.3, in integers
    if (!has_cn_numeral(out) || !(10 * missing < kMissingNumbersTenths * base)) return false;
  }
  // 2. At most one blank-line block lost.
  const long n_o = static_cast<long>(block_list(orig).size());
  const long n_n = static_cast<long>(block_list(out).size());
  if (n_o > 1 && n_n < n_o - 1) return false;
  // 3. At least 55% of the source length, in integers.
  if (100 * out.size() < kMinLengthPercent * orig.size()) return false;
  // 4. No clock time read as a duration.
  if (clock_time_misread(orig, out)) return false;
  // 5. Rewritten enough.
  return !(similarity_ratio(orig, out) > kRewrittenEnoughRatio);
}

}  // namespace zerafin::checks
