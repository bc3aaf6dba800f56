// The segment locks: number restoration, range adhesion, the number lock and the unit lock.
// Each takes the source paragraph and its rewrite and returns the repaired rewrite.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// Source numbers with an optional approximation word and magnitude character.
const Regex SRC_SEG_RE(U"(\\d+(?:\\.\\d+)?)\\s*(多|余)?\\s*(万|亿|千|百)?");
const Regex& num_unit_re() {
  static const Regex re(group_then(ARABIC_NUMBER, U"([％%]|岁|年|欧元|欧|元|万|亿|千|百|公里|个|人|次|倍)"));
  return re;
}
const Regex RANGE_RE(U"(\\d+(?:\\.\\d+)?)\\s*[到至\\-–~～]\\s*(\\d+(?:\\.\\d+)?)");

// Characters before a 年 or after a 岁 that make it part of a word (今年, 岁数), not a unit.
constexpr u32v kYearWordBefore = U"今去明前后当每新往近同少青中老晚早全常成历多童周元拜过跨";
constexpr u32v kYearWordAfter = U"代龄纪度初底末轻终份会货华级限薪报鉴画糕味夜";
constexpr u32v kAgeWordAfter = U"数月末";

// Placing a number at `pos` would glue it to another number.
bool next_to_number(u32v text, long pos) {
  const char32_t c = char_at(text, pos - 1);
  return c == U'.' || c == U',' || (c != U'\0' && is_numeral_char(c));
}

// The unit of a lost number stands as a unit at `idx`: it is no part of a word (今年, 岁数),
// and the text around it agrees with the source around the number and its unit (the
// character before the number, or the one after the unit).
bool stands_as_unit(u32v orig, long num_start, long unit_end, u32v text, long idx, u32v unit) {
  const long end = idx + static_cast<long>(unit.size());
  if (unit == U"年" && (kYearWordBefore.find(char_at(text, idx - 1)) != u32v::npos ||
                        kYearWordAfter.find(char_at(text, end)) != u32v::npos))
    return false;
  if (unit == U"岁" && kAgeWordAfter.find(char_at(text, end)) != u32v::npos) return false;
  return char_at(orig, num_start - 1) == char_at(text, idx - 1) || char_at(orig, unit_end) == char_at(text, end);
}

std::vector<long> starts_of(const std::vector<NumSeg>& segs) {
  std::vector<long> out;
  for (const NumSeg& s : segs) out.push_back(s.start);
  return out;
}

// Values of every number the source writes, Arabic or Chinese: a rewrite number of one of
// these values agrees with the source.
std::set<double> source_values(u32v orig) {
  std::set<double> vals;
  for (const NumSeg& s : _num_matches(orig))
    if (auto v = _seg_value(s.text)) vals.insert(*v);
  for (const ArabicNumber& n : arabic_numbers(orig)) vals.insert(n.value());
  return vals;
}

}  // namespace

// Values are held as long double: exact for whole numbers below 2^64, which covers every
// value a Chinese-numeral run can have; longer source numbers are compared approximately.
u32 restore_numbers(u32v orig_in, u32v new_in) {
  const u32 orig = normalise_points(orig_in);
  u32 text = normalise_points(new_in);

  struct Entry {
    long double value;
    u32 seg;
  };
  std::vector<Entry> segs;
  std::set<long double> stored;
  for (const Match& m : SRC_SEG_RE.finditer(orig)) {
    const u32 seg = strip(m.group_view());
    const auto d = read_decimal(m.group_view(1));
    if (!d || !std::isfinite(*d)) continue;
    const long double value =
        static_cast<long double>(std::trunc(*d)) * static_cast<long double>(magnitude_value(m.group_view(3)));
    if (value == 0) continue;
    if (stored.insert(value).second) segs.push_back(Entry{value, seg});
  }
  const std::set<double> agree = source_values(orig);
  std::set<u32> source_runs;
  for (const Match& m : cn_run_re().finditer(orig)) source_runs.insert(m.group());

  // A Chinese-numeral run far from every source number becomes the nearest one; runs that
  // are words (千万不要, 一一), runs of a value the source has and runs that belong to an
  // Arabic number (the 千万 of 3千万) are left alone.
  if (!segs.empty()) {
    struct Fix {
      long start, end;
      const u32* repl;
    };
    std::vector<Fix> fixes;
    // The stored values in order, for the nearest one: equally near values go to the one
    // the source wrote first.
    std::vector<size_t> by_value(segs.size());
    for (size_t k = 0; k < segs.size(); ++k) by_value[k] = k;
    std::sort(by_value.begin(), by_value.end(), [&](size_t a, size_t b) { return segs[a].value < segs[b].value; });
    auto nearest = [&](long double v) -> const Entry& {
      auto it = std::lower_bound(by_value.begin(), by_value.end(), v,
                                 [&](size_t k, long double x) { return segs[k].value < x; });
      if (it == by_value.end()) return segs[by_value.back()];
      if (it == by_value.begin()) return segs[*it];
      const size_t above = *it, below = *(it - 1);
      const long double da = std::fabs(segs[above].value - v), db = std::fabs(v - segs[below].value);
      if (da < db) return segs[above];
      if (db < da) return segs[below];
      return segs[std::min(above, below)];
    };
    for (const Match& m : cn_run_re().finditer(text)) {
      if (m.end() - m.start() < 2) continue;
      if (!cn_run_is_number(text, static_cast<size_t>(m.start()), static_cast<size_t>(m.end()))) continue;
      if (next_to_number(text, m.start()) || is_decimal(char_at(text, m.end()))) continue;
      const long long v = cn_run_value(m.group_view());
      if (v == 0 || agree.count(static_cast<double>(v)) || source_runs.count(m.group())) continue;
      const Entry& best = nearest(static_cast<long double>(v));
      const double ratio = static_cast<double>(v) / static_cast<double>(best.value);
      if (ratio > 3 || ratio < 0.33) fixes.push_back(Fix{m.start(), m.end(), &best.seg});
    }
    for (auto it = fixes.rbegin(); it != fixes.rend(); ++it)
      text.replace(static_cast<size_t>(it->start), static_cast<size_t>(it->end - it->start), *it->repl);
  }

  // A number lost in front of its unit goes back before the first occurrence of that unit,
  // when that occurrence stands as a unit and the number would not touch another number.
  // The values of the rewrite's segments are read once and grow with each number put back.
  std::set<double> present;
  bool read = false;
  for (const Match& m : num_unit_re().finditer(orig)) {
    const u32 n = m.group(1);
    const u32 unit = m.group(2);
    if (contains(text, n)) continue;
    const auto d = read_decimal(n);
    if (!d || !std::isfinite(*d)) continue;
    const double whole = std::trunc(*d);
    // A whole part beyond 64 bits has a Chinese form no text holds.
    if (whole < 9.2e18 && contains(text, num_to_cn(static_cast<long long>(whole)))) continue;
    if (!read) {
      for (const NumSeg& s : _num_matches(text))
        if (const auto v = _seg_value(s.text)) present.insert(*v);
      read = true;
    }
    const double mag = static_cast<double>(magnitude_value(unit));
    if (present.count(*d) || present.count(*d * mag)) continue;
    const long idx = find(text, unit);
    if (idx < 0 || next_to_number(text, idx)) continue;
    if (!stands_as_unit(orig, m.start(1), m.end(2), text, idx, unit)) continue;
    text.insert(static_cast<size_t>(idx), n);
    present.insert(*d);
    present.insert(*d * mag);
  }
  return text;
}

// Splits a digit run that stands whole (no digit, point or comma touching it) and reads as a
// source range glued together, also in shortened forms (up to two last characters of each
// number dropped), while the rewrite holds fewer copies of that range than the source. A
// number the source itself writes is never split.
u32 lock_adhesion(u32v orig, u32v new_text) {
  u32 text(new_text);
  std::set<u32> source_numbers;
  for (const ArabicNumber& n : arabic_numbers(orig)) source_numbers.insert(n.text);
  for (const Match& m : number_re().finditer(orig)) source_numbers.insert(m.group());
  const std::vector<Match> ranges = RANGE_RE.finditer(orig);
  auto copies = [](u32v t, u32v x, u32v y) {
    size_t c = 0;
    for (const Match& r : RANGE_RE.finditer(t)) c += r.group_view(1) == x && r.group_view(2) == y;
    return c;
  };
  auto whole_run_at = [&](u32v t, long pos, size_t len) {
    const char32_t before = char_at(t, pos - 1), after = char_at(t, pos + static_cast<long>(len));
    auto touches = [](char32_t c) { return c == U'.' || c == U',' || (c != U'\0' && is_decimal(c)); };
    return !touches(before) && !touches(after);
  };
  std::set<std::pair<u32, u32>> done;
  for (const Match& m : ranges) {
    const u32 x = m.group(1);
    const u32 y = m.group(2);
    if (!done.insert({x, y}).second) continue;
    const u32v sep = contains(m.group_view(), U'到') ? u32v(U"到") : u32v(U"至");
    const size_t need = copies(orig, x, y);
    for (size_t have = copies(text, x, y); have < need; ++have) {
      bool split = false;
      for (size_t dx = 0; dx < 3 && !split; ++dx) {
        for (size_t dy = 0; dy < 3 && !split; ++dy) {
          if (dx >= x.size() || dy >= y.size()) continue;
          const u32v px = u32v(x).substr(0, x.size() - dx);
          const u32v py = u32v(y).substr(0, y.size() - dy);
          const u32 combined = u32(px) + u32(py);
          if (source_numbers.count(combined)) continue;
          for (long pos = zerafin::find(text, combined); pos >= 0; pos = zerafin::find(text, combined, pos + 1)) {
            if (!whole_run_at(text, pos, combined.size())) continue;
            text.replace(static_cast<size_t>(pos), combined.size(), u32(px) + u32(sep) + u32(py));
            split = true;
            break;
          }
        }
      }
      if (!split) break;
    }
  }
  return text;
}

namespace {

// Writes each rewrite segment that differs from its source partner as the partner.
u32 write_partners(u32v orig, const std::vector<NumSeg>& so, u32v new_text, const std::vector<NumSeg>& sn,
                   const Pairing& how) {
  u32 out(new_text);
  for (const Pair& p : pair_segments(orig, so, new_text, sn, how)) {
    const NumSeg& o = so[p.o];
    const NumSeg& n = sn[p.n];
    if (o.text == n.text) continue;
    out.replace(static_cast<size_t>(n.start), static_cast<size_t>(n.end - n.start), o.text);
  }
  return out;
}

}  // namespace

u32 _lock_numbers_seg(u32v orig, u32v new_text) {
  const std::vector<NumSeg> so = _num_matches(orig);
  const std::vector<NumSeg> sn = _num_matches(new_text);
  if (so.empty() || so.size() != sn.size()) return u32(new_text);
  return write_partners(orig, so, new_text, sn, {});
}

// Value pairs over the whole texts; numbers left over are paired by position only within
// sentence pieces of the same index that have as many left over (over the whole texts when
// the piece counts differ), so a number is never moved into another sentence's fact.
u32 lock_numbers(u32v orig_in, u32v new_in) {
  const u32 orig = normalise_points(orig_in);
  const u32 text = normalise_points(new_in);
  const std::vector<NumSeg> so = _num_matches(orig);
  const std::vector<NumSeg> sn = _num_matches(text);
  if (so.empty()) return text;
  return write_partners(orig, so, text, sn, piece_groups(orig, starts_of(so), text, starts_of(sn)));
}

u32 _unit_after(u32v text, long pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= text.size()) return U"";
  const u32v rest = text.substr(static_cast<size_t>(pos));
  for (const u32v w : UNIT_SET)
    if (startswith(rest, w)) return u32(w);
  return U"";
}

namespace {

// Puts the source's unit word after each rewrite segment whose partner (a source Arabic
// number of the same value within 2%) has another unit word of the same class.
u32 write_partner_units(u32v orig, const std::vector<ArabicNumber>& src, u32v new_text, const std::vector<NumSeg>& sn,
                        const Pairing& how_in) {
  u32 out(new_text);
  Pairing how = how_in;
  for (const ArabicNumber& n : src) {
    how.value_o.push_back(n.value());
    how.unit_o.push_back(_unit_after(orig, static_cast<long>(n.end)));
  }
  for (const NumSeg& s : sn) {
    how.value_n.push_back(_seg_value(s.text));
    how.unit_n.push_back(_unit_after(new_text, s.end));
  }
  how.tolerance = 0.02;
  const auto& ov = how.value_o;
  const auto& nv = how.value_n;
  auto close = [&](size_t i, size_t j) {
    return ov[i] && nv[j] && *ov[i] != 0 && std::fabs(*ov[i] - *nv[j]) / std::fabs(*ov[i]) <= 0.02;
  };
  auto same_unit = [&](size_t i, size_t j) { return how.unit_o[i] == how.unit_n[j]; };
  // A rewrite number whose value and unit the source has already says the source's fact:
  // its unit stays (五十元 beside a source 50万元 is the source's own 五十元).
  std::set<std::pair<std::string, long double>> facts;
  for (const Quantity& q : read_quantities(orig, Reading::Result))
    if (!q.meaning.dimension.empty()) facts.insert({q.meaning.dimension, q.measure});
  std::multimap<long, std::pair<std::string, long double>> said;
  for (const Quantity& q : read_quantities(new_text, Reading::Result))
    said.insert({static_cast<long>(q.start), {q.meaning.dimension, q.measure}});
  auto agrees = [&](long start) {
    const auto [b, e] = said.equal_range(start);
    for (auto it = b; it != e; ++it)
      if (facts.count(it->second)) return true;
    return false;
  };
  for (const Pair& p : pair_numbers(src.size(), sn.size(), close, same_unit, how)) {
    if (!close(p.o, p.n)) continue;
    const u32& ou = how.unit_o[p.o];
    const u32& nu = how.unit_n[p.n];
    if (ou.empty() || nu.empty() || ou == nu || !same_unit_class(ou, nu)) continue;
    if (agrees(sn[p.n].start)) continue;
    out.replace(static_cast<size_t>(sn[p.n].end), nu.size(), ou);
  }
  return out;
}

}  // namespace

u32 _lock_units_seg(u32v orig, u32v new_text) {
  const std::vector<ArabicNumber> src = arabic_numbers(orig);
  const std::vector<NumSeg> sn = _num_matches(new_text);
  if (src.empty() || src.size() != sn.size()) return u32(new_text);
  return write_partner_units(orig, src, new_text, sn, {});
}

u32 lock_units(u32v orig_in, u32v new_in) {
  const u32 orig = normalise_points(orig_in);
  const u32 text = normalise_points(new_in);
  const std::vector<ArabicNumber> src = arabic_numbers(orig);
  const std::vector<NumSeg> sn = _num_matches(text);
  if (src.empty()) return text;
  std::vector<long> src_starts;
  for (const ArabicNumber& n : src) src_starts.push_back(static_cast<long>(n.start));
  return write_partner_units(orig, src, text, sn, piece_groups(orig, src_starts, text, starts_of(sn)));
}

}  // namespace zerafin::numbers
