// Whole-article number guard: rank words and lost integers written back into a rewrite.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/numbers_tables.h"
#include "numbers/quantity_tables.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

const Regex& anchor_re() {
  static const Regex re(U"([^\\d，。；、\\s%％]{1,3})");
  return re;
}

const Regex& rank_re() {
  static const Regex re(U"[正从]?[一二三四五六七八九][品等]");
  return re;
}

struct Lost {
  u32 frag;
  u32 anchor;
};

}  // namespace

u32 _restore_cn_ranks(u32v result, u32v original) {
  if (result.empty() || original.empty()) return u32(result);
  const std::vector<Match> src = rank_re().finditer(original);
  const std::vector<Match> dst = rank_re().finditer(result);
  if (src.empty() || src.size() != dst.size()) return u32(result);
  u32 out(result);
  for (size_t k = dst.size(); k-- > 0;) {
    const u32v want = src[k].group_view(0);
    if (dst[k].group_view(0) == want) continue;
    out.replace(static_cast<size_t>(dst[k].start(0)), static_cast<size_t>(dst[k].end(0) - dst[k].start(0)), want);
  }
  return out;
}

u32 _protect_nums(u32v result, u32v original) {
  if (result.empty() || original.empty()) return u32(result);
  u32 text = _restore_cn_ranks(result, original);

  // Every value the rewrite writes as a number, in digits (3千万, 3,000) or in Chinese
  // (三千万, 两千万, 二〇二四).
  std::vector<double> present;
  for (const NumSeg& s : _num_matches(text))
    if (auto v = _seg_value(s.text)) present.push_back(*v);
  for (const Match& m : cn_run_re().finditer(text))
    if (cn_run_is_number(text, static_cast<size_t>(m.start()), static_cast<size_t>(m.end())))
      present.push_back(static_cast<double>(cn_run_value(m.group_view())));
  auto is_present = [&](double v) {
    for (double p : present)
      if (p == v) return true;
    return false;
  };

  std::vector<Lost> missing;
  for (const ArabicNumber& n : arabic_numbers(original)) {
    const u32v num = n.text;
    const double value = n.value();
    if (!std::isfinite(value) || value != std::floor(value)) continue;
    if (contains(text, num) || contains(text, replace(num, U",", U""))) continue;
    const size_t end = n.end;
    // The number as it reads with the scale word after it (3000万 is 三千万).
    long long mag = 1;
    for (u32v w : SCALE_WORDS) {
      if (startswith(u32v(original).substr(end), w)) {
        mag = magnitude_value(w);
        break;
      }
    }
    if (is_present(value) || is_present(value * static_cast<double>(mag))) continue;
    const u32 after = slice(original, static_cast<long>(end), static_cast<long>(end) + 6);
    u32v unit;
    for (u32v u : GUARD_UNITS) {
      if (startswith(after, u)) {
        unit = u;
        break;
      }
    }
    const long tail_at = static_cast<long>(end + unit.size());
    const u32 tail = slice(original, tail_at, tail_at + 4);
    u32 anchor;
    if (auto a = anchor_re().match(tail)) anchor = a->group(1);
    missing.push_back({u32(num) + u32(unit), anchor});
  }
  if (missing.empty()) return text;

  for (const Lost& lost : missing) {
    if (!lost.anchor.empty()) {
      const long pos = find(text, lost.anchor);
      if (pos > 0) {
        // Not where another number stands close before the anchor (三十家医院).
        const u32 before = slice(text, std::max(0L, pos - 6), pos);
        bool number = false;
        for (char32_t c : before) number = number || is_numeral_char(c);
        if (!number) {
          text.insert(static_cast<size_t>(pos), lost.frag);
          continue;
        }
      }
    }
    // Only a vague word the source does not use itself stands for a lost number, and not
    // inside a longer one (大多数, 绝大部分).
    for (u32v word : GUARD_FUZZY) {
      if (contains(original, word)) continue;
      const long pos = find(text, word);
      if (pos < 0) continue;
      const char32_t before = pos > 0 ? text[static_cast<size_t>(pos - 1)] : U'\0';
      if (before == U'大' || before == U'绝') continue;
      text.replace(static_cast<size_t>(pos), word.size(), lost.frag);
      break;
    }
  }
  return text;
}

}  // namespace zerafin::numbers
