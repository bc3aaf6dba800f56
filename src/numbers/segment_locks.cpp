// The segment locks: number restoration, range adhesion, the number lock and the unit lock.
// Each takes the source paragraph and its rewrite and returns the repaired rewrite.
#include <cmath>
#include <functional>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// Source numbers with an optional approximation word and magnitude character.
const Regex SRC_SEG_RE(U"(\\d+(?:\\.\\d+)?)\\s*(多|余)?\\s*(万|亿|千|百)?");
const Regex NUM_UNIT_RE(U"(\\d+(?:\\.\\d+)?)([％%]|岁|年|欧元|欧|元|万|亿|千|百|公里|个|人|次|倍)");
const Regex RANGE_RE(U"(\\d+(?:\\.\\d+)?)\\s*[到至\\-–~～]\\s*(\\d+(?:\\.\\d+)?)");

// Repairs piece by piece when both texts cut into as many sentence pieces, else as a whole.
u32 piecewise(u32v orig, u32v new_text, const std::function<u32(u32v, u32v)>& fix) {
  const u32 o = normalise_points(orig);
  const u32 n = normalise_points(new_text);
  const std::vector<u32> po = _split_sents(o);
  const std::vector<u32> pn = _split_sents(n);
  if (po.size() != pn.size()) return fix(o, n);
  u32 out;
  for (size_t i = 0; i < po.size(); ++i) out += fix(po[i], pn[i]);
  return out;
}

}  // namespace

// Values are held as long double: exact for whole numbers below 2^64, which covers every
// value a Chinese-numeral run can have; longer source numbers are compared approximately.
u32 restore_numbers(u32v orig_in, u32v new_in) {
  const u32 orig = replace(orig_in, U"．", U".");
  u32 text = replace(new_in, U"．", U".");

  struct Entry {
    long double value;
    u32 seg;
  };
  std::vector<Entry> segs;
  for (const Match& m : SRC_SEG_RE.finditer(orig)) {
    const u32 seg = strip(m.group_view());
    const auto d = read_decimal(m.group_view(1));
    if (!d || !std::isfinite(*d)) continue;
    const long double value = static_cast<long double>(std::trunc(*d)) *
                              static_cast<long double>(magnitude_value(m.group_view(3)));
    if (value == 0) continue;
    bool seen = false;
    for (const Entry& e : segs) seen = seen || e.value == value;
    if (!seen) segs.push_back(Entry{value, seg});
  }

  if (!segs.empty()) {
    struct Fix {
      long start, end;
      const u32* repl;
    };
    std::vector<Fix> fixes;
    for (const Match& m : cn_run_re().finditer(text)) {
      if (m.end() - m.start() < 2) continue;
      const long long v = cn_to_int(m.group_view());
      if (v == 0) continue;
      const long double lv = static_cast<long double>(v);
      const Entry* best = &segs[0];
      long double best_diff = std::fabs(lv - segs[0].value);
      for (const Entry& e : segs) {
        const long double diff = std::fabs(lv - e.value);
        if (diff < best_diff) {
          best_diff = diff;
          best = &e;
        }
      }
      const double ratio = static_cast<double>(v) / static_cast<double>(best->value);
      if (ratio > 3 || ratio < 0.33) fixes.push_back(Fix{m.start(), m.end(), &best->seg});
    }
    for (auto it = fixes.rbegin(); it != fixes.rend(); ++it)
      text.replace(static_cast<size_t>(it->start), static_cast<size_t>(it->end - it->start), *it->repl);
  }

  for (const Match& m : NUM_UNIT_RE.finditer(orig)) {
    const u32 n = m.group(1);
    const u32 unit = m.group(2);
    if (contains(text, n)) continue;
    const auto d = read_decimal(n);
    if (!d || !std::isfinite(*d)) continue;
    const double whole = std::trunc(*d);
    // A whole part beyond 64 bits has a Chinese form no text holds.
    if (whole < 9.2e18 && contains(text, num_to_cn(static_cast<long long>(whole)))) continue;
    const long idx = find(text, unit);
    if (idx < 0) continue;
    if (idx > 0 && is_digit(text[static_cast<size_t>(idx - 1)])) continue;
    text.insert(static_cast<size_t>(idx), n);
  }
  return text;
}

u32 lock_adhesion(u32v orig, u32v new_text) {
  u32 text(new_text);
  for (const Match& m : RANGE_RE.finditer(orig)) {
    const u32v x = m.group_view(1);
    const u32v y = m.group_view(2);
    const u32v sep = contains(m.group_view(), U'到') ? u32v(U"到") : u32v(U"至");
    for (size_t dx = 0; dx < 3; ++dx) {
      for (size_t dy = 0; dy < 3; ++dy) {
        if (dx >= x.size() || dy >= y.size()) continue;
        const u32v px = x.substr(0, x.size() - dx);
        const u32v py = y.substr(0, y.size() - dy);
        const u32 combined = u32(px) + u32(py);
        const long pos = find(text, combined);
        if (pos < 0) continue;
        text.replace(static_cast<size_t>(pos), combined.size(), u32(px) + u32(sep) + u32(py));
      }
    }
  }
  return text;
}

u32 _lock_numbers_seg(u32v orig, u32v new_text) {
  const std::vector<NumSeg> so = _num_matches(orig);
  const std::vector<NumSeg> sn = _num_matches(new_text);
  u32 out(new_text);
  if (so.empty() || so.size() != sn.size()) return out;
  for (size_t k = so.size(); k-- > 0;) {
    if (so[k].text == sn[k].text) continue;
    out.replace(static_cast<size_t>(sn[k].start), static_cast<size_t>(sn[k].end - sn[k].start),
                so[k].text);
  }
  return out;
}

u32 lock_numbers(u32v orig, u32v new_text) { return piecewise(orig, new_text, _lock_numbers_seg); }

u32 _unit_after(u32v text, long pos) {
  if (pos < 0 || static_cast<size_t>(pos) >= text.size()) return U"";
  const u32v rest = text.substr(static_cast<size_t>(pos));
  for (const u32v w : UNIT_SET)
    if (startswith(rest, w)) return u32(w);
  return U"";
}

u32 _lock_units_seg(u32v orig, u32v new_text) {
  const std::vector<Match> src = number_re().finditer(orig);
  const std::vector<NumSeg> sn = _num_matches(new_text);
  u32 out(new_text);
  if (src.empty() || src.size() != sn.size()) return out;
  for (size_t k = src.size(); k-- > 0;) {
    const auto ov = _seg_value(src[k].group_view());
    const auto nv = _seg_value(sn[k].text);
    if (!ov || !nv || *ov == 0) continue;
    if (std::fabs(*ov - *nv) / std::fabs(*ov) > 0.02) continue;
    const u32 ou = _unit_after(orig, src[k].end());
    const u32 nu = _unit_after(new_text, sn[k].end);
    if (ou.empty() || nu.empty() || ou == nu) continue;
    out.replace(static_cast<size_t>(sn[k].end), nu.size(), ou);
  }
  return out;
}

u32 lock_units(u32v orig, u32v new_text) { return piecewise(orig, new_text, _lock_units_seg); }

}  // namespace zerafin::numbers
