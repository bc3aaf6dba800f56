// Currency, percent and magnitude locks: what a rewrite changed around the numbers of its
// source paragraph, put back.
#include <algorithm>

#include "common/regex.h"
#include "numbers/locks_tables.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

enum class Currency { None, Rmb, Yuan, Foreign };

// The currency word right after a number ending at `pos`: 人民币; a bare 元, also behind an
// approximation tail (5万多元), where it is no part of a word (元素, 元旦); or a foreign
// currency word written with 元 (美元, 港元), which is never cut.
Currency currency_at(u32v text, long pos, long* yuan_at) {
  if (slice(text, pos, pos + 3) == U"人民币") return Currency::Rmb;
  long y = -1;
  if (char_at(text, pos) == U'元') {
    y = pos;
  } else if (char_at(text, pos + 1) == U'元') {
    if (contains(FOREIGN_YUAN_PREFIXES, char_at(text, pos))) return Currency::Foreign;
    if (contains(TAILS_BEFORE_YUAN, char_at(text, pos))) y = pos + 1;
  }
  if (y < 0 || contains(YUAN_WORD_AFTER, char_at(text, y + 1))) return Currency::None;
  *yuan_at = y;
  return Currency::Yuan;
}

bool is_numeral_at(u32v s, long i) {
  const char32_t c = char_at(s, i);
  return c != U'\0' && is_numeral_char(c);
}

}  // namespace

u32 lock_yuan(u32v orig_in, u32v new_in) {
  const u32 orig = normalise_points(orig_in);
  u32 out = normalise_points(new_in);
  const std::vector<NumSeg> om = _num_matches(orig);
  const std::vector<NumSeg> nm = _num_matches(out);
  if (om.empty() || nm.empty()) return out;
  for (const Pair& p : pair_segments(orig, om, out, nm)) {
    const NumSeg& o = om[p.o];
    const NumSeg& n = nm[p.n];
    long unused = 0, y = 0;
    if (currency_at(orig, o.end, &unused) != Currency::None) continue;
    const Currency c = currency_at(out, n.end, &y);
    // The word goes only where its removal glues no two numbers together (50元3桌).
    if (c == Currency::Rmb && !is_numeral_at(out, n.end + 3)) {
      out.erase(static_cast<size_t>(n.end), 3);
    } else if (c == Currency::Yuan && !(y == n.end && is_numeral_at(out, y + 1))) {
      out.erase(static_cast<size_t>(y), 1);
    }
  }
  return out;
}

// A 人民币 of the rewrite becomes the source's dollar word only where it names the currency of
// a number (10亿人民币, 人民币10亿) whose source partner of the same value is a dollar amount.
u32 lock_currency(u32v orig, u32v new_text) {
  if (!(contains(orig, U"美元") || contains(orig, U"美金")) || contains(orig, U"人民币") ||
      !contains(new_text, U"人民币"))
    return u32(new_text);
  const std::vector<NumSeg> om = _num_matches(orig);
  const std::vector<NumSeg> nm = _num_matches(new_text);
  auto dollar_word_of = [&](double value) -> u32v {
    for (const NumSeg& o : om) {
      const auto v = _seg_value(o.text);
      if (!v || *v != value) continue;
      const u32 after = slice(orig, o.end, o.end + 2);
      if (after == U"美元" || after == U"美金") return after == U"美元" ? U"美元" : U"美金";
      const u32 before = slice(orig, o.start - 2, o.start);
      if (before == U"美元" || before == U"美金") return before == U"美元" ? U"美元" : U"美金";
    }
    return U"";
  };
  u32 out(new_text);
  for (long idx = rfind(out, U"人民币"); idx >= 0; idx = idx > 0 ? rfind(out, U"人民币", 0, idx) : -1) {
    u32v word;
    for (const NumSeg& n : nm) {
      if (n.end != idx && n.start != idx + 3) continue;
      if (auto v = _seg_value(n.text)) word = dollar_word_of(*v);
    }
    if (!word.empty()) out.replace(static_cast<size_t>(idx), 3, word);
  }
  return out;
}

// 百分比 right after a number and 百分之<number> that the source does not write itself become
// <number>%; the number keeps its form and its 点 decimals (百分之四点五 -> 四点五%).
u32 lock_percent(u32v orig, u32v new_text) {
  if (!contains(orig, U'%') || !(contains(new_text, U"百分之") || contains(new_text, U"百分比"))) return u32(new_text);
  static const Regex ratio_word(U"百分比\\s*");
  static const Regex percent_of(
      U"百分之([0-9零一二三四五六七八九十百千万亿]+(?:\\.\\d+|点[零一二三四五六七八九十]+)?)");
  const u32 step = ratio_word.sub(
      [&](const Match& m) { return is_numeral_at(new_text, m.start() - 1) ? u32(U"%") : m.group(); }, new_text);
  return percent_of.sub([&](const Match& m) { return contains(orig, m.group_view()) ? m.group() : m.group(1) + U"%"; },
                        step);
}

u32 lock_magnitude(u32v orig, u32v new_text) {
  static const Regex mag(MAG_RE);
  const std::vector<Match> am = mag.finditer(orig);
  const std::vector<Match> nm = mag.finditer(new_text);
  u32 out(new_text);
  if (am.empty() || am.size() != nm.size()) return out;
  // The place characters of a word (十万 of 几十万): words of the same places pair first.
  auto places = [](u32v w) {
    u32 p;
    for (char32_t c : w)
      if (contains(U"十百千万亿", c)) p.push_back(c);
    return p;
  };
  const auto pairs = pair_numbers(
      am.size(), nm.size(),
      [&](size_t i, size_t j) { return places(am[i].group_view()) == places(nm[j].group_view()); },
      [&](size_t i, size_t j) { return am[i].group_view() == nm[j].group_view(); });
  // Positions refer to the unedited rewrite; pairs come from the back, which keeps them valid.
  for (const Pair& p : pairs) {
    const u32v o = am[p.o].group_view();
    if (o == nm[p.n].group_view()) continue;
    out = slice(out, 0, nm[p.n].start()) + u32(o) + slice(out, nm[p.n].end());
  }
  return out;
}

}  // namespace zerafin::numbers
