// The quantity reader's value primitives: digits, Chinese numerals and scale words.
#include "numbers/reader.h"

#include <cstdio>
#include <cstdlib>

#include "numbers/quantity_tables.h"

namespace zerafin::numbers {

namespace {

// Past the end this gives U'\0', so the lookaheads below (up to j + 4, or end + 1) need no bounds
// checks of their own.
char32_t at(u32v s, size_t i) { return i < s.size() ? s[i] : U'\0'; }

}  // namespace

// ---- characters ----

int numeral_digit(char32_t c) { return c == U'〇' ? 0 : cn_digit(c); }

int place_power(char32_t c) {
  switch (c) {
    case U'十': return 1;
    case U'百': return 2;
    case U'千': return 3;
    case U'万': return 4;
    case U'亿': return 8;
    default: return -1;
  }
}

bool is_numeral_char(char32_t c) { return is_decimal(c) || numeral_digit(c) >= 0 || place_power(c) > 0; }

// ---- Arabic numbers ----

double ArabicNumber::value() const { return std::strtod(ascii.c_str(), nullptr); }

ArabicNumber arabic_number_at(u32v t, size_t pos, u32v points, bool thousands) {
  ArabicNumber n;
  n.start = pos;
  size_t j = pos;
  auto digit = [&](size_t k) { return is_decimal(at(t, k)); };
  // Digits of any script become ASCII here so that strtod can read them; n.text keeps them as
  // written.
  auto take = [&](size_t k) { n.ascii.push_back(static_cast<char>('0' + digit_value(t[k]))); };
  while (digit(j)) take(j++);
  if (thousands && j > pos && j - pos <= 3) {
    // In 12,345,678 j moves from 2 to 6 to 10. In 1,2000 a fourth digit follows the comma, so the
    // group is refused and the number ends after the 1.
    while (at(t, j) == U',' && digit(j + 1) && digit(j + 2) && digit(j + 3) && !digit(j + 4)) {
      for (size_t k = j + 1; k < j + 4; ++k) take(k);
      j += 4;
    }
  }
  // A point counts only with a digit after it, so a full stop after a number stays outside it. The
  // U'\0' test comes first because t[j] may not be read at the end of the text.
  if (j > pos && at(t, j) != U'\0' && points.find(t[j]) != u32v::npos && digit(j + 1)) {
    n.decimal = true;
    n.ascii.push_back('.');
    ++j;
    while (digit(j)) take(j++);
  }
  n.end = j;
  n.text = u32(t.substr(pos, j - pos));
  return n;
}

std::vector<ArabicNumber> arabic_numbers(u32v text) {
  std::vector<ArabicNumber> out;
  for (size_t i = 0; i < text.size();) {
    if (!is_decimal(text[i])) {
      ++i;
      continue;
    }
    out.push_back(arabic_number_at(text, i));
    // Each number takes at least the digit it begins with, so the scan moves on.
    i = out.back().end;
  }
  return out;
}

std::optional<double> read_decimal(u32v s) {
  const ArabicNumber n = arabic_number_at(s, 0);
  // 3万 stops at offset 1 of 2 and is refused; an end of 0 covers empty text and a text with no
  // leading digit.
  if (n.end == 0 || n.end != s.size()) return std::nullopt;
  return n.value();
}

// ---- scale words ----

long long magnitude_value(u32v word) {
  for (u32v w : SCALE_WORDS) {
    if (w != word) continue;
    // The powers of the characters add up: 千万 gives 3 + 4 zeros, 10^7, and 万亿 gives 4 + 8, 10^12.
    long long v = 1;
    for (char32_t c : w)
      for (int p = place_power(c); p > 0; --p) v *= 10;
    return v;
  }
  return 1;
}

u32v scale_char_at(u32v text, size_t pos) {
  for (u32v w : SCALE_WORDS)
    if (w.size() == 1 && at(text, pos) == w[0]) return w;
  return U"";
}

bool thousand_of_unit(u32v text, size_t pos) {
  if (at(text, pos) != U'千') return false;
  const char32_t next = at(text, pos + 1);
  for (const UnitEntry& u : UNIT_WORDS)
    if (u.word.size() > 1 && u.word[0] == U'千' && u.word[1] == next) return true;
  return false;
}

// ---- Chinese numerals ----

long double digits_by_position(u32v digits) {
  long double v = 0;
  // 二〇二四 runs through 2, 20, 202 and 2024.
  for (char32_t c : digits) v = v * 10 + numeral_digit(c);
  return v;
}

long double with_fraction(long double whole, u32v digits) {
  long double f = 0.1L;
  for (char32_t c : digits) {
    // For 三点一四 this adds 0.1 × 1 and then 0.01 × 4 to 3; no digits leave the whole part unchanged.
    whole += f * numeral_digit(c);
    f /= 10;
  }
  return whole;
}

const Regex& cn_run_re() {
  static const Regex re(U"[零〇一二三四五六七八九十百千万亿两]+");
  return re;
}

bool run_is_word(u32v run, char32_t next) {
  // The whole run must equal the entry, so 三千万 is not caught by an entry for 千万.
  for (u32v w : WORD_RUNS)
    if (run == w) return true;
  for (const auto& [w, after] : WORD_RUN_BEFORE)
    if (run == w && next != U'\0' && after.find(next) != u32v::npos) return true;
  return false;
}

bool cn_run_is_number(u32v text, size_t start, size_t end) {
  if (start >= end || end > text.size()) return false;
  const u32v run = text.substr(start, end - start);
  const char32_t next = at(text, end);
  const char32_t next2 = at(text, end + 1);
  // Before 点 and a digit the run is the whole part of a decimal (十二点五) or the hour of a
  // clock time (三点五分): no number of its own.
  if (next == U'点' && cn_digit(next2) >= 0) return false;
  // 十分 (very) is a word; 十分钟 and 十分之一 are numbers.
  if (run == U"十" && next == U'分' && next2 != U'钟' && next2 != U'之') return false;
  return !run_is_word(run, next);
}

long long cn_run_value(u32v run) {
  bool digits_only = !run.empty();
  bool has_ling = false;
  for (char32_t c : run) {
    digits_only = digits_only && numeral_digit(c) >= 0 && c != U'两';
    // Only 〇 sets this, not 零: 二〇 is read by position as 20, while the two-character 二零 goes to
    // cn_to_int.
    has_ling = has_ling || c == U'〇';
  }
  // Eighteen digits at most: exact as a long double and within 64 bits.
  if (digits_only && (has_ling || run.size() >= 3) && run.size() <= 18)
    return static_cast<long long>(digits_by_position(run));
  return cn_to_int(run);
}

// ---- values ----

std::string value_key(long double v) {
  char buf[64];
  // Twelve significant digits hide rounding noise, so 0.1 + 0.2 and 0.3 share the key "0.3";
  // values that differ only beyond the twelfth digit share one too.
  std::snprintf(buf, sizeof buf, "%.12Lg", v);
  return buf;
}

}  // namespace zerafin::numbers
