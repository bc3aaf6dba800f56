// Punctuation normalisation and the doubled-end-mark cleanup.
#include <bitset>
#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/regex.h"

namespace zerafin::cleanup {

namespace {

constexpr u32v kDecimalPlaceholder = U"__BK_DECIMAL__";
constexpr u32v kDecimalCommaPlaceholder = U"__BK_DECIMAL_COMMA__";

// Characters a Chinese numeral before "%" ends with; such a "%" belongs to a percentage
// that the percentage conversion still has to write in digits (三十% -> 30%).
constexpr u32v kCnNumeralChars = U"零一二三四五六七八九十百千万亿两";

using Spans = std::vector<std::pair<long, long>>;

// Spans of ISO dates (2024-01-15, 2024-1-5): their hyphens are no ranges and stay.
Spans iso_date_spans(u32v s) {
  static const Regex re(
      U"(?<![0-9])[0-9]{4}-(?:0?[1-9]|1[0-2])-(?:0?[1-9]|[12][0-9]|3[01])(?![0-9])");
  Spans out;
  for (const Match& m : re.finditer(s)) out.emplace_back(m.start(), m.end());
  return out;
}

// True when the match holds a hyphen that belongs to one of the date spans.
bool touches_date_hyphen(const Match& m, const Spans& dates) {
  for (long p = m.start(); p < m.end(); ++p) {
    if (m.subject[p] != U'-') continue;
    for (const auto& [a, b] : dates)
      if (p >= a && p < b) return true;
  }
  return false;
}

// All quotation marks lie in the Basic Multilingual Plane: one bit per code point there.
bool is_quote(char32_t c) {
  static const std::bitset<0x10000> bits = [] {
    std::bitset<0x10000> b;
    for (char32_t q : QUOTE_CHARS) b.set(q);
    return b;
  }();
  return c < 0x10000 && bits.test(c);
}

u32 delete_quotes(u32v s) {
  u32 out;
  out.reserve(s.size());
  for (char32_t c : s)
    if (!is_quote(c)) out.push_back(c);
  return out;
}

}  // namespace

u32 clean_english_punctuation(u32v text) {
  if (text.empty()) return u32(text);
  static const Regex heading(U"^#{1,4}\\s+", RE_MULTILINE);
  static const Regex digit_range(U"(?<=\\d)\\s*[-~—–]+\\s*(?=\\d)");
  static const Regex hyphens(U"-{1,}");
  static const Regex stars(U"\\*+");
  static const Regex decimal(U"(\\d)\\.(\\d)");
  static const Regex decimal_comma(U"(?<=\\d),(?=\\d)");
  static const Regex bare_decimal_comma(U"(?<=\\d)DECIMAL_COMMA(?=\\d)");
  static const Regex bare_decimal(U"(?<=\\d)DECIMAL(?=\\d)");
  static const Regex stray(U"(?<![A-Za-z0-9])[\\\\/@#$%^&_+=|~](?![A-Za-z0-9])");
  static const Regex space_before_close(U"\\s+([，。？！：；）】])");
  static const Regex space_after_open(U"([（【])\\s+");

  u32 t = heading.sub(U"", text);

  // Digit ranges become "到"; the hyphens of ISO dates are left as they are.
  {
    const Spans dates = iso_date_spans(t);
    t = digit_range.sub(
        [&](const Match& m) { return touches_date_hyphen(m, dates) ? m.group(0) : u32(U"到"); },
        t);
  }
  {
    const Spans dates = iso_date_spans(t);
    t = hyphens.sub(
        [&](const Match& m) { return touches_date_hyphen(m, dates) ? m.group(0) : u32(); }, t);
  }

  t = stars.sub(U"", t);
  t = delete_quotes(t);

  // Number punctuation is kept out of the map: a point between digits stays a point, and a
  // comma between digits (1,000) stays an ASCII comma.
  t = decimal.sub(u32(U"\\1") + u32(kDecimalPlaceholder) + U"\\2", t);
  t = decimal_comma.sub(kDecimalCommaPlaceholder, t);
  apply_pairs(t, punctuation_map);
  t = replace(t, kDecimalPlaceholder, U".");
  t = replace(t, kDecimalCommaPlaceholder, U",");
  t = bare_decimal_comma.sub(U",", t);
  t = bare_decimal.sub(U".", t);

  // Stray ASCII symbols go, except a "%" closing a Chinese-numeral percentage.
  t = stray.sub(
      [](const Match& m) {
        if (m.subject[m.start()] == U'%' && m.start() > 0 &&
            kCnNumeralChars.find(m.subject[m.start() - 1]) != u32v::npos)
          return m.group(0);
        return u32();
      },
      t);

  t = space_before_close.sub(U"\\1", t);
  t = space_after_open.sub(U"\\1", t);
  return t;
}

u32 _clean_punct_overlap(u32v text) {
  if (text.empty()) return u32(text);
  static const Regex end_then_stop(U"([？！])[。]");
  static const Regex pause_then_stop(U"[，；]([。])");
  u32 t = end_then_stop.sub(U"\\1", text);
  return pause_then_stop.sub(U"\\1", t);
}

}  // namespace zerafin::cleanup
