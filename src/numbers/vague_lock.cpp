// Vague-range lock: the source's vague ranges (三四万, 四到六倍) and official ranks (从一品)
// written back where the rewrite broke them.
#include "common/regex.h"
#include "numbers/locks_tables.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// A decimal point between two digits belongs to the number zone (3.5万).
bool decimal_point_at(u32v text, long i) {
  return char_at(text, i) == U'.' && is_decimal(char_at(text, i - 1)) && is_decimal(char_at(text, i + 1));
}

bool in_vague_zone(u32v text, long i) {
  const char32_t c = char_at(text, i);
  return is_digit(c) || contains(ZONE_NUMERALS, c) || contains(ZONE_RANGE_WORDS, c) || decimal_point_at(text, i);
}

bool in_rank_zone(u32v text, long i) {
  const char32_t c = char_at(text, i);
  return contains(ZONE_RANK_PREFIXES, c) || contains(ZONE_NUMERALS, c) || is_digit(c);
}

// Puts seg in place of the last `anchor` of text and of the number zone right before it.
// The text stays as it is when the anchor is missing or stands first, and when no number
// zone stands before it: the expression is written back only over a number (过了几天 and
// 十分 keep their words).
u32 backfill_zone(u32v text, u32v seg, u32v anchor, bool (*in_zone)(u32v, long)) {
  const long idx = rfind(text, anchor);
  if (idx <= 0) return u32(text);
  long start = idx;
  while (start > 0 && in_zone(text, start - 1)) --start;
  if (start == idx) return u32(text);
  return slice(text, 0, start) + u32(seg) + slice(text, idx + static_cast<long>(anchor.size()));
}

// The span _backfill would write over: the last `anchor` with the number zone before it;
// empty when it would write nothing.
std::pair<long, long> backfill_span(u32v text, u32v anchor) {
  const long idx = rfind(text, anchor);
  if (idx <= 0) return {0, 0};
  long start = idx;
  while (start > 0 && in_vague_zone(text, start - 1)) --start;
  if (start == idx) return {0, 0};
  return {start, idx + static_cast<long>(anchor.size())};
}

// True when the span [from, to) of the rewrite holds a number that says a fact of the
// source standing outside the vague range [vague_from, vague_to): an exact number (1~3天
// beside the source's 三五天) is never written over by a vague one.
bool holds_source_fact(const std::vector<Quantity>& src, long vague_from, long vague_to, u32v text, long from,
                       long to) {
  for (const Quantity& r : read_quantities(text, Reading::Result)) {
    if (static_cast<long>(r.start) < from || static_cast<long>(r.start) >= to || r.alternative) continue;
    for (const Quantity& s : src) {
      const long at = static_cast<long>(s.start);
      if (at >= vague_from && at < vague_to) continue;
      if (same_quantity(s, r)) return true;
    }
  }
  return false;
}

}  // namespace

u32 _backfill(u32v new_text, u32v seg, u32v anchor) { return backfill_zone(new_text, seg, anchor, in_vague_zone); }

u32 lock_vague(u32v orig, u32v new_text) {
  static const Regex vague(VAGUE_RE);
  static const Regex rank(RANK_RE);
  u32 out(new_text);
  std::vector<Quantity> src;
  for (const Match& m : vague.finditer(orig)) {
    // A pair of numerals inside a longer number (the 二十 of 一百二十三) is no vague range.
    const char32_t before = char_at(orig, m.start() - 1);
    if (before != U'\0' && is_numeral_char(before)) continue;
    const u32 word = m.group();
    u32 unit;
    for (long p = m.end(); p < static_cast<long>(orig.size()) && unit.size() < 2; ++p) {
      if (!contains(VAGUE_UNIT, orig[static_cast<size_t>(p)])) break;
      unit.push_back(orig[static_cast<size_t>(p)]);
    }
    const u32 seg = word + unit;
    if (contains(out, seg)) continue;
    const u32 anchor = unit.empty() ? word.substr(word.size() - 1) : unit;
    const auto [from, to] = backfill_span(out, anchor);
    if (from == to) continue;
    if (src.empty()) src = read_quantities(orig, Reading::Source);
    if (holds_source_fact(src, m.start(), m.end() + static_cast<long>(unit.size()), out, from, to)) continue;
    out = _backfill(out, seg, anchor);
  }
  for (const Match& m : rank.finditer(orig)) {
    const u32v seg = m.group_view();
    if (contains(out, seg)) continue;
    out = backfill_zone(out, seg, U"品", in_rank_zone);
  }
  return out;
}

}  // namespace zerafin::numbers
