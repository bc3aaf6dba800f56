// Approximation-tail lock: the tails 多, 几 and 余 after numbers kept as the source has them.
#include <algorithm>

#include "common/regex.h"
#include "numbers/locks_tables.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// `num` stands whole at `pos`: no digit or numeral character of the same kind touches it, so
// the 十 of 二十 or the 2 of 12 is no occurrence of 十 or 2.
bool whole_number_at(u32v text, long pos, u32v num) {
  const bool digits = is_decimal(num.front());
  auto same_kind = [&](char32_t c) {
    if (c == U'\0') return false;
    return digits ? (is_decimal(c) || c == U'.') : (!is_decimal(c) && is_numeral_char(c));
  };
  return !same_kind(char_at(text, pos - 1)) && !same_kind(char_at(text, pos + static_cast<long>(num.size())));
}

// The source says its number at `start` was exceeded: one of EXCEEDED_WORDS stands right
// before it, a 了 after the word allowed (超过14万户, 突破了三百家).
bool exceeded_before(u32v text, long start) {
  u32v before = text.substr(0, static_cast<size_t>(std::max(0L, start)));
  if (endswith(before, U"了")) before.remove_suffix(1);
  for (u32v w : EXCEEDED_WORDS)
    if (endswith(before, w)) return true;
  return false;
}

}  // namespace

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
  // A tail the rewrite swapped for another one gets the source's back, on the last place
  // where the same number stands whole with a tail.
  for (const TailMatch& tm : _tail_matches(orig)) {
    if (contains(out, tm.text)) continue;
    const u32v num = u32v(tm.text).substr(0, tm.text.size() - 1);
    const char32_t tail = tm.text.back();
    const long len = static_cast<long>(num.size());
    for (long idx = rfind(out, num); idx >= 0; idx = rfind(out, num, 0, idx + len - 1)) {
      const long end = idx + len;
      if (whole_number_at(out, idx, num) && !_tail_after(out, end).empty()) {
        out[static_cast<size_t>(end)] = tail;
        break;
      }
    }
  }
  // A tail the rewrite added after a number that had none in the source is deleted, unless
  // that would glue the number to the next one or the source says the number was exceeded
  // (超过14万户 written 14万多户 says the same).
  const std::vector<NumSeg> om = _num_matches(orig);
  const std::vector<NumSeg> nm = _num_matches(out);
  if (om.empty() || om.size() != nm.size()) return out;
  const u32 before = out;
  for (const Pair& p : pair_segments(orig, om, before, nm)) {
    const u32 o_after = _tail_after(orig, om[p.o].end);
    const u32 n_after = _tail_after(before, nm[p.n].end);
    const char32_t next = char_at(before, nm[p.n].end + 1);
    if (o_after.empty() && !n_after.empty() && !(next != U'\0' && is_numeral_char(next)) &&
        !exceeded_before(orig, om[p.o].start))
      out.erase(static_cast<size_t>(nm[p.n].end), 1);
  }
  return out;
}

}  // namespace zerafin::numbers
