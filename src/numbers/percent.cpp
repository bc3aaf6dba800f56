// Percentages written in Chinese numerals rewritten as Arabic digits with "%".
//
// Values are worked out in exact decimal arithmetic on digit strings, so no value is ever
// rounded or limited in size (零点三 is exactly 0.3).
#include <algorithm>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/reader.h"

namespace zerafin::numbers {

namespace {

// A non-negative integer as a string of ASCII decimal digits without leading zeros ("" is 0).
using Dec = std::string;

Dec dec_add(const Dec& a, const Dec& b) {
  Dec out;
  int carry = 0;
  for (size_t i = 0; i < a.size() || i < b.size() || carry; ++i) {
    int d = carry;
    if (i < a.size()) d += a[a.size() - 1 - i] - '0';
    if (i < b.size()) d += b[b.size() - 1 - i] - '0';
    out.push_back(static_cast<char>('0' + d % 10));
    carry = d / 10;
  }
  while (!out.empty() && out.back() == '0') out.pop_back();
  return Dec(out.rbegin(), out.rend());
}

// a * 10^k.
Dec dec_shift(const Dec& a, size_t k) { return a.empty() ? a : a + std::string(k, '0'); }

Dec dec_digit(int d) { return d == 0 ? Dec() : Dec(1, static_cast<char>('0' + d)); }

// Here 两 is the digit 2 wherever it stands (CN_DIGITS); the places are the reader's.
// Integer value of a numeral text; with `positional`, a digit right after a digit is
// appended to it instead of replacing it (the fraction digits after 点).
Dec cn2int(u32v s, bool positional) {
  Dec total, section, num;
  bool prev_digit = false;
  for (char32_t c : s) {
    const int d = cn_digit(c);
    if (d >= 0) {
      num = (positional && prev_digit) ? dec_add(dec_shift(num, 1), dec_digit(d)) : dec_digit(d);
      prev_digit = true;
      continue;
    }
    const int place = place_power(c);
    if (place < 0) continue;
    prev_digit = false;
    if (place >= 4) {
      total = dec_add(total, dec_shift(dec_add(section, num), static_cast<size_t>(place)));
      section.clear();
    } else {
      section = dec_add(section, dec_shift(num.empty() ? Dec("1") : num, static_cast<size_t>(place)));
    }
    num.clear();
  }
  return dec_add(dec_add(total, section), num);
}

// Plain decimal notation of the numeral with an optional 点 fraction: no exponent, no
// trailing zeros after the point, no point for a whole value.
std::string cn2num(u32v s) {
  const size_t dot = s.find(U'点');
  if (dot == u32v::npos) {
    const Dec v = cn2int(s, false);
    return v.empty() ? "0" : v;
  }
  const u32v ip = s.substr(0, dot);
  u32 fp(s.substr(dot + 1));
  for (auto& c : fp)
    if (c == U'点') c = U'.';
  const size_t k = fp.size();
  // value = I + F / 10^k  ==  (I * 10^k + F) / 10^k
  Dec scaled = dec_add(dec_shift(cn2int(ip, false), k), cn2int(fp, true));
  if (scaled.size() <= k) scaled = std::string(k + 1 - scaled.size(), '0') + scaled;
  std::string whole = scaled.substr(0, scaled.size() - k);
  std::string frac = scaled.substr(scaled.size() - k);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  return frac.empty() ? whole : whole + "." + frac;
}

bool is_digit_char(char32_t c) { return cn_digit(c) >= 0; }

// A numeral that is no exact percentage stays as written: two digits side by side in its
// whole part (五六十, 两三), or an approximation after it (三十几, 十多).
bool vague_numeral(u32v cn, char32_t next) {
  const u32v whole = cn.substr(0, std::min(cn.size(), cn.find(U'点')));
  for (size_t i = 0; i + 1 < whole.size(); ++i)
    if (is_digit_char(whole[i]) && is_digit_char(whole[i + 1]) && whole[i] != U'零') return true;
  return next == U'几' || next == U'多' || next == U'来' || next == U'余';
}

// The replacement of one percentage match in `text`, or the match itself when the numeral is
// vague, reads as no number (the 万 of 1.5万%), or is the magnitude of an Arabic number
// right before it.
u32 replacement(u32v text, const Match& m) {
  const u32v cn = m.group_view(1);
  const size_t b = static_cast<size_t>(m.start(1)), e = static_cast<size_t>(m.end(1));
  const char32_t before = b > 0 ? text[b - 1] : U'\0';
  const char32_t next = e < text.size() ? text[e] : U'\0';
  if (before == U'.' || before == U',' || (before != U'\0' && is_decimal(before))) return m.group();
  if (vague_numeral(cn, next)) return m.group();
  const std::string value = cn2num(cn);
  if (value == "0" && cn.find(U'零') == u32v::npos) return m.group();
  return from_utf8(value) + U"%";
}

const Regex& percent_word_re() {
  static const Regex re(U"百分之([零一二三四五六七八九十百千万亿两]+(?:点[零一二三四五六七八九十]+)?)");
  return re;
}

const Regex& percent_sign_re() {
  static const Regex re(U"([零一二三四五六七八九十百千万亿两]+(?:点[零一二三四五六七八九十]+)?)[%％]");
  return re;
}

}  // namespace

u32 cn_percent_to_arabic(u32v text) {
  if (text.empty()) return u32(text);
  const u32 step1 = percent_word_re().sub([&](const Match& m) { return replacement(text, m); }, text);
  return percent_sign_re().sub([&](const Match& m) { return replacement(step1, m); }, step1);
}

}  // namespace zerafin::numbers
