// The quantity reader: every number of a text with its value, scale and unit, and the
// pairing of a source's quantities with a rewrite's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/words.h"
#include "numbers/numbers.h"
#include "numbers/quantity_tables.h"
#include "numbers/reader.h"

namespace zerafin::numbers {

namespace {

// ---- characters ----

bool is_cn_digit(char32_t c) { return numeral_digit(c) >= 0; }
bool is_place(char32_t c) { return place_power(c) > 0; }
bool is_run_char(char32_t c) { return is_cn_digit(c) || is_place(c); }

bool is_range_sep(char32_t c) { return u32v(U"到至-–—~～〜－").find(c) != u32v::npos; }
bool is_list_sep(char32_t c) { return u32v(U"、和与及或跟").find(c) != u32v::npos; }
bool is_inline_space(char32_t c) { return c != U'\n' && c != U'\r' && is_space(c); }

long double pow10l_int(int p) {
  long double v = 1;
  for (int k = 0; k < p; ++k) v *= 10;
  return v;
}

bool near_equal(long double a, long double b) {
  const long double m = std::max<long double>(1, std::max(std::fabs(a), std::fabs(b)));
  return std::fabs(a - b) <= 1e-9L * m;
}

// ---- the dictionary cut ----

// The words of a text, cut on first use: most texts need no word of it.
class LazyCut {
 public:
  explicit LazyCut(u32v t) : t_(t) {}
  const std::vector<Word>& words() const {
    if (!done_) {
      words_ = cut_words(t_);
      done_ = true;
    }
    return words_;
  }
  // The index of the word holding code point `pos` (pos < text size).
  size_t index_at(size_t pos) const {
    const std::vector<Word>& w = words();
    auto it = std::upper_bound(w.begin(), w.end(), pos, [](size_t p, const Word& x) { return p < x.end; });
    return static_cast<size_t>(it - w.begin());
  }
  const Word& at(size_t pos) const { return words()[index_at(pos)]; }

 private:
  u32v t_;
  mutable std::vector<Word> words_;
  mutable bool done_ = false;
};

// True when position `i` lies inside one of `words` written in `t`.
bool inside_word(u32v t, size_t i, const std::vector<u32v>& words) {
  for (u32v w : words) {
    for (size_t k = 0; k < w.size(); ++k) {
      if (w[k] != t[i] || k > i || i - k + w.size() > t.size()) continue;
      if (t.substr(i - k, w.size()) == w) return true;
    }
  }
  return false;
}

// ---- units ----

// Unit words by first character, longest first.
const std::unordered_map<char32_t, std::vector<const UnitEntry*>>& unit_index() {
  static const auto idx = [] {
    std::unordered_map<char32_t, std::vector<const UnitEntry*>> m;
    for (const UnitEntry& e : UNIT_WORDS) m[e.word[0]].push_back(&e);
    for (auto& [c, v] : m)
      std::stable_sort(v.begin(), v.end(),
                       [](const UnitEntry* a, const UnitEntry* b) { return a->word.size() > b->word.size(); });
    return m;
  }();
  return idx;
}

struct UnitHit {
  const UnitEntry* entry = nullptr;
  u32 word;             // as written
  size_t end = 0;       // end of the unit in the text
  long double add = 0;  // 0.5 of 个半月, 年半, 点半
  bool approx = false;  // 个多月
  std::string own;      // the dimension of a Latin unit of no table: itself
  UnitMeaning meaning() const {
    if (!own.empty()) return UnitMeaning{own, 1, false};
    return entry ? UnitMeaning{entry->dimension, entry->factor, entry->count} : UnitMeaning{};
  }
};

const UnitEntry* chinese_unit_at(u32v t, size_t k, size_t& len) {
  if (k >= t.size()) return nullptr;
  auto it = unit_index().find(t[k]);
  if (it == unit_index().end()) return nullptr;
  for (const UnitEntry* e : it->second)
    if (t.substr(k, e->word.size()) == e->word) {
      len = e->word.size();
      return e;
    }
  return nullptr;
}

// A run of Latin letters at k read as a unit: a known one (km, kg, GB), or, written right
// after the digits, a unit of its own (5G, 100Mbps).
bool latin_unit_at(u32v t, size_t k, bool spaced, UnitHit& hit) {
  size_t e = k;
  while (e < t.size() && is_ascii_alpha(t[e])) ++e;
  if (e == k) return false;
  // Part of a longer Latin token (5G网络 is fine, 3D打印机 too; A1B2 is a code): letters
  // followed by digits are no unit.
  if (e < t.size() && is_ascii_digit(t[e])) return false;
  const u32v word = t.substr(k, e - k);
  for (const UnitEntry& u : LATIN_UNIT_WORDS)
    if (u.word == word) {
      hit.entry = &u;
      hit.word = u32(t.substr(k, e - k));
      hit.end = e;
      return true;
    }
  if (spaced || e - k > 6) return false;
  static const UnitEntry latin{U"", "latin", 1, false};
  hit.entry = &latin;
  hit.word = u32(t.substr(k, e - k));
  hit.own = "latin:" + to_utf8(hit.word);
  hit.end = e;
  return true;
}

// A 半 after a unit of this dimension adds half of it (not after a date: 7月半, 3号).
bool half_follows(const char* dimension) {
  const std::string d = dimension;
  return d != "month" && d != "number-sign" && d != "weekday" && d != "grade" && d != "anniversary" && d != "decade" &&
         d != "ratio" && d != "pp" && d != "count";
}

// The unit written at k after a number (composites: 个半月, 年半, 点半, 个多月); `cut` (when
// given) tells whether a 半 after it opens the next word.
bool unit_at(u32v t, size_t k, UnitHit& hit, bool after_digits, const LazyCut* cut = nullptr) {
  if (k >= t.size()) return false;
  size_t p = k;
  bool spaced = false;
  if (is_inline_space(t[p]) && after_digits) {
    while (p < t.size() && is_inline_space(t[p]) && p < k + 2) ++p;
    spaced = true;
  }
  if (p >= t.size()) return false;
  if (is_ascii_alpha(t[p])) return after_digits && latin_unit_at(t, p, spaced, hit);
  if (t[p] == U'°' && p + 1 < t.size() && (t[p + 1] == U'C' || t[p + 1] == U'c')) {
    size_t len = 0;
    hit.entry = chinese_unit_at(U"°C", 0, len);
    hit.word = u32(t.substr(p, 2));
    hit.end = p + 2;
    return hit.entry != nullptr;
  }
  // 个半月, 个半小时: one and a half; 个多月: more than.
  if (t[p] == U'个' && p + 2 < t.size() && (t[p + 1] == U'半' || t[p + 1] == U'多')) {
    size_t len = 0;
    const UnitEntry* e = chinese_unit_at(t, p + 2, len);
    if (e && !e->count) {
      const u32 composite = U"个" + u32(e->word);
      size_t clen = 0;
      const UnitEntry* ce = chinese_unit_at(composite, 0, clen);
      hit.entry = ce && clen == composite.size() ? ce : e;
      hit.word = u32(t.substr(p, 2 + len));
      hit.end = p + 2 + len;
      if (t[p + 1] == U'半')
        hit.add = 0.5L;
      else
        hit.approx = true;
      return true;
    }
  }
  size_t len = 0;
  const UnitEntry* e = chinese_unit_at(t, p, len);
  if (!e) return false;
  hit.entry = e;
  hit.word = u32(t.substr(p, len));
  hit.end = p + len;
  // 三年半, 三天半, 七点半, 一斤半: a half more, unless the 半 opens the next word (2024年半年度,
  // 三天半天). 7月半 is the middle of July, no half month.
  if (hit.end < t.size() && t[hit.end] == U'半' && half_follows(e->dimension) &&
      !(cut && cut->at(hit.end).size() > 1)) {
    hit.add = 0.5L;
    hit.end += 1;
  }
  return true;
}

// ---- reading Chinese numeral runs ----

// Value of a run of digits and places read by its places: a 万 or 亿 multiplies everything
// written since the last larger place (十四万一千一百七十八万 is 141178 万, 八万一千三百零七亿
// 81307 亿); digits in a row replace one another.
long double place_value(u32v run) {
  std::vector<std::pair<long double, int>> terms;
  long double pending = -1;
  for (char32_t c : run) {
    const int d = numeral_digit(c);
    if (d >= 0) {
      pending = d;
      continue;
    }
    const int p = place_power(c);
    if (p < 0) continue;
    if (p < 4) {
      terms.emplace_back((pending > 0 ? pending : 1) * pow10l_int(p), p);
    } else {
      long double sum = pending > 0 ? pending : 0;
      while (!terms.empty() && terms.back().second <= p) {
        sum += terms.back().first;
        terms.pop_back();
      }
      if (sum == 0) sum = 1;
      terms.emplace_back(sum * pow10l_int(p), p);
    }
    pending = -1;
  }
  long double total = pending > 0 ? pending : 0;
  for (const auto& t : terms) total += t.first;
  return total;
}

struct RunValue {
  std::vector<long double> values;  // two for a vague pair
  bool pair = false;
};

// The values a run writes: digits alone by position (二〇二四, 一九九八) or as a pair of
// neighbours (三五, 七八); with places by their places, a pair of neighbouring digits giving
// two values (三四千: 3000 and 4000; 十七八: 17 and 18; 十四五: 14 and 15).
RunValue run_value(u32v run) {
  RunValue rv;
  bool digits_only = true, has_zero = false;
  for (char32_t c : run) {
    digits_only = digits_only && is_cn_digit(c);
    has_zero = has_zero || numeral_digit(c) == 0;
  }
  if (digits_only) {
    if (run.size() == 2 && !has_zero) {
      rv.values = {static_cast<long double>(numeral_digit(run[0])), static_cast<long double>(numeral_digit(run[1]))};
      rv.pair = true;
      return rv;
    }
    rv.values = {digits_by_position(run)};
    return rv;
  }
  for (size_t p = 0; p + 1 < run.size(); ++p) {
    if (numeral_digit(run[p]) > 0 && numeral_digit(run[p + 1]) > 0) {
      u32 a(run), b(run);
      a.erase(p + 1, 1);
      b.erase(p, 1);
      rv.values = {place_value(a), place_value(b)};
      rv.pair = true;
      return rv;
    }
  }
  rv.values = {place_value(run)};
  return rv;
}

// A scale word at k after a number: 万 亿 万亿 千万 百万 十万, and after digits also 千 and 百.
long double scale_at(u32v t, size_t& k, bool after_digits) {
  auto at = [&](size_t p) { return p < t.size() ? t[p] : U'\0'; };
  const char32_t c = at(k), d = at(k + 1);
  if ((c == U'十' || c == U'百' || c == U'千') && (d == U'万' || d == U'亿')) {
    long double s = c == U'十' ? 10 : c == U'百' ? 100 : 1000;
    k += 1;
    return s * scale_at(t, k, false);
  }
  if (c == U'万') {
    k += 1;
    if (at(k) == U'亿') {
      k += 1;
      return 1e12L;
    }
    return 1e4L;
  }
  if (c == U'亿') {
    k += 1;
    return 1e8L;
  }
  if (after_digits && c == U'千' && !thousand_of_unit(t, k)) {
    k += 1;
    return 1e3L;
  }
  if (after_digits && c == U'百' && !run_is_word(U"百", d)) {
    k += 1;
    return 1e2L;
  }
  return 1;
}

// ---- the reader ----

class Reader {
 public:
  Reader(u32v t, Reading how) : t_(t), generous_(how == Reading::Result), cut_(t) {}

  std::vector<Quantity> run() {
    size_t i = 0;
    while (i < t_.size()) {
      const char32_t c = t_[i];
      if (is_decimal(c)) {
        i = read_digits(i);
      } else if (is_run_char(c)) {
        i = read_numerals(i);
      } else if (c == U'半') {
        i = read_half(i);
      } else if ((c == U'双' || c == U'俩') && generous_) {
        // Two, said as a word: 双方, 俩人.
        Quantity q;
        q.start = i;
        q.number_end = q.end = i + 1;
        q.number = q.value = 2;
        q.lone = q.result_only = true;
        push(q, nullptr);
        ++i;
      } else {
        ++i;
      }
    }
    inherit_units();
    assign_periods();
    if (!generous_) {
      std::vector<Quantity> strict;
      for (Quantity& q : out_)
        if (!q.result_only) strict.push_back(std::move(q));
      return strict;
    }
    return std::move(out_);
  }

 private:
  char32_t at(size_t p) const { return p < t_.size() ? t_[p] : U'\0'; }
  bool starts(size_t p, u32v w) const { return p <= t_.size() && t_.substr(p, w.size()) == w; }

  // Fills in the unit of q from `hit` (or none at `end`) and pushes it.
  void push(Quantity q, const UnitHit* hit) {
    if (hit && hit->entry) {
      q.unit = hit->word;
      q.meaning = hit->meaning();
      q.unit_start = q.end;
      // The unit may stand after white space.
      while (q.unit_start < hit->end && is_inline_space(t_[q.unit_start])) ++q.unit_start;
      q.unit_end = hit->end;
      q.value += hit->add;
      q.number += hit->add;
      q.approx = q.approx || hit->approx;
    } else {
      q.unit_start = q.unit_end = q.end;
    }
    q.measure = q.value * q.meaning.factor;
    out_.push_back(std::move(q));
  }

  bool ordinal_before(size_t start) const { return start > 0 && t_[start - 1] == U'第'; }
  bool weekday_before(size_t i) const {
    return (i >= 1 && t_[i - 1] == U'周') ||
           (i >= 2 && (t_.substr(i - 2, 2) == U"星期" || t_.substr(i - 2, 2) == U"礼拜"));
  }

  // The numeral t[start, end) (a lone one, or any after 第) opens a clause and is followed by
  // 是, 来, a comma or a colon: it numbers the points of a list.
  bool enumerates(size_t start, size_t end) const {
    const bool ordinal = ordinal_before(start);
    if (!ordinal && end - start != 1) return false;
    size_t b = ordinal ? start - 1 : start;
    while (b > 0 && is_inline_space(t_[b - 1])) --b;
    const bool opens = b == 0 || u32v(U"。！？；：，、\n（(“\"!?;:,").find(t_[b - 1]) != u32v::npos;
    const char32_t n = at(end);
    return opens && (n == U'是' || n == U'来' || n == U'，' || n == U'、' || n == U'：' || n == U',' || n == U':');
  }

  // An approximation word at k (多, 余, 来, 几); `round` says the number ends in a place or a
  // zero, after which 来 and 几 approximate (十来, 三十几, 30来).
  bool approx_at(size_t& k, bool round) {
    const char32_t c = at(k);
    if (c == U'多' || c == U'余') {
      // 多半, 多年 keep their 多 ("most", "many years") only after a lone digit; after a number
      // 20多年 is "20-odd years".
      ++k;
      return true;
    }
    if (round && (c == U'来' || c == U'几')) {
      const char32_t n = at(k + 1);
      size_t len = 0;
      if (c == U'几' || is_place(n) || chinese_unit_at(t_, k + 1, len)) {
        ++k;
        return true;
      }
    }
    return false;
  }

  // "分之" and a number at k: the fraction whose denominator was just read. Returns false
  // when no numerator follows.
  bool fraction_at(size_t start, size_t k, long double den, bool digits, size_t& next) {
    if (!starts(k, U"分之")) return false;
    size_t p = k + 2;
    long double num = 0;
    size_t e = p;
    if (is_decimal(at(p))) {
      const ArabicNumber n = arabic_number_at(t_, p, U".．", false);
      e = n.end;
      num = std::strtold(n.ascii.c_str(), nullptr);
    } else if (is_run_char(at(p))) {
      while (is_run_char(at(e)) && at(e) != U'两') ++e;
      num = run_value(t_.substr(p, e - p)).values.front();
      if (at(e) == U'点' && is_cn_digit(at(e + 1))) {
        const size_t from = ++e;
        while (is_cn_digit(at(e))) ++e;
        num = with_fraction(num, t_.substr(from, e - from));
      }
    } else {
      return false;
    }
    if (den == 0) return false;
    Quantity q;
    q.start = start;
    q.number_end = e;
    q.digits = digits;
    q.ordinal = ordinal_before(start);
    if (approx_at(e, true)) q.approx = true;
    q.end = e;
    static const UnitEntry percent{U"%", "ratio", 0.01L, false}, permille{U"‰", "ratio", 0.001L, false},
        share{U"分之", "ratio", 1, false};
    UnitHit hit;
    if (den == 100 || den == 1000) {
      q.number = q.value = num;
      hit.entry = den == 100 ? &percent : &permille;
    } else {
      q.number = q.value = num / den;
      hit.entry = &share;
    }
    // The unit is said before the numerator (百分之十五): the quantity has no unit span.
    hit.word = u32(t_.substr(start, k + 2 - start));
    hit.end = q.end;
    push(q, &hit);
    next = e;
    return true;
  }

  size_t read_digits(size_t i) {
    const size_t start = i;
    // Thousands groups (1,200, 3,000,000) and a decimal part after "." or "．".
    const ArabicNumber digits = arabic_number_at(t_, i, U".．");
    const std::string& a = digits.ascii;
    const size_t j = digits.end;
    const bool decimal = digits.decimal;
    const long double number = std::strtold(a.c_str(), nullptr);
    if (!std::isfinite(number)) return j;
    Quantity q;
    q.start = start;
    q.number_end = j;
    q.digits = true;
    q.number = number;
    q.ordinal = ordinal_before(start);

    size_t k = j;
    // 3点5 and 3点30分: the hour; the minutes or the decimal are read on their own, and a
    // rewrite may also read the whole as a decimal (三点五).
    if (at(k) == U'点' && is_decimal(at(k + 1))) {
      q.value = number;
      q.end = k;
      UnitHit hit;
      unit_at(t_, k, hit, true, &cut_);
      push(q, &hit);
      size_t e = k + 1;
      while (is_decimal(at(e))) ++e;
      if (generous_ && at(e) != U'分' && !decimal) {
        const std::string b = a + "." + arabic_number_at(t_, k + 1, U"", false).ascii;
        Quantity alt;
        alt.start = start;
        alt.number_end = alt.end = e;
        alt.digits = true;
        alt.number = alt.value = std::strtold(b.c_str(), nullptr);
        alt.alternative = alt.result_only = true;
        push(alt, nullptr);
      }
      return k + 1;
    }
    size_t s = k;
    while (s < k + 2 && is_inline_space(at(s))) ++s;
    bool approx = approx_at(s, !decimal && !a.empty() && a.back() == '0');
    const size_t before_scale = s;
    long double scale = scale_at(t_, s, true);
    if (scale == 1) s = before_scale;
    if (scale > 1 && approx_at(s, true)) approx = true;
    long double value = number * scale;
    // 1万5千, 3亿5000万: a smaller section right after the scale.
    if (scale >= 1e4L && is_decimal(at(s))) {
      const ArabicNumber section = arabic_number_at(t_, s, U"", false);
      size_t f = section.end;
      const long double scale2 = scale_at(t_, f, true);
      if (scale2 > 1 && scale2 < scale) {
        value += std::strtold(section.ascii.c_str(), nullptr) * scale2;
        s = f;
      }
    }
    const bool spaced = s > k && scale == 1 && !approx;
    q.end = spaced ? k : s;
    q.value = value;
    q.approx = approx;
    size_t next = 0;
    if (scale == 1 && !approx && fraction_at(start, q.end, number, true, next)) return next;
    // Digits after Latin letters belong to a Latin token (GPT-4o, LPDDR5X, H5N1): the
    // letters after them are the token's, no unit. Digits written right after a letter name a
    // model (理想L6月销量, L2级辅助驾驶): no Chinese unit either.
    const bool glued = start > 0 && is_ascii_alpha(t_[start - 1]);
    const bool in_token = glued || (start > 1 && t_[start - 1] == U'-' && is_ascii_alpha(t_[start - 2]));
    UnitHit hit;
    const size_t u = spaced ? k : q.end;
    if (!(in_token && is_ascii_alpha(at(u))) && !(glued && !is_ascii_alpha(at(u))) &&
        unit_at(t_, u, hit, true, &cut_)) {
      push(q, &hit);
      return hit.end;
    }
    push(q, nullptr);
    return q.end;
  }

  // True when the numeral at `pos` varies within its dictionary word `w`: it counts or ranks
  // there (a measure word follows it, or at most one character) and the same word with another
  // numeral there is a word too (一等奖 and 二等奖, 三甲 and 二甲, 高三 and 高一; or two others,
  // however rare: 两位数, 三位数, 四位数), so the numeral says which of them is meant. 二氧化碳 is a name.
  bool varies_in_word(const Word& w, size_t pos) const {
    static constexpr u32v kDigits = U"一二三四五六七八九十";
    size_t len = 0;
    if (w.end > pos + 2 && !chinese_unit_at(t_, pos + 1, len)) return false;
    u32 alt(t_.substr(w.begin, w.size()));
    const size_t k = pos - w.begin;
    size_t listed = 0;  // other numerals that make a word too, however rare (三位数, 四位数)
    for (char32_t d : kDigits) {
      if (d == t_[pos]) continue;
      alt[k] = d;
      const uint32_t f = word_freq(alt);
      if (f >= kVaryingWordFreq) return true;
      if (f > 0 && ++listed >= 2) return true;
    }
    return false;
  }

  // A long word that opens with the numerals t[begin, end) and a measure word, both a word of
  // the dictionary, and goes on with another word (二期工程 = 二期 + 工程, 三级医院 = 三级 + 医院)
  // is judged by its opening word; any other word is judged whole (四面八方, 三好学生, 三角洲).
  Word number_head(const Word& word, size_t begin, size_t end) const {
    if (word.size() < kIdiomLength || word.begin != begin || end >= word.end) return word;
    size_t len = 0;
    const UnitEntry* e = chinese_unit_at(t_, end, len);
    if (!e || !e->count || end + len + 2 > word.end) return word;
    for (size_t k = end + len; k < word.end; ++k)
      if (is_numeral_char(t_[k])) return word;
    if (!is_dict_word(t_.substr(begin, end + len - begin)) || !is_dict_word(t_.substr(end + len, word.end - end - len)))
      return word;
    Word head = word;
    head.end = end + len;
    return head;
  }

  // The length of the longer word of the dictionary cut that the Chinese numerals t[begin, end),
  // read as a number phrase that ends at `phrase_end` (after its unit), stand inside, or 0: the word
  // holds characters that belong to no number phrase (三角洲, 四川省, 五粮液, 三好学生, 梅开二度,
  // 二手房), and no other numeral makes another word of it. A phrase the cut keeps whole (三季度,
  // 第五届, 近三成, 五年期) and a word whose numeral varies (一等奖, 三甲, 高三) is a number.
  size_t inside_dict_word(size_t begin, size_t end, size_t phrase_end) const {
    if (begin >= end) return 0;
    const std::vector<Word>& words = cut_.words();
    const size_t first = cut_.index_at(begin), last = cut_.index_at(std::max(end, phrase_end) - 1);
    auto joins = [&](size_t k, bool before) {
      const char32_t c = t_[k];
      if (is_numeral_char(c)) return true;
      if (before) return NUMBER_OPENERS.find(c) != u32v::npos;
      size_t len = 0;
      return NUMBER_CLOSERS.find(c) != u32v::npos || chinese_unit_at(t_, k, len) != nullptr;
    };
    for (size_t w = first; w <= last && w < words.size(); ++w) {
      const Word& word = words[w];
      bool outside = false;
      for (size_t k = word.begin; k < begin && !outside; ++k) outside = !joins(k, true);
      for (size_t k = std::max(word.end, phrase_end); k-- > phrase_end && !outside;) outside = !joins(k, false);
      if (!outside) continue;
      const Word judged = number_head(word, begin, end);
      bool varies = false;
      for (size_t k = std::max(begin, judged.begin); k < std::min(end, judged.end) && !varies; ++k)
        varies = is_numeral_char(t_[k]) && varies_in_word(judged, k);
      if (!varies) return judged.size();
    }
    return 0;
  }

  // The lone numeral at `i` with its unit `hit` grades the thing named after it: a rank
  // measure word (级, 线, 星, 等) and a noun (二级市场, 二级公路, 一线城市, 五星级酒店).
  bool grades_noun(size_t i, const UnitHit& hit) const {
    if (!hit.entry || !hit.entry->count || hit.word.size() != 1 || RANK_MEASURES.find(hit.word[0]) == u32v::npos)
      return false;
    size_t k = hit.end;
    while (k < t_.size() && RANK_MEASURES.find(t_[k]) != u32v::npos) ++k;  // 五星级
    if (k >= t_.size() || !is_cjk(t_[k]) || i == k) return false;
    const Word& w = cut_.at(k);
    // The noun starts right there, or the numeral's own word (一等奖) runs into it.
    if (w.begin != k && !(w.begin <= i && w.end > k)) return false;
    const WordTag tag = word_tag(t_.substr(k, w.end - k));
    return tag == WordTag::Noun || tag == WordTag::Place || tag == WordTag::Org || tag == WordTag::Proper;
  }

  // True when the numeral at `i` is right after a list of exactly `n` items joined by 、 or
  // a list word, within its clause (北京、上海两地, 针刺和挤压两项).
  bool counts_the_list(size_t i, long double n) const {
    static constexpr size_t kLongestItem = 10;
    auto separator = [&](size_t k) {
      const char32_t c = t_[k];
      if (c == U'、') return true;
      if (c != U'和' && c != U'与' && c != U'及' && c != U'跟') return false;
      return cut_.at(k).size() == 1;  // not the 和 of 共和国
    };
    long items = 1;
    size_t p = i;
    while (true) {
      size_t k = p, seen = 0;
      while (k > 0 && seen < kLongestItem && !separator(k - 1) && (is_cjk(t_[k - 1]) || is_ascii_alpha(t_[k - 1]))) {
        --k;
        ++seen;
      }
      if (k == 0 || seen == 0 || !separator(k - 1)) break;
      ++items;
      p = k - 1;
    }
    return items >= 2 && static_cast<long double>(items) == n;
  }

  // The lone numeral at `i` with its measure word `hit` sums up what the text names around it
  // (这两种渠道, 上述两项, 两项数字都, 两个期限品种分别): a small count of things after a word
  // that points back, or before one that spreads over each of them.
  bool sums_up(size_t i, const UnitHit& hit, long double n) const {
    if (!hit.entry || !hit.entry->count || hit.word.size() != 1 || SUMMING_MEASURES.find(hit.word[0]) == u32v::npos)
      return false;
    if (n < 2 || n > kLargestSummingCount || ordinal_before(i)) return false;
    for (u32v w : POINTING_WORDS)
      if (i >= w.size() && t_.substr(i - w.size(), w.size()) == w) return true;
    for (size_t k = hit.end; k < t_.size() && k <= hit.end + kSummedNounLength; ++k) {
      for (u32v w : SPREADING_WORDS)
        if (starts(k, w)) return true;
      if (!is_cjk(t_[k]) || is_numeral_char(t_[k])) break;
    }
    return false;
  }

  // A lone numeral character at i (its run is just itself): whether it counts, and in which
  // reading. 0 no, 1 every reading, 2 a rewrite's reading only, 3 every reading as optional.
  int lone_counts(size_t i, const UnitHit& hit, bool has_unit) {
    const char32_t c = t_[i];
    if (is_place(c) && c != U'十') return 0;
    const bool ordinal = ordinal_before(i);
    const bool weekday = weekday_before(i);
    auto numeric_beside = [&](size_t p) { return p < t_.size() && is_numeral_char(t_[p]); };
    size_t n = i + 1;
    while (n < t_.size() && is_inline_space(t_[n])) ++n;
    const bool partner_after = n < t_.size() && (is_range_sep(t_[n]) || t_[n] == U'比') && numeric_beside(n + 1);
    const bool partner_before = i >= 2 && (is_range_sep(t_[i - 1]) || t_[i - 1] == U'比') && is_numeral_char(t_[i - 2]);
    const bool context = ordinal || weekday || partner_after || partner_before;
    const bool real_unit = has_unit && !hit.entry->count;
    // A numeral inside a word of the dictionary may be said by a rewrite, but no source asks
    // for it (长三角, 三分球, 四川省); inside an idiom or a long name it counts nothing (四面八方,
    // 四川大学).
    const size_t word = context ? 0 : inside_dict_word(i, i + 1, has_unit ? hit.end : i + 1);
    if (word >= kIdiomLength) return 0;
    const bool in_word = word > 0;
    if (c == U'一' || c == U'零') {
      if (inside_word(t_, i, ONE_WORDS)) return 0;
      if (c == U'一' && at(i + 1) == U'点' && !is_cn_digit(at(i + 2)) && at(i + 2) != U'钟' && at(i + 2) != U'半')
        return has_unit ? 2 : 0;
      const bool weak =
          has_unit && c == U'一' && hit.word.size() == 1 && WEAK_UNIT_CHARS.find(hit.word[0]) != u32v::npos;
      if (context || (real_unit && !weak && !in_word)) return 1;
      // A rewrite may write a source's 1 as 一 anywhere (the output number policy does).
      if (has_unit) return 2;
      return inside_word(t_, i, NUMERAL_WORDS) ? 0 : 2;
    }
    // 两 before a unit says a number (两个月, 两点); before a measure word it may be said as
    // 双方 or 二者 (两队, 两家): 3 no rewrite need keep, but none may make up.
    if (c == U'两') {
      if (context) return 1;
      if (in_word) return 2;
      if (real_unit) return 1;
      return has_unit ? 3 : 2;
    }
    // 二..九 and 十: numbers wherever they stand outside a word.
    if (inside_word(t_, i, NUMERAL_WORDS)) return 0;
    return in_word ? 2 : 1;
  }

  size_t read_numerals(size_t i) {
    const size_t start = i;
    size_t j = i;
    while (j < t_.size()) {
      const char32_t c = t_[j];
      if (c == U'两') {
        const char32_t n = at(j + 1);
        size_t len = 0;
        if (j == i) {
          ++j;
          continue;
        }
        // 一千两百, 五万两千: the digit two before a place; 一两百, 一两个: the second of a
        // pair; 四百两, 二两: the weight.
        if (n == U'百' || n == U'千' || n == U'万' || n == U'亿') {
          ++j;
          continue;
        }
        if (j == i + 1 && numeral_digit(t_[i]) > 0 && chinese_unit_at(t_, j + 1, len)) {
          ++j;
          continue;
        }
        break;
      }
      if (thousand_of_unit(t_, j)) break;
      if (c == U'百' && j == i && at(j + 1) == U'分' && at(j + 2) != U'之') break;
      if (!is_run_char(c)) break;
      ++j;
    }
    if (j == i) return i + 1;
    const u32v run = t_.substr(i, j - i);
    const char32_t next = at(j);
    // A fraction: 三分之一, 百分之十五, 十分之一.
    if (starts(j, U"分之")) {
      const RunValue den = run_value(run);
      size_t after = 0;
      if (!den.pair && fraction_at(start, j, den.values.front(), false, after)) return after;
    }
    // Runs that are words.
    if (run_is_word(run, next)) return j;
    if (run == U"十" && next == U'分' && at(j + 1) != U'钟') return j;
    if (run.size() > 1 && inside_word(t_, i, NUMERAL_WORDS)) return j;
    // 几十万, 数百, 上千: only the order of magnitude.
    const char32_t before = i > 0 ? t_[i - 1] : U'\0';
    if (before == U'几' || (before == U'数' && is_place(run[0])) ||
        (before == U'上' && run.size() <= 2 && is_place(run[0]) && run[0] != U'十')) {
      Quantity q;
      q.start = i;
      q.number_end = q.end = j;
      q.magnitude = q.vague = true;
      q.value = q.number = run_value(run).values.front();
      UnitHit hit;
      const bool u = unit_at(t_, j, hit, false, &cut_);
      push(q, u ? &hit : nullptr);
      return u ? hit.end : j;
    }
    const RunValue rv = run_value(run);
    long double frac = 0;
    bool decimal = false;
    size_t k = j;
    // 三点五, 十二点五亿: a decimal; 三点十五分, 三点五分: a clock time.
    if (next == U'点' && is_cn_digit(at(j + 1)) && !rv.pair) {
      size_t e = j + 1;
      while (is_cn_digit(at(e)) && at(e) != U'两') ++e;
      if (at(e) == U'分' || at(e) == U'十') {
        Quantity q;
        q.start = start;
        q.number_end = q.end = j;
        q.number = q.value = rv.values.front();
        q.lone = run.size() == 1;
        UnitHit hit;
        unit_at(t_, j, hit, false, &cut_);
        push(q, &hit);
        return j + 1;
      }
      frac = with_fraction(0, t_.substr(j + 1, e - j - 1));
      decimal = true;
      k = e;
    }
    const bool lone = run.size() == 1 && !decimal;
    const bool round = is_place(run.back());
    bool approx = false;
    long double scale = 1;
    if (!lone || round) {
      approx = approx_at(k, round);
      if (approx || decimal) {
        const size_t b = k;
        scale = scale_at(t_, k, false);
        if (scale == 1)
          k = b;
        else if (approx_at(k, true))
          approx = true;
      }
    }
    Quantity q;
    q.start = start;
    q.number_end = decimal ? k : j;
    q.end = k;
    q.ordinal = ordinal_before(start);
    q.approx = approx;
    q.lone = lone && !approx;
    // 一半: a half.
    if (run == U"一" && next == U'半' && !inside_word(t_, i, ONE_WORDS)) {
      q.number = q.value = 0.5L;
      q.end = q.number_end = j + 1;
      q.lone = true;
      static const UnitEntry half{U"半", "ratio", 1, false};
      UnitHit hit;
      hit.entry = &half;
      hit.word = U"半";
      hit.end = j + 1;
      push(q, &hit);
      out_.back().unit_start = out_.back().unit_end = j + 1;
      return j + 1;
    }
    UnitHit hit;
    bool has_unit = unit_at(t_, k, hit, false, &cut_);
    // 翻一番, 翻了两番: the number doubles N times, an increase of 2^N - 1 times (翻一番 says
    // what 增长一倍 says). A rewrite may say it without a numeral (翻个倍, 翻倍).
    if (has_unit && hit.word == U"番" && !rv.pair && !decimal && !approx &&
        (at(start - 1) == U'翻' || (start >= 2 && t_.substr(start - 2, 2) == U"翻了"))) {
      static const UnitEntry doubled{U"番", "times", 1, false};
      hit.entry = &doubled;
      q.number = rv.values.front();
      q.value = std::pow(2.0L, q.number) - 1;
      q.lone = false;
      q.optional = true;
      push(q, &hit);
      out_.back().value = q.value;
      out_.back().measure = q.value;
      return hit.end;
    }
    if (q.lone) {
      const int counts = lone_counts(i, hit, has_unit);
      if (counts == 0) return j;
      q.result_only = counts == 2;
      q.optional = counts == 3;
      // A grade may go unsaid with the name it grades, but never change.
      if (has_unit && grades_noun(i, hit)) q.label = q.optional = true;
      // 针刺、挤压两道测试, 汕尾、揭阳两市: a count of the list right before it, which says it in
      // words; a rewrite may add or drop it.
      if ((!has_unit || hit.entry->count) && !ordinal_before(i) && counts_the_list(i, rv.values.front()))
        q.result_only = true;
      // A rewrite may sum up in words what it names (这两种渠道); no source asks it to.
      if (generous_ && has_unit && sums_up(i, hit, rv.values.front())) q.result_only = true;
    }
    // 一是……二是……, 第一，……第二，……: the numerals only count the points of a list, which a
    // rewrite may count as 首先, 其次.
    if (!has_unit && !decimal && !approx && enumerates(start, j)) q.result_only = true;
    // 周三, 星期五: a day of the week.
    if (!has_unit && q.lone && weekday_before(i)) {
      static const UnitEntry weekday{U"周", "weekday", 1, false};
      hit = UnitHit{};
      hit.entry = &weekday;
      hit.word = t_[i - 1] == U'周' ? u32(U"周") : u32(t_.substr(i - 2, 2));
      hit.end = k;
      has_unit = true;
    }
    if (decimal) {
      q.number = rv.values.front() + frac;
      q.value = q.number * scale;
      push(q, has_unit ? &hit : nullptr);
      if (generous_ && scale == 1 && !has_unit) {
        // 三点五 may be the policy's writing of 3点5: 3 o'clock and 5.
        Quantity hour;
        hour.start = start;
        hour.number_end = hour.end = j;
        hour.number = hour.value = rv.values.front();
        hour.alternative = hour.result_only = true;
        UnitHit h;
        unit_at(t_, j, h, false, &cut_);
        push(hour, &h);
        Quantity rest;
        rest.start = j + 1;
        rest.number_end = rest.end = k;
        rest.number = rest.value = digits_by_position(t_.substr(j + 1, k - j - 1));
        rest.alternative = rest.result_only = true;
        push(rest, nullptr);
      }
      return has_unit ? hit.end : k;
    }
    for (size_t v = 0; v < rv.values.size(); ++v) {
      Quantity p = q;
      p.number = rv.values[v];
      p.value = p.number * scale;
      p.vague = rv.pair;
      push(p, has_unit ? &hit : nullptr);
    }
    return has_unit ? hit.end : k;
  }

  // 半年, 半个月, 半小时: half of a time unit (半天 is also "a long while": a rewrite's only).
  // A word that holds more than the half and its unit names a part of the calendar (上半年,
  // 下半月, 半年度, 半年报), no length of time: a rewrite may say it, no source asks for it.
  size_t read_half(size_t i) {
    if (i > 0 && (is_numeral_char(t_[i - 1]) || t_[i - 1] == U'个' || t_[i - 1] == U'大' || t_[i - 1] == U'多' ||
                  t_[i - 1] == U'过' || t_[i - 1] == U'一'))
      return i + 1;
    UnitHit hit;
    if (!unit_at(t_, i + 1, hit, false, &cut_)) return i + 1;
    const std::string& d = hit.entry->dimension;
    if (d != "duration" && d != "year" && d != "months" && d != "century") return i + 1;
    Quantity q;
    q.start = i;
    q.number_end = q.end = i + 1;
    q.number = q.value = 0.5L;
    q.lone = true;
    const Word& first = cut_.at(i);
    const Word& last = cut_.at(hit.end - 1);
    q.result_only = hit.word == U"天" || first.begin < i || last.end > hit.end;
    push(q, &hit);
    return hit.end;
  }

  // The period of a time unit said after a sum (元/月, 元每年).
  static const char* period_of_unit(u32v unit) {
    if (unit == U"月" || unit == U"个月") return "month";
    if (unit == U"年") return "year";
    if (unit == U"天" || unit == U"日") return "day";
    if (unit == U"小时" || unit == U"个小时") return "hour";
    if (unit == U"周" || unit == U"星期" || unit == U"个星期") return "week";
    if (unit == U"季度" || unit == U"个季度") return "quarter";
    return nullptr;
  }

  // The period word that ends at `end` and begins a word of the cut (月薪, 每年; not the 年产
  // of 今年产量), or null.
  const PeriodWord* period_word_ending(size_t end) const {
    for (const PeriodWord& w : PERIOD_WORDS) {
      if (w.word.size() > end || t_.substr(end - w.word.size(), w.word.size()) != w.word) continue;
      const size_t b = end - w.word.size();
      if (cut_.at(b).begin == b) return &w;
    }
    return nullptr;
  }

  // Each quantity takes the period of the per-period word governing it: the nearest one before
  // it in its sentence with no other number between (月薪为6850元, 期望月薪最高，达到9200元,
  // 每年补贴500元), or a time unit after its unit (3000元/月, 500元每月).
  void assign_periods() {
    static constexpr u32v kSentenceEnds = U"。！？；!?;\n";
    size_t prev_end = 0, prev_start = std::u32string::npos;  // the previous quantity
    std::string prev_period;
    for (Quantity& q : out_) {
      if (q.alternative) continue;
      if (q.start == prev_start) {  // the second value of a vague pair
        q.period = prev_period;
        continue;
      }
      prev_start = q.start;
      const size_t qend = std::max(q.end, q.unit_end);
      // After the unit: "/" or 每 and a time unit.
      size_t k = qend;
      if (k < t_.size() && (t_[k] == U'/' || t_[k] == U'／' || t_[k] == U'每')) {
        size_t len = 0;
        const UnitEntry* e = chinese_unit_at(t_, k + 1, len);
        const char* p = e ? period_of_unit(e->word) : nullptr;
        if (p) q.period = p;
      }
      for (size_t e = q.start; q.period.empty() && e > prev_end && e > 0; --e) {
        if (kSentenceEnds.find(t_[e - 1]) != u32v::npos) break;
        if (const PeriodWord* w = period_word_ending(e)) {
          if (e - w->word.size() >= prev_end) q.period = w->period;
          break;
        }
      }
      prev_end = std::max(prev_end, qend);
      prev_period = q.period;
    }
  }

  // A number without a unit takes the unit of the number after it across a range mark
  // (3至5天, 1—2月: also its scale, 3到5万) or a list word (3亿和5亿元).
  void inherit_units() {
    for (size_t k = out_.size(); k-- > 1;) {
      Quantity& a = out_[k - 1];
      if (!a.unit.empty() || a.alternative) continue;
      // Digits inside a Latin token (XQG100和65英寸) name a model, they measure nothing.
      if (a.digits && a.start > 0 && is_ascii_alpha(t_[a.start - 1])) continue;
      size_t b = k;
      while (b < out_.size() && (out_[b].alternative || out_[b].start == a.start)) ++b;
      if (b >= out_.size()) continue;
      const Quantity& z = out_[b];
      size_t p = a.end;
      while (p < z.start && is_inline_space(t_[p])) ++p;
      if (p >= z.start) continue;
      const char32_t sep = t_[p];
      size_t q = p + 1;
      if (sep == U'—' && q < z.start && t_[q] == U'—') ++q;
      while (q < z.start && is_inline_space(t_[q])) ++q;
      if (q != z.start || z.unit.empty()) continue;
      const bool range = is_range_sep(sep);
      if (!range && !is_list_sep(sep)) continue;
      const bool a_scaled = a.value != a.number, z_scaled = z.value != z.number;
      if (!range && a_scaled != z_scaled) continue;
      a.unit = z.unit;
      a.meaning = z.meaning;
      a.inherited = true;
      if (range && !a_scaled && z_scaled && z.number != 0) {
        a.value = a.number * (z.value / z.number);
      }
      a.measure = a.value * a.meaning.factor;
    }
  }

  u32v t_;
  bool generous_;
  LazyCut cut_;
  std::vector<Quantity> out_;
};

bool loose(const Quantity& q) { return q.meaning.dimension.empty() || q.meaning.count; }

// Dimensions a unit may be swapped within and still leave its sentence as written: 公里 and
// 米, 欧元 and 美元, % and 个百分点, 年 and 个月, 千瓦 and 千瓦时, 人次 and 人.
std::string family(const std::string& d) {
  if (d.rfind("money:", 0) == 0) return "money";
  if (d == "ratio" || d == "pp") return "share";
  if (d == "duration" || d == "year" || d == "months" || d == "month" || d == "quarter" || d == "century" ||
      d == "decade" || d == "workday" || d == "tradingday")
    return "time";
  if (d == "count" || d == "person-times" || d == "flight-times") return "count";
  if (d == "mu") return "area";
  if (d == "gallon") return "volume";
  if (d == "power" || d == "energy") return "electric";
  return d;
}
bool counts_too(const Quantity& q) {
  const std::string& d = q.meaning.dimension;
  return d == "clock" || d == "fen" || d == "degree" || d == "number-sign";
}

}  // namespace

std::vector<Quantity> read_quantities(u32v text, Reading how) { return Reader(text, how).run(); }

std::vector<UnitMention> per_unit_mentions(u32v text) {
  std::vector<UnitMention> out;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != U'每' && text[i] != U'/' && text[i] != U'／') continue;
    size_t len = 0;
    const UnitEntry* e = chinese_unit_at(text, i + 1, len);
    if (!e || e->count || !per_unit_dimension_kept(e->dimension)) continue;
    out.push_back({u32(text.substr(i + 1, len)), UnitMeaning{e->dimension, e->factor, e->count}, i + 1, i + 1 + len});
  }
  return out;
}

// Two quantities taken over different periods (月薪 and 年薪) say different things; a side
// that names no period may mean either.
bool periods_agree(const Quantity& s, const Quantity& r) {
  return s.period.empty() || r.period.empty() || s.period == r.period;
}

bool same_quantity(const Quantity& s, const Quantity& r) {
  if (!periods_agree(s, r)) return false;
  // A rewrite's lone numeral standing with no unit (the 一 of 一带一路, or of the policy's 共一)
  // may be a source's digit, never a source's numeral: that one has its own context to keep.
  // Two ordinals keep the same rank (第三位 said as 第三).
  if (r.result_only && r.lone && !r.digits && r.unit.empty() && !s.digits && !(s.ordinal && r.ordinal)) return false;
  if (!s.meaning.dimension.empty() && s.meaning.dimension == r.meaning.dimension)
    return near_equal(s.measure, r.measure);
  if (loose(s)) return near_equal(s.value, r.value);
  // 点, 分, 度 and 号 also count things (三点建议, 得了5分, 两度): a rewrite may count them
  // with a measure word, but never measure them with another unit (8点 is no 8小时).
  if (loose(r) && counts_too(s)) return near_equal(s.value, r.value);
  // 35℃ said as 35度.
  const std::string& a = s.meaning.dimension;
  const std::string& b = r.meaning.dimension;
  if ((a == "celsius" && b == "degree") || (a == "degree" && b == "celsius")) return near_equal(s.value, r.value);
  return false;
}

std::vector<long> match_quantities(const std::vector<Quantity>& src, const std::vector<Quantity>& res) {
  std::vector<long> partner(src.size(), -1);
  std::vector<bool> used(res.size(), false);
  std::unordered_map<std::string, std::vector<size_t>> by_measure, by_value;
  for (size_t r = 0; r < res.size(); ++r) {
    if (!res[r].meaning.dimension.empty())
      by_measure[res[r].meaning.dimension + "|" + value_key(res[r].measure)].push_back(r);
    by_value[value_key(res[r].value)].push_back(r);
  }
  std::unordered_map<std::string, size_t> cursor;
  for (size_t s = 0; s < src.size(); ++s) {
    if (src[s].meaning.dimension.empty()) continue;
    const std::string key = src[s].meaning.dimension + "|" + value_key(src[s].measure);
    auto it = by_measure.find(key);
    if (it == by_measure.end()) continue;
    size_t& c = cursor[key];
    while (c < it->second.size() && used[it->second[c]]) ++c;
    for (size_t k = c; k < it->second.size(); ++k) {
      const size_t r = it->second[k];
      if (used[r] || !periods_agree(src[s], res[r])) continue;
      partner[s] = static_cast<long>(r);
      used[r] = true;
      break;
    }
  }
  // Then by value where one side only counts: a rewrite number that only counts too first, so
  // a source's 两座 leaves the rewrite's 2分钟 to the source's 2小时 it may stand for.
  for (int round = 0; round < 2; ++round) {
    for (size_t s = 0; s < src.size(); ++s) {
      if (partner[s] >= 0) continue;
      auto it = by_value.find(value_key(src[s].value));
      if (it == by_value.end()) continue;
      for (size_t r : it->second) {
        if (used[r] || (round == 0 && !loose(res[r])) || !same_quantity(src[s], res[r])) continue;
        partner[s] = static_cast<long>(r);
        used[r] = true;
        break;
      }
    }
  }
  return partner;
}

u32 lock_quantities(u32v orig, u32v new_text) {
  std::vector<Quantity> src;
  for (Quantity& q : read_quantities(orig, Reading::Source))
    if (!q.vague && !q.alternative && !q.optional) src.push_back(std::move(q));
  const std::vector<Quantity> res = read_quantities(new_text, Reading::Result);
  const std::vector<long> partner = match_quantities(src, res);
  std::vector<bool> used(res.size(), false);
  for (long p : partner)
    if (p >= 0) used[static_cast<size_t>(p)] = true;
  // Number texts of the unpaired quantities on both sides; only a writing that stands once
  // on each side is repaired.
  auto number_text = [](u32v t, const Quantity& q) { return u32(t.substr(q.start, q.number_end - q.start)); };
  std::map<u32, std::vector<size_t>> lost, left;
  for (size_t s = 0; s < src.size(); ++s)
    if (partner[s] < 0) lost[number_text(orig, src[s])].push_back(s);
  for (size_t r = 0; r < res.size(); ++r)
    if (!used[r] && !res[r].alternative && !res[r].inherited) left[number_text(new_text, res[r])].push_back(r);
  struct Edit {
    size_t from, to;
    u32 text;
  };
  std::vector<Edit> edits;
  for (const auto& [num, ss] : lost) {
    auto it = left.find(num);
    if (ss.size() != 1 || it == left.end() || it->second.size() != 1) continue;
    const Quantity& s = src[ss[0]];
    const Quantity& r = res[it->second[0]];
    // A unit not written after the number (3至5天's 3, 百分之十五, 周三) is not put back here.
    if (s.inherited || (s.unit_start == s.unit_end && !s.unit.empty())) continue;
    // The unit changed into one of another kind (8点 into 8小时, 3倍 into 3成): the sentence
    // says something else around it, and no unit put back would mend it.
    if (!r.meaning.dimension.empty() && family(r.meaning.dimension) != family(s.meaning.dimension) &&
        !(loose(s) && r.meaning.count))
      continue;
    // A source number that only counts (80多万) keeps the rewrite's measure word (80多个赞
    // becomes 80多万个赞): only its scale goes back.
    if (loose(s) && r.meaning.count) {
      edits.push_back({r.number_end, r.end, u32(orig.substr(s.number_end, s.end - s.number_end))});
      continue;
    }
    const u32 want(orig.substr(s.number_end, s.unit_end - s.number_end));
    edits.push_back({r.number_end, r.unit_end, want});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
  u32 out(new_text);
  for (const Edit& e : edits) out.replace(e.from, e.to - e.from, e.text);
  return out;
}

}  // namespace zerafin::numbers
