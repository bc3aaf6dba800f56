// Punctuation normalisation and the doubled-end-mark cleanup.
#include <array>
#include <bitset>
#include <utility>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/latin_tokens.h"
#include "common/regex.h"

namespace zerafin::cleanup {

namespace {

constexpr u32v kDecimalPlaceholder = U"__BK_DECIMAL__";
constexpr u32v kDecimalCommaPlaceholder = U"__BK_DECIMAL_COMMA__";
constexpr u32v kClockColonPlaceholder = U"__BK_CLOCK_COLON__";

// Words near a "3-1" that make it a score, not a range.
constexpr std::array<u32v, 14> kScoreWords = {U"比分", U"战胜", U"击败", U"负于", U"战平", U"获胜", U"取胜",
                                              U"胜",   U"负",   U"平",   U"比",   U"赢",   U"输",   U"队"};
constexpr long kScoreWindow = 10;

// Characters a Chinese numeral before "%" ends with; such a "%" belongs to a percentage
// that the percentage conversion still has to write in digits (三十% -> 30%).
constexpr u32v kCnNumeralChars = U"零一二三四五六七八九十百千万亿两";

using Spans = std::vector<std::pair<long, long>>;

// Spans of ISO dates (2024-01-15, 2024-1-5): their hyphens are no ranges and stay.
Spans iso_date_spans(u32v s) {
  static const Regex re(U"(?<![0-9])[0-9]{4}-(?:0?[1-9]|1[0-2])-(?:0?[1-9]|[12][0-9]|3[01])(?![0-9])");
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

long digits_left(u32v s, long end) {
  long b = end;
  while (b > 0 && is_decimal(s[b - 1])) --b;
  return b;
}

long digits_right(u32v s, long start) {
  long e = start;
  while (e < static_cast<long>(s.size()) && is_decimal(s[e])) ++e;
  return e;
}

double digits_value(u32v s) {
  double v = 0;
  for (char32_t c : s) v = v * 10 + digit_value(c);
  return v;
}

// A tilde or dash between two numbers is a range. A hyphen is one only when it reads as
// one: the lower bound first, no leading zero (010-1234, 2024-01), no third number chained
// on (400-820-8820, 2024-1-5), not a decimal, no score nearby (中国队3-1战胜日本队).
bool is_digit_range(const Match& m) {
  const u32v s = m.subject;
  bool hyphen = false;
  for (char32_t c : m.group_view()) hyphen = hyphen || c == U'-';
  if (!hyphen) return true;
  const long lb = digits_left(s, m.start()), re = digits_right(s, m.end());
  const u32v left = s.substr(lb, m.start() - lb), right = s.substr(m.end(), re - m.end());
  if (left.empty() || right.empty()) return true;
  if ((left.size() > 1 && digit_value(left[0]) == 0) || (right.size() > 1 && digit_value(right[0]) == 0)) return false;
  auto chain_mark = [](char32_t c) { return c == U'-' || c == U'.' || c == U':' || c == U'/'; };
  if (lb > 0 && chain_mark(s[lb - 1])) return false;
  if (re < static_cast<long>(s.size()) && chain_mark(s[re])) return false;
  if (!(digits_value(left) < digits_value(right))) return false;
  const u32v before = s.substr(std::max(0L, lb - kScoreWindow), lb - std::max(0L, lb - kScoreWindow));
  const u32v after = s.substr(re, kScoreWindow);
  for (u32v w : kScoreWords)
    if (contains(before, w) || contains(after, w)) return false;
  // One of a list of such pairs (11-9、8-11、11-7) is a game score, not a range.
  static const Regex pair_before(U"\\d\\s*-\\s*\\d+\\s*[、，,；]\\s*$");
  static const Regex pair_after(U"^\\s*[、，,；]\\s*\\d+\\s*-\\s*\\d");
  return !pair_before.test(before) && !pair_after.test(after);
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

namespace {

// The punctuation pass over a text whose Latin tokens are masked: their marks are theirs, and
// a placeholder counts as the letter or digit it stands for beside a stray symbol.
u32 clean_punctuation_masked(u32v text) {
  static const Regex heading(U"^#{1,4}\\s+", RE_MULTILINE);
  static const Regex digit_range(U"(?<=\\d)\\s*[-~—–]+\\s*(?=\\d)");
  static const Regex hyphens(U"-{1,}(?!\\d)");
  static const Regex stars(U"\\*+");
  static const Regex decimal(U"(?<=\\d)\\.(?=\\d)");
  static const Regex clock_colon(U"(?<=\\d):(?=\\d)");
  static const Regex decimal_comma(U"(?<=\\d),(?=\\d)");
  static const Regex bare_decimal_comma(U"(?<=\\d)DECIMAL_COMMA(?=\\d)");
  static const Regex bare_decimal(U"(?<=\\d)DECIMAL(?=\\d)");
  static const Regex stray(
      U"(?<![A-Za-z0-9\\x{F0000}-\\x{FFFFD}])[\\\\/@#$%^&_+=|~](?![A-Za-z0-9\\x{F0000}-\\x{FFFFD}])");
  static const Regex space_before_close(U"\\s+([，。？！：；）】])");
  static const Regex space_after_open(U"([（【])\\s+");

  u32 t = heading.sub(U"", text);

  // Digit ranges become "到"; the hyphens of ISO dates are left as they are.
  {
    const Spans dates = iso_date_spans(t);
    t = digit_range.sub(
        [&](const Match& m) { return touches_date_hyphen(m, dates) || !is_digit_range(m) ? m.group(0) : u32(U"到"); },
        t);
  }
  {
    const Spans dates = iso_date_spans(t);
    // The hyphen of a transliterated name between two ideographs (让-保罗) stays too.
    t = hyphens.sub(
        [&](const Match& m) {
          const bool in_name = m.end() - m.start() == 1 && m.start() > 0 && is_cjk(m.subject[m.start() - 1]) &&
                               static_cast<size_t>(m.end()) < m.subject.size() && is_cjk(m.subject[m.end()]);
          return touches_date_hyphen(m, dates) || in_name ? m.group(0) : u32();
        },
        t);
  }

  t = stars.sub(U"", t);
  t = delete_quotes(t);

  // Number punctuation is kept out of the map: every point between digits stays a point
  // (1.2.3, 10.0.0.1), a comma between digits (1,000) stays an ASCII comma and a colon
  // between digits (10:30) stays a colon.
  t = decimal.sub(kDecimalPlaceholder, t);
  t = decimal_comma.sub(kDecimalCommaPlaceholder, t);
  t = clock_colon.sub(kClockColonPlaceholder, t);
  apply_pairs(t, punctuation_map);
  t = replace(t, kDecimalPlaceholder, U".");
  t = replace(t, kDecimalCommaPlaceholder, U",");
  t = replace(t, kClockColonPlaceholder, U":");
  t = bare_decimal_comma.sub(U",", t);
  t = bare_decimal.sub(U".", t);

  // Stray ASCII symbols go, except a "%" that closes a number (30 %) or a Chinese-numeral
  // percentage (三十%) and a slash between ideographs.
  t = stray.sub(
      [](const Match& m) {
        if (m.subject[m.start()] == U'%') {
          long b = m.start();
          while (b > 0 && is_space(m.subject[b - 1]) && m.subject[b - 1] != U'\n') --b;
          if (b > 0 && (is_decimal(m.subject[b - 1]) || kCnNumeralChars.find(m.subject[b - 1]) != u32v::npos))
            return m.group(0);
        }
        // A slash between two ideographs reads "per" or "or" (公里/小时, 元/人, 和/或).
        const size_t at = static_cast<size_t>(m.start());
        if (m.subject[at] == U'/' && at > 0 && at + 1 < m.subject.size() && is_cjk(m.subject[at - 1]) &&
            is_cjk(m.subject[at + 1]))
          return m.group(0);
        return u32();
      },
      t);

  t = space_before_close.sub(U"\\1", t);
  t = space_after_open.sub(U"\\1", t);
  return t;
}

}  // namespace

// Latin tokens (URLs, addresses, paths, versions, tickers, C++, Wi-Fi) keep their marks: the
// pass runs around them.
u32 clean_english_punctuation(u32v text) {
  if (text.empty()) return u32(text);
  // A leaked placeholder word between digits (3DECIMAL5) is no token: the pass reads it back.
  const LatinMask m = mask_latin_tokens(text, [](u32v tok) { return tok.find(U"DECIMAL") == u32v::npos; });
  return unmask_latin_tokens(clean_punctuation_masked(m.text), m);
}

u32 _clean_punct_overlap(u32v text) {
  if (text.empty()) return u32(text);
  static const Regex end_then_stop(U"([？！])[。]");
  static const Regex pause_then_stop(U"[，；]([。])");
  u32 t = end_then_stop.sub(U"\\1", text);
  return pause_then_stop.sub(U"\\1", t);
}

}  // namespace zerafin::cleanup
