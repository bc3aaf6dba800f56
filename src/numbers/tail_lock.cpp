// Approximation-tail lock: the tails 多, 几 and 余 after numbers kept as the source has them.
#include "common/regex.h"
#include "numbers/locks_tables.h"
#include "numbers/numbers.h"

namespace zerafin::numbers {

std::vector<TailMatch> _tail_matches(u32v text) {
  static const Regex tail(TAIL_RE);
  std::vector<TailMatch> out;
  for (const Match& m : tail.finditer(text)) {
    const u32v seg = m.group_view();
    // A lone digit before the tail (一多半, 三余) is no approximate number.
    if (seg.size() == 2 && contains(CN, seg[0])) continue;
    out.push_back({u32(seg), m.start(), m.end()});
  }
  return out;
}

u32 _tail_after(u32v text, long pos) {
  if (pos < 0 || pos >= static_cast<long>(text.size())) return U"";
  for (u32v t : TAILS)
    if (startswith(text.substr(static_cast<size_t>(pos)), t)) return u32(t);
  return U"";
}

u32 lock_tail(u32v orig, u32v new_text) {
  u32 out(new_text);
  // A tail the rewrite swapped for another one gets the source's back.
  for (const TailMatch& tm : _tail_matches(orig)) {
    if (contains(out, tm.text)) continue;
    const u32v num = u32v(tm.text).substr(0, tm.text.size() - 1);
    const char32_t tail = tm.text.back();
    const long idx = rfind(out, num);
    if (idx < 0) continue;
    const long at = idx + static_cast<long>(num.size());
    if (!_tail_after(out, at).empty()) out[static_cast<size_t>(at)] = tail;
  }
  // A tail the rewrite added after a number that had none in the source is deleted.
  const std::vector<NumSeg> om = _num_matches(orig);
  const std::vector<NumSeg> nm = _num_matches(out);
  if (om.empty() || om.size() != nm.size()) return out;
  for (size_t k = om.size(); k-- > 0;) {
    const u32 o_after = _tail_after(orig, om[k].end);
    const u32 n_after = _tail_after(out, nm[k].end);
    if (o_after.empty() && !n_after.empty()) out.erase(static_cast<size_t>(nm[k].end), 1);
  }
  return out;
}

}  // namespace zerafin::numbers
