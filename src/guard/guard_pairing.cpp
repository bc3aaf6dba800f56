// Pairing the paragraphs of a result with the source paragraphs they rewrite.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "guard/guard_internal.h"

namespace zerafin::guard {

namespace {

using detail::ParagraphPairing;
using Bigrams = std::unordered_set<uint64_t>;

// Pairs of neighbouring letters, digits and ideographs (punctuation and white space left out):
// a rewrite keeps many of its source's, whatever it does to the order of the clauses.
Bigrams bigrams(u32v t) {
  Bigrams out;
  char32_t prev = 0;
  for (char32_t c : t) {
    if (!is_alnum(c)) continue;
    if (prev) out.insert((static_cast<uint64_t>(prev) << 32) | c);
    prev = c;
  }
  return out;
}

double dice(const Bigrams& a, const Bigrams& b) {
  if (a.empty() || b.empty()) return 0;
  const Bigrams& small = a.size() < b.size() ? a : b;
  const Bigrams& large = a.size() < b.size() ? b : a;
  size_t shared = 0;
  for (uint64_t x : small) shared += large.count(x);
  return 2.0 * static_cast<double>(shared) / static_cast<double>(a.size() + b.size());
}

// Below this share a result paragraph is no rewrite of a source paragraph; at this share and
// above it surely is one (good rewrites of a paragraph share half of its character pairs and
// more, other paragraphs of the same article a third at most).
constexpr double kLeast = 0.12;
constexpr double kSure = 0.35;

struct Pairer {
  const std::vector<u32>& src;
  const std::vector<u32>& out;
  std::vector<Bigrams> sb, ob;
  size_t n, m, band;

  Pairer(const std::vector<u32>& s, const std::vector<u32>& o) : src(s), out(o), n(s.size()), m(o.size()) {
    for (const u32& p : src) sb.push_back(bigrams(p));
    for (const u32& p : out) ob.push_back(bigrams(p));
    band = 3 + (n > m ? n - m : m - n);
  }

  double score(size_t i, size_t j) const { return dice(sb[i], ob[j]); }
  // The result position where source paragraph `i` is expected.
  size_t centre(size_t i) const { return n <= 1 ? 0 : (i * (m - 1) + (n - 1) / 2) / (n - 1); }
  size_t source_centre(size_t j) const { return m <= 1 ? 0 : (j * (n - 1) + (m - 1) / 2) / (m - 1); }
  bool in_band(size_t i, size_t j) const {
    const size_t c = centre(i);
    return (j > c ? j - c : c - j) <= band;
  }

  // Equal counts whose positional pairs are surely rewrites and beaten by no neighbour.
  bool plausible_by_position() const {
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i) {
      const double own = score(i, i);
      if (own < kSure) return false;
      if (i > 0 && (score(i, i - 1) > own || score(i - 1, i) > own)) return false;
      if (i + 1 < n && (score(i, i + 1) > own || score(i + 1, i) > own)) return false;
    }
    return true;
  }

  // The best of `count` candidates k that are free (and in the band when `banded`) by
  // score_of(k), ties to the one nearest position `c`: within the band among the sure matches,
  // or anywhere among those above kLeast; `count` when none.
  template <class Score, class Band>
  size_t best_of(size_t count, size_t c, const std::vector<bool>& free, bool banded, Score score_of,
                 Band in_band_of) const {
    size_t best = count;
    double bs = (banded ? kSure : kLeast) - 1e-12;
    for (size_t k = 0; k < count; ++k) {
      if (!free[k] || (banded && !in_band_of(k))) continue;
      const double s = score_of(k);
      const size_t d = k > c ? k - c : c - k, bd = best == count ? count + 1 : (best > c ? best - c : c - best);
      if (s > bs || (s == bs && d < bd)) best = k, bs = s;
    }
    return best;
  }
  // Best result paragraph for source `i` among `free_out`; m when none.
  size_t best_out(size_t i, const std::vector<bool>& free_out, bool banded) const {
    return best_of(
        m, centre(i), free_out, banded, [&](size_t j) { return score(i, j); }, [&](size_t j) { return in_band(i, j); });
  }
  // Best source paragraph for result `j` among `free_src`; n when none.
  size_t best_src(size_t j, const std::vector<bool>& free_src, bool banded) const {
    return best_of(
        n, source_centre(j), free_src, banded, [&](size_t i) { return score(i, j); },
        [&](size_t i) { return in_band(i, j); });
  }

  // Mutual best matches among the free paragraphs, repeated while new ones turn up (a few
  // rounds at most over the whole article, where every round compares every free pair).
  void match_mutual(ParagraphPairing& p, std::vector<bool>& free_src, std::vector<bool>& free_out, bool banded) {
    size_t rounds = banded ? n + 1 : 4;
    for (bool again = true; again && rounds > 0; --rounds) {
      again = false;
      for (size_t i = 0; i < n; ++i) {
        if (!free_src[i]) continue;
        const size_t j = best_out(i, free_out, banded);
        if (j == m || best_src(j, free_src, banded) != i) continue;
        p.outs[i] = {j};
        free_src[i] = false;
        free_out[j] = false;
        again = true;
      }
    }
  }

  Bigrams joined_out(const std::vector<size_t>& js) const {
    u32 t;
    for (size_t j : js) t += out[j];
    return bigrams(t);
  }

  // A free result paragraph next to the paragraphs of a matched source that covers that
  // source better with it: the model split the source paragraph.
  void attach_splits(ParagraphPairing& p, std::vector<bool>& free_out) const {
    for (size_t j = 0; j < m; ++j) {
      if (!free_out[j]) continue;
      size_t best = n;
      double gain = 0;
      for (size_t i = 0; i < n; ++i) {
        const auto& js = p.outs[i];
        if (js.empty() || p.run[i] != i || (i + 1 < n && p.run[i + 1] == i)) continue;
        if (j + 1 != js.front() && j != js.back() + 1) continue;
        if (score(i, j) < kLeast) continue;
        std::vector<size_t> with = js;
        with.insert(j < js.front() ? with.begin() : with.end(), j);
        const double g = dice(sb[i], joined_out(with)) - dice(sb[i], joined_out(js));
        if (g > gain) gain = g, best = i;
      }
      if (best == n) continue;
      auto& js = p.outs[best];
      js.insert(j < js.front() ? js.begin() : js.end(), j);
      free_out[j] = false;
    }
  }

  // A free source paragraph beside a matched one whose result paragraph covers the two
  // together better: the model merged them.
  void attach_merges(ParagraphPairing& p, std::vector<bool>& free_src) const {
    for (size_t i = 0; i < n; ++i) {
      if (!free_src[i]) continue;
      for (size_t k : {i + 1, i - 1}) {
        if (k >= n || free_src[k] || p.outs[k].size() != 1) continue;
        const size_t j = p.outs[k][0];
        if (score(i, j) < kLeast) continue;
        const size_t first = std::min(p.run[k], i);
        size_t last = std::max(i, k);
        while (last + 1 < n && p.run[last + 1] == p.run[k]) ++last;
        u32 joined;
        for (size_t x = first; x <= last; ++x) joined += src[x];
        // The run so far, for comparison: the sources already sharing j.
        u32 before;
        for (size_t x = p.run[k]; x <= last; ++x)
          if (x != i) before += src[x];
        if (dice(bigrams(joined), ob[j]) <= dice(bigrams(before), ob[j])) continue;
        for (size_t x = first; x <= last; ++x) {
          p.run[x] = first;
          p.outs[x] = {j};
        }
        free_src[i] = false;
        break;
      }
    }
  }
};

}  // namespace

namespace detail {

double shared_pairs(u32v a, u32v b) { return dice(bigrams(a), bigrams(b)); }

ParagraphPairing pair_paragraphs(const std::vector<u32>& src, const std::vector<u32>& out) {
  const size_t n = src.size(), m = out.size();
  ParagraphPairing p;
  p.outs.assign(n, {});
  p.run.resize(n);
  for (size_t i = 0; i < n; ++i) p.run[i] = i;
  if (n == 0 || m == 0) return p;
  Pairer pr(src, out);
  if (pr.plausible_by_position()) {
    for (size_t i = 0; i < n; ++i) p.outs[i] = {i};
    return p;
  }
  std::vector<bool> free_src(n, true), free_out(m, true);
  // Sure matches near their place first, then what is left with what is left, wherever it
  // stands (a paragraph moved far, a rewrite that changed much).
  pr.match_mutual(p, free_src, free_out, true);
  pr.match_mutual(p, free_src, free_out, false);
  pr.attach_merges(p, free_src);
  pr.attach_splits(p, free_out);
  // Equal counts: a source paragraph that found nothing keeps the result paragraph at its
  // place when that one is free (a rewrite too far from its source is judged, not dropped).
  for (size_t i = 0; i < n; ++i)
    if (free_src[i] && i < m && free_out[i] && n == m) {
      p.outs[i] = {i};
      free_src[i] = free_out[i] = false;
    }
  return p;
}

}  // namespace detail

}  // namespace zerafin::guard
