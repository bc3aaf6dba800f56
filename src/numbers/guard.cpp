// Whole-article number guard: rank words and lost integers written back into a rewrite.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/numbers_tables.h"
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

// Reads a number as a double; false when the text does not convert or reads as infinity.
bool read_number(u32v text, double& out) {
  const auto v = read_decimal(text);
  if (!v || !std::isfinite(*v)) return false;
  out = *v;
  return true;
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
    out.replace(static_cast<size_t>(dst[k].start(0)),
                static_cast<size_t>(dst[k].end(0) - dst[k].start(0)), want);
  }
  return out;
}

u32 _protect_nums(u32v result, u32v original) {
  if (result.empty() || original.empty()) return u32(result);
  u32 text = _restore_cn_ranks(result, original);

  std::vector<u32> runs;
  for (const Match& m : cn_run_re().finditer(text)) runs.push_back(m.group(0));

  std::vector<Lost> missing;
  for (const Match& m : number_re().finditer(original)) {
    const u32v num = m.group_view(0);
    double value = 0;
    if (!read_number(num, value)) continue;
    if (value != std::floor(value)) continue;
    if (contains(text, num)) continue;
    if (value < 1e12) {
      const u32 cn = num_to_cn_full(static_cast<long long>(value));
      bool present = false;
      for (const u32& r : runs)
        if (r == cn) present = true;
      if (present) continue;
    }
    const size_t end = static_cast<size_t>(m.end(0));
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
        const u32 before = slice(text, std::max(0L, pos - 6), pos);
        bool digit = false;
        for (char32_t c : before) digit = digit || is_decimal(c);
        if (!digit) {
          text.insert(static_cast<size_t>(pos), lost.frag);
          continue;
        }
      }
    }
    for (u32v word : GUARD_FUZZY) {
      const long pos = find(text, word);
      if (pos >= 0) {
        text.replace(static_cast<size_t>(pos), word.size(), lost.frag);
        break;
      }
    }
  }
  return text;
}

}  // namespace zerafin::numbers
