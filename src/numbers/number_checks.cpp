// Number checks: did a rewrite change the magnitude of the numbers of its source?
#include <climits>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/reader.h"

namespace zerafin::numbers {

namespace {

// The Arabic numbers of a text as real values, in order (3,000 is one number).
std::vector<double> real_values(u32v text) {
  std::vector<double> out;
  for (const ArabicNumber& n : arabic_numbers(text)) out.push_back(n.value());
  return out;
}

// Python's min(values, key=lambda x: abs(x - v)): the first element wins a tie, and a key
// that does not compare (NaN) never replaces the current one.
double nearest(const std::vector<double>& values, double v) {
  double best = values.front();
  double best_key = std::fabs(best - v);
  for (size_t i = 1; i < values.size(); ++i) {
    const double key = std::fabs(values[i] - v);
    if (key < best_key) {
      best = values[i];
      best_key = key;
    }
  }
  return best;
}

}  // namespace

std::set<long long> extract_num_vals(u32v text) {
  std::set<long long> vals;
  for (const ArabicNumber& n : arabic_numbers(text)) {
    // At most one magnitude character after the number, white space between them allowed.
    size_t k = n.end;
    while (k < text.size() && is_space(text[k])) ++k;
    const double scaled = std::trunc(n.value() * static_cast<double>(magnitude_value(scale_char_at(text, k))));
    // An infinite value has no integer; a finite one beyond 64 bits saturates.
    if (!std::isfinite(scaled)) continue;
    vals.insert(scaled >= 9223372036854775808.0 ? LLONG_MAX : static_cast<long long>(scaled));
  }
  // Runs that are words (千万不要, 一一) are no numbers; 二〇二四 reads as 2024.
  for (const Match& m : cn_run_re().finditer(text)) {
    if (m.end() - m.start() < 2) continue;
    if (!cn_run_is_number(text, static_cast<size_t>(m.start()), static_cast<size_t>(m.end()))) continue;
    const long long v = cn_run_value(m.group_view());
    if (v != 0) vals.insert(v);
  }
  return vals;
}

bool num_magnitude_mismatch(u32v orig, u32v new_text, double threshold) {
  const std::set<long long> ovals = extract_num_vals(orig);
  const std::set<long long> nvals = extract_num_vals(new_text);
  if (ovals.empty() || nvals.empty()) return false;
  for (long long nv : nvals) {
    // Nearest source value; of two equally near ones the smaller is taken. Values are never
    // negative, so the differences cannot overflow.
    auto it = ovals.lower_bound(nv);
    long long best;
    if (it == ovals.end()) {
      best = *ovals.rbegin();
    } else if (it == ovals.begin()) {
      best = *it;
    } else {
      const long long above = *it;
      const long long below = *std::prev(it);
      best = (above - nv < nv - below) ? above : below;
    }
    if (best == 0) continue;
    const double ratio = static_cast<double>(nv) / static_cast<double>(best);
    if (ratio > threshold || ratio < 1.0 / threshold) return true;
  }
  return false;
}

std::vector<u32> number_texts(u32v text) {
  std::vector<u32> out;
  for (const ArabicNumber& n : arabic_numbers(text)) out.push_back(from_utf8(n.ascii));
  return out;
}

// A rewrite number of 0 where the nearest source number is positive counts as a change, so
// the retry test asks for another generation.
bool check_number_mutation(u32v orig_in, u32v new_in) {
  const u32 orig = replace(orig_in, U"．", U".");
  const u32 out = replace(new_in, U"．", U".");
  const std::vector<double> on = real_values(orig);
  const std::vector<double> nn = real_values(out);
  for (double nv : nn) {
    if (!on.empty()) {
      const double best = nearest(on, nv);
      if (best > 0) {
        if (nv == 0) return true;
        if (std::max(best, nv) / std::min(best, nv) >= 10) return true;
      }
    } else if (nv >= 100) {
      return true;
    }
  }
  static const Regex vague(U"[一二三四五六七八九][到至]?[二三四五六七八九十]");
  static const Regex digits2(U"\\d{2,}");
  return vague.test(orig) && digits2.test(out) && !vague.test(out);
}

}  // namespace zerafin::numbers
