// Output number policy: Arabic integers of finished text written as Chinese numerals.
#include <algorithm>
#include <string>

#include "common/latin_tokens.h"
#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/numbers_tables.h"
#include "numbers/reader.h"

namespace zerafin::numbers {

namespace {

// The number is taken whole (atomic group): "100GB" is no match at all, never "10" + "0GB".
// A number followed by 号 (a line, room or date number: 5号线, 3号楼) stays in digits.
const Regex& mix_re() {
  static const Regex re(
      U"(?<![A-Za-z0-9\\-.．])((?>\\d+(?:[.．]\\d+)?))(?!\\s*号)\\s*"
      U"(亿|万|千|百|十|元|块|家|人|户|个|名|次|趟|倍|岁|月|天|日|小时|%|％|点|公里|米|千克|斤|后)?"
      U"(?![A-Za-z])");
  return re;
}

const Regex& fullwidth_point_re() {
  static const Regex re(U"(?<=\\d)．(?=\\d)");
  return re;
}

bool in_list(const std::vector<u32v>& list, u32v s) { return std::find(list.begin(), list.end(), s) != list.end(); }

bool is_colon(char32_t c) { return c == U':' || c == U'：'; }

// Exactly three digits start at i and no digit follows them (a thousands group).
bool thousands_group_at(u32v s, size_t i) {
  if (i + 3 > s.size()) return false;
  for (size_t k = i; k < i + 3; ++k)
    if (!is_decimal(s[k])) return false;
  return i + 3 == s.size() || !is_decimal(s[i + 3]);
}

// True when the digit run [b, e) is one part of a figure written with thousands commas
// ("3,000", "1,234,567") or of a clock time ("10:30"): such a run stays in digits.
bool joined_to_digits(u32v s, size_t b, size_t e) {
  if (b >= 2 && is_decimal(s[b - 2])) {
    if (is_colon(s[b - 1])) return true;
    if (s[b - 1] == U',' && e - b == 3) return true;
  }
  if (e + 1 < s.size()) {
    if (is_colon(s[e]) && is_decimal(s[e + 1])) return true;
    if (s[e] == U',' && thousands_group_at(s, e + 1)) return true;
  }
  return false;
}

// A digit run that reads as a code rather than a quantity stays in digits: a leading zero
// (010, 0999), a hyphen joining it to the next digit group (010-12345678, 3-5), or six or
// more digits without a unit that do not end in 000 (a stock code 600519, a phone number).
bool reads_as_code(u32v s, u32v num, size_t num_end, bool has_unit) {
  if (num.size() > 1 && digit_value(num[0]) == 0) return true;
  if (num_end + 1 < s.size() && s[num_end] == U'-' && is_decimal(s[num_end + 1])) return true;
  if (has_unit || num.size() < 6) return false;
  const u32v last3 = num.substr(num.size() - 3);
  for (char32_t c : last3)
    if (digit_value(c) != 0) return true;
  return false;
}

// The last non-white-space character before `pos` is a Latin letter.
bool latin_before(u32v s, size_t pos) {
  size_t i = pos;
  while (i > 0 && is_space(s[i - 1])) --i;
  return i > 0 && is_ascii_alpha(s[i - 1]);
}

// Value of a digit run, read by the quantity reader; -1 when it has more than twelve
// significant digits (10^12 or more).
long long digits_value(u32v num) {
  const std::string a = arabic_number_at(num, 0, U"", false).ascii;
  if (a.size() != num.size()) return -1;
  const size_t first = a.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (a.size() - first > 12) return -1;
  return std::stoll(a.substr(first));
}

}  // namespace

u32 mix_cn_numbers(u32v text) {
  if (text.empty()) return u32(text);
  const u32 s = fullwidth_point_re().sub(U".", text);
  const u32v sv(s);
  // The digits of a Latin token (a URL's id=12, v2.3.1, 600519.SH) are part of it.
  const std::vector<TextSpan> tokens = latin_token_spans(sv);
  u32 out;
  size_t last = 0;
  for (const Match& m : mix_re().finditer(sv)) {
    const size_t b = static_cast<size_t>(m.start(0)), e = static_cast<size_t>(m.end(0));
    const u32v num = m.group_view(1);
    const u32v unit = m.matched(2) ? m.group_view(2) : u32v();
    bool keep = latin_before(sv, b) || num.find_first_of(U".．") != u32v::npos || inside_span(tokens, b);
    if (!keep && unit.empty() && num.size() == 4 && (num[0] == U'1' || num[0] == U'2')) {
      const long long y = digits_value(num);
      keep = y >= 1900 && y <= 2100;
    }
    if (!keep) keep = in_list(CN_SKIP_UNITS, unit) || in_list(CN_PERCENT_UNITS, unit);
    long long value = -1;
    if (!keep) {
      value = digits_value(num);
      keep = value < 0;
    }
    if (!keep) keep = joined_to_digits(sv, b, static_cast<size_t>(m.end(1)));
    if (!keep) keep = reads_as_code(sv, num, static_cast<size_t>(m.end(1)), !unit.empty());
    if (keep) {
      out.append(sv.substr(last, e - last));
    } else {
      out.append(sv.substr(last, b - last));
      out += num_to_cn_full(value);
      out.append(unit);
    }
    last = e;
  }
  out.append(sv.substr(last));
  return out;
}

}  // namespace zerafin::numbers
