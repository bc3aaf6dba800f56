// Reading the numbers of a paragraph by value, for the fact guard: digits with their decimal
// part and scale, Chinese numerals where they stand as numbers, and the verdict on a rewrite's
// numbers against its source's.
#include <cstdio>
#include <map>

#include "checks/guard_internal.h"
#include "numbers/numbers.h"

namespace zerafin::checks {

namespace {

// ---- reading numbers by value ----

constexpr u32v kCnDigit = U"零〇一二三四五六七八九";
// A lone 二..九 or 两 stands as a number only before one of these.
constexpr u32v kMeasure = U"个年月日号天周岁倍名位人次条家所项台辆件种座场届层栋张本部批轮期门句段节课分秒吨米元块角斤点成克";
// Numeral runs that are words, not numbers (matched at the start of the run).
const std::vector<u32v> kNumeralWords = {U"万一", U"一一", U"十分", U"千万不", U"千万别", U"千万要", U"千万记",
                                         U"千万小心", U"千万注意", U"千万千万", U"万万", U"千千万万", U"百分百",
                                         U"一五一十", U"三三两两", U"七七八八", U"九九归一", U"十之八九",
                                         U"一二", U"两三", U"三两", U"一两"};

// The numeral characters as the number locks read them, 〇 (of 二〇二四) included.
bool is_cn_numeral(char32_t c) { return !is_decimal(c) && numbers::is_numeral_char(c); }
bool is_cn_digit(char32_t c) { return kCnDigit.find(c) != u32v::npos; }
int cn_digit_value(char32_t c) { return c == U'〇' ? 0 : numbers::cn_digit(c); }

std::string canonical(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12Lg", v);
  return buf;
}

// The 万/亿 scale right after position `i` (also 千万, 百万, 千亿, 百亿, 万亿); advances `i`.
long double read_scale(u32v t, size_t& i) {
  long double scale = 1;
  size_t j = i;
  if (j + 1 < t.size() && (t[j] == U'千' || t[j] == U'百') && (t[j + 1] == U'万' || t[j + 1] == U'亿')) {
    scale *= t[j] == U'千' ? 1000 : 100;
    ++j;
  }
  bool any = false;
  while (j < t.size() && (t[j] == U'万' || t[j] == U'亿')) {
    scale *= t[j] == U'万' ? 10000.0L : 100000000.0L;
    ++j;
    any = true;
  }
  if (!any) return 1;
  i = j;
  return scale;
}

bool numeral_word_at(u32v t, size_t i) {
  for (u32v w : kNumeralWords)
    if (startswith(t.substr(i), w)) return true;
  // 乱七八糟, 七上八下 and the like: the run is part of an idiom.
  if (i > 0 && t[i - 1] == U'乱') return true;
  return false;
}

struct NumberToken {
  std::string value;
  size_t start = 0, end = 0;
  bool digits = false;  // written with digits (else Chinese numerals)
};

// `generous` (a result) also reads a lone 一 or 十 before a measure word (一个, 十天); a
// source does not, so that its 一个 never asks the rewrite for a number.
std::vector<NumberToken> scan_numbers(u32v t, bool generous = false) {
  std::vector<NumberToken> out;
  size_t i = 0;
  while (i < t.size()) {
    const char32_t c = t[i];
    if (is_decimal(c)) {
      const size_t start = i;
      long double v = 0;
      while (i < t.size()) {
        if (is_decimal(t[i])) {
          v = v * 10 + digit_value(t[i]);
          ++i;
        } else if (t[i] == U',' && i + 3 < t.size() && is_decimal(t[i + 1]) && is_decimal(t[i + 2]) &&
                   is_decimal(t[i + 3]) && (i + 4 >= t.size() || !is_decimal(t[i + 4]))) {
          ++i;  // a thousands comma: 1,200
        } else {
          break;
        }
      }
      if (i + 1 < t.size() && (t[i] == U'.' || t[i] == U'．') && is_decimal(t[i + 1])) {
        ++i;
        long double scale = 0.1L;
        while (i < t.size() && is_decimal(t[i])) {
          v += scale * digit_value(t[i]);
          scale /= 10;
          ++i;
        }
      }
      v *= read_scale(t, i);
      out.push_back({canonical(v), start, i, true});
      continue;
    }
    if (!is_cn_numeral(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    size_t j = i;
    while (j < t.size() && is_cn_numeral(t[j])) ++j;
    const u32v run = t.substr(start, j - start);
    if (numeral_word_at(t, start)) {
      i = j;
      continue;
    }
    bool place = false;
    for (char32_t r : run)
      if (!is_cn_digit(r) && r != U'两') place = true;
    // A fraction: 三点五, 十二点五.
    long double frac = 0;
    bool has_frac = false;
    size_t k = j;
    if (k + 1 < t.size() && t[k] == U'点' && is_cn_digit(t[k + 1])) {
      ++k;
      long double scale = 0.1L;
      while (k < t.size() && is_cn_digit(t[k])) {
        frac += scale * cn_digit_value(t[k]);
        scale /= 10;
        ++k;
      }
      has_frac = true;
    }
    if (run.size() == 1 && !has_frac) {
      const int d = cn_digit_value(run[0]);
      const bool lone_ok = d >= 2 || (generous && (d == 1 || run[0] == U'十'));
      // After 百分之 a lone numeral is a percentage (百分之五); after 第 an ordinal (第五), read
      // so in a rewrite.
      const bool percent = start >= 3 && t.substr(start - 3, 3) == U"百分之" && (d >= 1 || run[0] == U'十');
      const bool ordinal = generous && start >= 1 && t[start - 1] == U'第' && (d >= 1 || run[0] == U'十');
      const bool stands = percent || ordinal || (lone_ok && j < t.size() && kMeasure.find(t[j]) != u32v::npos);
      if (!stands) {
        i = j;
        continue;
      }
    }
    long double v = 0;
    if (place || run == U"十") {
      v = static_cast<long double>(numbers::cn_to_int(run));
    } else {
      for (char32_t r : run) v = v * 10 + cn_digit_value(r);
    }
    if (v == 0 && place) {
      i = j;
      continue;
    }
    v += frac;
    size_t end = has_frac ? k : j;
    if (has_frac) v *= read_scale(t, end);
    out.push_back({canonical(v), start, end, false});
    i = end;
  }
  return out;
}

std::map<std::string, int> value_counts(const std::vector<NumberToken>& toks) {
  std::map<std::string, int> m;
  for (const auto& t : toks) ++m[t.value];
  return m;
}

}  // namespace

namespace guard_detail {

// The number verdict: "numbers", "invented", "glued" or "".
std::string number_fault(u32v orig, u32v text) {
  const auto src_nums = scan_numbers(orig);
  const auto out_nums = scan_numbers(text, /*generous=*/true);
  const auto src_counts = value_counts(src_nums);
  const auto out_counts = value_counts(out_nums);
  for (const auto& [v, n] : src_counts) {
    auto it = out_counts.find(v);
    if (it == out_counts.end() || it->second < n) return "numbers";
  }
  for (const auto& tok : out_nums)
    if (tok.digits && !src_counts.count(tok.value)) return "invented";
  if (has_glued_numbers(orig, text)) return "glued";
  return "";
}

}  // namespace guard_detail

std::vector<std::string> number_values(u32v text, bool as_result) {
  std::vector<std::string> out;
  for (const auto& t : scan_numbers(text, as_result)) out.push_back(t.value);
  return out;
}

bool has_glued_numbers(u32v source, u32v text) {
  // Two numbers side by side, one in digits and one in Chinese numerals (七百八十亿780亿).
  const auto toks = scan_numbers(text, /*generous=*/true);
  for (size_t k = 0; k + 1 < toks.size(); ++k) {
    if (toks[k].end != toks[k + 1].start || toks[k].digits == toks[k + 1].digits) continue;
    if (!contains(source, text.substr(toks[k].end - 1, 2))) return true;
  }
  // A Chinese digit written right before or after digits (八84953, 780七), except a weekday
  // before a clock time (周一8点).
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char32_t a = text[i], b = text[i + 1];
    const bool after = is_decimal(a) && (is_cn_digit(b) || b == U'十');
    const bool before = is_cn_digit(a) && is_decimal(b) &&
                        !(i > 0 && (text[i - 1] == U'周' || text[i - 1] == U'期' || text[i - 1] == U'拜'));
    if ((after || before) && !contains(source, text.substr(i, 2))) return true;
  }
  return false;
}

}  // namespace zerafin::checks
