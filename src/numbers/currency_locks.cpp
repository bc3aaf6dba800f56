// Currency, percent and magnitude locks: what a rewrite changed around the numbers of its
// source paragraph, put back.
#include <algorithm>

#include "common/regex.h"
#include "numbers/locks_tables.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// The currency word that starts at `pos`: 人民币, else 元 within the next two characters.
u32v currency_at(u32v text, long pos) {
  if (slice(text, pos, pos + 3) == U"人民币") return U"人民币";
  if (contains(slice(text, pos, pos + 2), U'元')) return U"元";
  return U"";
}

}  // namespace

u32 lock_yuan(u32v orig_in, u32v new_in) {
  const u32 orig = normalise_points(orig_in);
  u32 out = normalise_points(new_in);
  const std::vector<NumSeg> om = _num_matches(orig);
  const std::vector<NumSeg> nm = _num_matches(out);
  if (om.empty() || nm.empty()) return out;
  const size_t pairs = std::min(om.size(), nm.size());
  for (size_t k = 1; k <= pairs; ++k) {
    const NumSeg& o = om[om.size() - k];
    const NumSeg& n = nm[nm.size() - k];
    const u32v o_tail = currency_at(orig, o.end);
    const u32v n_tail = currency_at(out, n.end);
    if (n_tail.empty() || !o_tail.empty()) continue;
    if (n_tail == U"人民币") {
      out.erase(static_cast<size_t>(n.end), 3);
    } else {
      const long at = find(out, U"元", n.end);
      if (at >= 0) out.erase(static_cast<size_t>(at), 1);
    }
  }
  return out;
}

u32 lock_currency(u32v orig, u32v new_text) {
  if ((contains(orig, U"美元") || contains(orig, U"美金")) && !contains(orig, U"人民币") &&
      contains(new_text, U"人民币")) {
    const u32v usd_word = contains(orig, U"美元") ? U"美元" : U"美金";
    return replace(new_text, U"人民币", usd_word);
  }
  return u32(new_text);
}

u32 lock_percent(u32v orig, u32v new_text) {
  if (!contains(orig, U'%') || !(contains(new_text, U"百分之") || contains(new_text, U"百分比")))
    return u32(new_text);
  static const Regex ratio_word(U"百分比\\s*");
  static const Regex percent_of(U"百分之([0-9零一二三四五六七八九十百千万亿]+(?:\\.\\d+)?)");
  const u32 step = ratio_word.sub(U"%", new_text);
  return percent_of.sub(U"\\g<1>%", step);
}

u32 lock_magnitude(u32v orig, u32v new_text) {
  static const Regex mag(MAG_RE);
  const std::vector<Match> am = mag.finditer(orig);
  const std::vector<Match> nm = mag.finditer(new_text);
  u32 out(new_text);
  if (am.empty() || am.size() != nm.size()) return out;
  // Positions refer to the unedited rewrite; working from the back keeps them valid in `out`.
  for (size_t k = am.size(); k-- > 0;) {
    const u32v o = am[k].group_view();
    if (o == nm[k].group_view()) continue;
    out = slice(out, 0, nm[k].start()) + u32(o) + slice(out, nm[k].end());
  }
  return out;
}

}  // namespace zerafin::numbers
