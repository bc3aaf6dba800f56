// Vague-range lock: the source's vague ranges (三四万, 四到六倍) and official ranks (从一品)
// written back where the rewrite broke them.
#include "common/regex.h"
#include "numbers/locks_tables.h"
#include "numbers/numbers.h"

namespace zerafin::numbers {

namespace {

bool in_vague_zone(char32_t c) {
  return is_digit(c) || contains(ZONE_NUMERALS, c) || contains(ZONE_RANGE_WORDS, c);
}

bool in_rank_zone(char32_t c) {
  return contains(ZONE_RANK_PREFIXES, c) || contains(ZONE_NUMERALS, c) || is_digit(c);
}

}  // namespace

u32 _backfill(u32v new_text, u32v seg, u32v anchor) {
  const long idx = rfind(new_text, anchor);
  if (idx <= 0) return u32(new_text);
  long start = idx;
  while (start > 0 && in_vague_zone(new_text[static_cast<size_t>(start - 1)])) --start;
  return slice(new_text, 0, start) + u32(seg) +
         slice(new_text, idx + static_cast<long>(anchor.size()));
}

u32 lock_vague(u32v orig, u32v new_text) {
  static const Regex vague(VAGUE_RE);
  static const Regex rank(RANK_RE);
  u32 out(new_text);
  for (const Match& m : vague.finditer(orig)) {
    const u32 word = m.group();
    u32 unit;
    for (long p = m.end(); p < static_cast<long>(orig.size()) && unit.size() < 2; ++p) {
      if (!contains(VAGUE_UNIT, orig[static_cast<size_t>(p)])) break;
      unit.push_back(orig[static_cast<size_t>(p)]);
    }
    const u32 seg = word + unit;
    if (contains(out, seg)) continue;
    const u32 anchor = unit.empty() ? word.substr(word.size() - 1) : unit;
    out = _backfill(out, seg, anchor);
  }
  for (const Match& m : rank.finditer(orig)) {
    const u32v seg = m.group_view();
    if (contains(out, seg)) continue;
    const long idx = rfind(out, U"品");
    if (idx <= 0) continue;
    long start = idx;
    while (start > 0 && in_rank_zone(out[static_cast<size_t>(start - 1)])) --start;
    out = slice(out, 0, start) + u32(seg) + slice(out, idx + 1);
  }
  return out;
}

}  // namespace zerafin::numbers
