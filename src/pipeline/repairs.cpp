// Block repairs of whole-article output: paragraph order, missing paragraphs and
// near-verbatim paragraphs. Ratios compare the source block first, the new block second.
//
// The repairs see an article's paragraphs through article_blocks, so a text pasted with
// single line breaks or CR LF has one paragraph per line, and they answer with blank-line
// breaks.
//
// Order and completeness pair every source paragraph with at most one output paragraph by
// what the two say rather than how they say it: the letters and digits they share, whatever
// their order. A careful rewrite reorders clauses and sentences and uses other words, so its
// similarity ratio to its own source is often no higher than to a neighbouring paragraph,
// while the characters it keeps (names, numbers, terms) still tell its source apart. Pairs are
// taken best first, each paragraph at most once; a source paragraph left without a partner is
// the one the output lost.
//
// Each block is compared with the blocks around its expected place on the other side rather
// than with all of them, so a long article costs a number of comparisons linear in its
// paragraph count; a block that finds nothing there is looked for over the whole other side.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "common/text.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {

namespace {

// Fewer blocks than this on either side: there is no order to repair and nothing to pair.
constexpr size_t kMinBlocks = 2;
// Order repair: a mean best ratio below this means an output unrelated to its source, left alone.
constexpr double kOrderMeanFloor = 0.25;
// Order repair: a block more similar than this to the last kept block repeats it and is dropped.
// (The review's copy guard and the light-copy sentence test also sit at 0.85: separate rules.)
constexpr double kNeighbourDuplicateRatio = 0.85;
// Missing paragraphs: a source block whose best ratio stays below this is missing.
constexpr double kMatchFloor = 0.2;
// Near-verbatim repair: a block more similar than this to its best source block is rewritten
// singly. (Several other copy bounds also sit at 0.65: separate rules.)
constexpr double kNearVerbatimRatio = 0.65;
// Two paragraphs that share at least this share of their letters and digits (as multisets)
// say the same thing: a rewrite and its source. Paragraphs of one article about different
// things share far less; a pair below it is still taken when its similarity ratio reaches
// kMatchFloor.
constexpr double kSameContentShare = 0.5;
// The order of an output is trusted when its paragraphs share, on average, at least this with
// the source paragraphs they are paired with (or their mean ratio reaches kOrderMeanFloor).
// Unrelated articles stay well below it.
constexpr double kOrderContentShare = 0.4;
// Up to this many pairs of blocks, every pair is compared.
constexpr size_t kAllPairsUpTo = 4096;

// Blocks compared on each side of a block's expected place on the other side.
constexpr long kSearchWindow = 8;
// A block whose best ratio in its window stays below this is looked for everywhere.
constexpr double kSearchAllBelow = kMatchFloor;
// Whole-side searches of one repair, at most; they are linear each, so the repair stays
// near-linear even for an output unrelated to its source.
constexpr long kMaxWholeSearches = 32;
// Ratios one whole-side search computes at most, the most promising blocks first.
constexpr long kRatiosPerSearch = 64;

struct Best {
  long index;
  double ratio;
};

// A side of the comparison: its blocks and, for the cheap bounds, each block's characters
// sorted.
struct Side {
  explicit Side(std::vector<u32> b) : blocks(std::move(b)) {}
  const u32& sorted(size_t i) {
    if (sorted_.empty()) {
      sorted_.resize(blocks.size());
      for (size_t k = 0; k < blocks.size(); ++k) {
        sorted_[k] = blocks[k];
        std::sort(sorted_[k].begin(), sorted_[k].end());
      }
    }
    return sorted_[i];
  }
  // Each block's letters and digits, sorted: what it says, whatever the order.
  const u32& content(size_t i) {
    if (content_.empty()) {
      content_.resize(blocks.size());
      for (size_t k = 0; k < blocks.size(); ++k) {
        for (char32_t c : blocks[k])
          if (is_alnum(c)) content_[k].push_back(c);
        std::sort(content_[k].begin(), content_[k].end());
      }
    }
    return content_[i];
  }
  size_t size() const { return blocks.size(); }

  std::vector<u32> blocks;

 private:
  std::vector<u32> sorted_;
  std::vector<u32> content_;
};

// An upper bound of ratio(a, b) in either order: twice the characters the two have in
// common (as multisets) over their total length.
double ratio_bound(const u32& sa, const u32& sb) {
  const size_t total = sa.size() + sb.size();
  if (total == 0) return 1.0;
  size_t i = 0, j = 0, common = 0;
  while (i < sa.size() && j < sb.size()) {
    if (sa[i] < sb[j]) {
      ++i;
    } else if (sb[j] < sa[i]) {
      ++j;
    } else {
      ++common, ++i, ++j;
    }
  }
  return 2.0 * static_cast<double>(common) / static_cast<double>(total);
}

// Finds, for probe block k of `probes` (in order k = 0, 1, ...), the best block of `cands`:
// the highest ratio, the earliest index on ties, and only a ratio above `start.ratio` counts.
// `ratio(c, k)` gives the ratio with the source block first.
class BestMatch {
 public:
  BestMatch(Side& probes, Side& cands) : probes_(probes), cands_(cands) {}

  template <class Ratio>
  Best find(size_t k, Best start, const Ratio& ratio) {
    const long m = static_cast<long>(cands_.size());
    const long n = static_cast<long>(probes_.size());
    std::set<long> window;
    if (m <= 2 * kSearchWindow + 1) {
      for (long i = 0; i < m; ++i) window.insert(i);
    } else {
      // Around the place in proportion, and right after the previous probe's match.
      const long centres[] = {(static_cast<long>(k) * m + n / 2) / std::max(1L, n), prev_ + 1};
      for (long c : centres)
        for (long i = std::max(0L, c - kSearchWindow); i <= std::min(m - 1, c + kSearchWindow); ++i) window.insert(i);
    }
    std::map<long, double> seen;
    Best best = start;
    for (long i : window) {
      const double r = ratio(static_cast<size_t>(i), k);
      seen[i] = r;
      if (r > best.ratio) best = {i, r};
    }
    if (best.ratio < kSearchAllBelow && static_cast<long>(window.size()) < m && searches_ < kMaxWholeSearches) {
      ++searches_;
      // The other blocks by their upper bound, highest first; a block whose bound is below
      // the best ratio so far cannot be the best match, and neither can any after it.
      const u32& probe_sorted = probes_.sorted(k);
      std::vector<std::pair<double, long>> bounds;
      for (long i = 0; i < m; ++i)
        if (!window.count(i)) bounds.push_back({ratio_bound(cands_.sorted(static_cast<size_t>(i)), probe_sorted), i});
      std::stable_sort(bounds.begin(), bounds.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
      long tried = 0;
      double top = best.ratio;
      for (const auto& [bound, i] : bounds) {
        if (bound < top || tried == kRatiosPerSearch) break;
        ++tried;
        const double r = ratio(static_cast<size_t>(i), k);
        seen[i] = r;
        top = std::max(top, r);
      }
      best = start;
      for (const auto& [i, r] : seen)
        if (r > best.ratio) best = {i, r};
    }
    if (best.index >= 0) prev_ = best.index;
    return best;
  }

 private:
  Side& probes_;
  Side& cands_;
  long prev_ = -1;
  long searches_ = 0;
};

// For every block of `out`, the source block it matches best (start: index 0, ratio -1).
std::vector<Best> best_sources(Side& src, Side& out) {
  BestMatch match(out, src);
  std::vector<Best> found;
  for (size_t j = 0; j < out.size(); ++j)
    found.push_back(match.find(j, Best{0, -1.0},
                               [&](size_t i, size_t jj) { return similarity_ratio(src.blocks[i], out.blocks[jj]); }));
  return found;
}

// Which output block stands for which source block.
struct Pairing {
  std::vector<long> block_of;   // per source block: its output block, -1 when none
  std::vector<long> source_of;  // per output block: its source block, -1 when none
  std::vector<Best> home;       // per output block: the source block it shares most with
                                // (highest share, earliest on ties); -1 when it shares nothing
  std::vector<double> share;    // per output block: its share with its partner, else its home
};

// Pairs source and output blocks one to one, best pairs first: the pair that shares most of
// its letters and digits, ties to the earliest source block and then the earliest output
// block. A pair is taken only when both are still free and it shares at least kSameContentShare
// or its similarity ratio reaches kMatchFloor.
Pairing pair_blocks(Side& src, Side& out) {
  const long m = static_cast<long>(src.size());
  const long n = static_cast<long>(out.size());
  std::unordered_map<long long, double> scores;  // key i * n + j
  const auto score = [&](long i, long j) {
    const long long key = static_cast<long long>(i) * n + j;
    auto it = scores.find(key);
    if (it != scores.end()) return it->second;
    const double s = ratio_bound(src.content(static_cast<size_t>(i)), out.content(static_cast<size_t>(j)));
    scores.emplace(key, s);
    return s;
  };

  if (static_cast<size_t>(m) * static_cast<size_t>(n) <= kAllPairsUpTo) {
    for (long j = 0; j < n; ++j)
      for (long i = 0; i < m; ++i) score(i, j);
  } else {
    // Each block of either side against the blocks around its place on the other side; one
    // that finds no partner there against the whole other side (a paragraph the model moved
    // far away).
    long searches = 0;
    const auto around = [](long k, long from, long to) {
      const long c = (k * to + from / 2) / std::max(1L, from);
      return std::pair<long, long>{std::max(0L, c - kSearchWindow), std::min(to - 1, c + kSearchWindow)};
    };
    for (long j = 0; j < n; ++j) {
      const auto [a, b] = around(j, n, m);
      double best = 0;
      for (long i = a; i <= b; ++i) best = std::max(best, score(i, j));
      if (best < kSameContentShare && searches < kMaxWholeSearches) {
        ++searches;
        for (long i = 0; i < m; ++i) score(i, j);
      }
    }
    for (long i = 0; i < m; ++i) {
      const auto [a, b] = around(i, m, n);
      double best = 0;
      for (long j = a; j <= b; ++j) best = std::max(best, score(i, j));
      if (best < kSameContentShare && searches < kMaxWholeSearches) {
        ++searches;
        for (long j = 0; j < n; ++j) score(i, j);
      }
    }
  }

  Pairing p;
  p.block_of.assign(static_cast<size_t>(m), -1);
  p.source_of.assign(static_cast<size_t>(n), -1);
  p.home.assign(static_cast<size_t>(n), Best{-1, 0.0});
  p.share.assign(static_cast<size_t>(n), 0.0);
  std::vector<std::tuple<double, long, long>> cands;  // (share, source, output)
  cands.reserve(scores.size());
  for (const auto& [key, s] : scores) {
    const long i = static_cast<long>(key / n), j = static_cast<long>(key % n);
    Best& h = p.home[static_cast<size_t>(j)];
    if (s > h.ratio || (s == h.ratio && s > 0 && i < h.index)) h = {i, s};
    if (s > 0) cands.emplace_back(s, i, j);
  }
  std::sort(cands.begin(), cands.end(), [](const auto& x, const auto& y) {
    if (std::get<0>(x) != std::get<0>(y)) return std::get<0>(x) > std::get<0>(y);
    if (std::get<1>(x) != std::get<1>(y)) return std::get<1>(x) < std::get<1>(y);
    return std::get<2>(x) < std::get<2>(y);
  });
  long free_src = m, free_out = n;
  for (const auto& [s, i, j] : cands) {
    if (free_src == 0 || free_out == 0) break;
    if (p.block_of[static_cast<size_t>(i)] != -1 || p.source_of[static_cast<size_t>(j)] != -1) continue;
    bool take = s >= kSameContentShare;
    if (!take && ratio_bound(src.sorted(static_cast<size_t>(i)), out.sorted(static_cast<size_t>(j))) >= kMatchFloor)
      take = similarity_ratio(src.blocks[static_cast<size_t>(i)], out.blocks[static_cast<size_t>(j)]) >= kMatchFloor;
    if (!take) continue;
    p.block_of[static_cast<size_t>(i)] = j;
    p.source_of[static_cast<size_t>(j)] = i;
    p.share[static_cast<size_t>(j)] = s;
    --free_src, --free_out;
  }
  for (long j = 0; j < n; ++j)
    if (p.source_of[static_cast<size_t>(j)] == -1)
      p.share[static_cast<size_t>(j)] = p.home[static_cast<size_t>(j)].ratio;
  return p;
}

}  // namespace

u32 _fix_paragraph_order(u32v orig, u32v out) {
  Side src(article_blocks(orig));
  Side blocks(article_blocks(out));
  if (src.size() < kMinBlocks || blocks.size() < kMinBlocks) return u32(out);

  // The source place of every output block: its partner's. A block without a partner (the
  // second half of a split paragraph, a paragraph the model added) stays between the paired
  // blocks around it, as near the source block it shares most with as that allows; so only
  // the paired blocks say whether the output is out of order. Between paired blocks that are
  // themselves out of order it goes to the source block it shares most with.
  const Pairing pairing = pair_blocks(src, blocks);
  const size_t n = blocks.size();
  constexpr long NONE = -1;
  std::vector<long> before(n, NONE), after(n, NONE);  // places of the nearest paired blocks
  for (size_t j = 1; j < n; ++j)
    before[j] = pairing.source_of[j - 1] != NONE ? pairing.source_of[j - 1] : before[j - 1];
  for (size_t j = n; j-- > 0;)
    after[j] = j + 1 < n ? (pairing.source_of[j + 1] != NONE ? pairing.source_of[j + 1] : after[j + 1]) : NONE;
  std::vector<long> place(n, 0);
  for (size_t j = 0; j < n; ++j) {
    if (pairing.source_of[j] != NONE) {
      place[j] = pairing.source_of[j];
      continue;
    }
    const long lo = before[j], hi = after[j], home = pairing.home[j].index;
    long p = home != NONE ? home : lo != NONE ? lo : 0;
    if (lo == NONE || hi == NONE || lo <= hi) {
      if (lo != NONE) p = std::max(p, lo);
      if (hi != NONE) p = std::min(p, hi);
    }
    place[j] = p;
  }

  bool in_order = true;
  for (size_t j = 0; j + 1 < n; ++j)
    if (place[j] > place[j + 1]) in_order = false;
  if (in_order) return normalize_breaks(out);

  // Too little in common with the source to trust the places: left as it is.
  double shared = 0;
  for (size_t j = 0; j < n; ++j) shared += pairing.share[j];
  if (shared / static_cast<double>(n) < kOrderContentShare) {
    double sum = 0;
    for (size_t j = 0; j < n; ++j) sum += similarity_ratio(src.blocks[static_cast<size_t>(place[j])], blocks.blocks[j]);
    if (sum / static_cast<double>(n) < kOrderMeanFloor) return normalize_breaks(out);
  }

  std::vector<size_t> order(n);
  for (size_t j = 0; j < n; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return place[x] < place[y]; });

  std::vector<u32> kept;
  for (size_t j : order) {
    if (!kept.empty() && similarity_ratio(kept.back(), blocks.blocks[j]) > kNeighbourDuplicateRatio) continue;
    kept.push_back(blocks.blocks[j]);
  }
  return join(kept, U"\n\n");
}

u32 _repair_missing_paragraphs(u32v orig, u32v out, long level) {
  Side src(article_blocks(orig));
  Side blocks(article_blocks(out));
  if (src.size() < kMinBlocks || blocks.size() < kMinBlocks) return u32(out);
  const size_t m = src.size();

  const Pairing pairing = pair_blocks(src, blocks);
  std::vector<long> taken = pairing.block_of;
  if (std::find(taken.begin(), taken.end(), -1L) == taken.end()) return normalize_breaks(out);

  // No output block that holds anything of the source is dropped: one left without a partner
  // (the second half of a paragraph the model split) stays next to the block of the source
  // block it shares most with, in output order, within the same paragraph. When that source
  // block has no block of its own, the leftover was too poor a match to stand for it: it gives
  // way to the regeneration. A block that shares not one character with the source is the
  // model's own and goes.
  std::vector<std::vector<long>> beside(m);
  for (long j = 0; j < static_cast<long>(blocks.size()); ++j) {
    if (pairing.source_of[static_cast<size_t>(j)] != -1) continue;
    const Best& home = pairing.home[static_cast<size_t>(j)];
    if (home.index == -1 || taken[static_cast<size_t>(home.index)] == -1) continue;
    beside[static_cast<size_t>(home.index)].push_back(j);
  }

  std::vector<u32> result;
  for (size_t i = 0; i < m; ++i) {
    if (taken[i] == -1) {
      const long misses = engine::thread_engine_misses();
      u32 p = _rewrite_single_para(src.blocks[i], level);
      if (p.empty()) {
        note_origin(src.blocks[i], "local", empty_cause(misses));
      } else {
        note_origin(src.blocks[i], "repaired", "missing");
      }
      result.push_back(p.empty() ? src.blocks[i] : std::move(p));
      continue;
    }
    std::vector<long> parts = beside[i];
    parts.push_back(taken[i]);
    std::sort(parts.begin(), parts.end());
    u32 entry;
    for (long j : parts) entry += blocks.blocks[static_cast<size_t>(j)];
    result.push_back(std::move(entry));
  }
  return join(result, U"\n\n");
}

u32 _fix_verbatim_paragraphs(u32v orig, u32v out, long level, long max_force) {
  Side src(article_blocks(orig));
  Side blocks(article_blocks(out));
  if (src.size() < kMinBlocks || blocks.size() < kMinBlocks) return u32(out);

  struct Flag {
    size_t pos;  // new block
    double sim;
    size_t source;  // the source block it was measured against
  };
  std::vector<Flag> need;
  const std::vector<Best> best = best_sources(src, blocks);
  for (size_t j = 0; j < blocks.size(); ++j) {
    const size_t source = static_cast<size_t>(best[j].index);
    // A heading, summary line or short single sentence is kept as it is on purpose: a copy of
    // one is no copy to repair.
    if (passes_through(src.blocks[source])) continue;
    if (best[j].ratio > kNearVerbatimRatio) need.push_back({j, best[j].ratio, source});
  }
  if (need.empty()) return normalize_breaks(out);

  if (max_force < 0) max_force = 0;
  if (need.size() > static_cast<size_t>(max_force)) {
    std::stable_sort(need.begin(), need.end(), [](const Flag& x, const Flag& y) { return x.sim > y.sim; });
    need.resize(static_cast<size_t>(max_force));
  }

  std::vector<u32> result(blocks.blocks.begin(), blocks.blocks.end());
  // Rewrites run in output order.
  std::sort(need.begin(), need.end(), [](const Flag& x, const Flag& y) { return x.pos < y.pos; });
  for (const Flag& f : need) {
    // The forced rewrite starts from the source block this block copies, so a block that
    // stands at another block's position is not replaced by a rewrite of the wrong source.
    u32 p = _rewrite_single_para(src.blocks[f.source], level, true);
    if (p.empty()) continue;
    result[f.pos] = std::move(p);
    forget_origin(src.blocks[f.source]);
  }
  return join(result, U"\n\n");
}

u32 fix_article_leaders(u32v orig, u32v out) {
  Side src(article_blocks(orig));
  Side blocks(article_blocks(out));
  if (src.size() == 0 || blocks.size() == 0) return u32(out);
  std::vector<Best> homes;
  if (src.size() == blocks.size()) {
    for (size_t j = 0; j < blocks.size(); ++j) homes.push_back({static_cast<long>(j), 1.0});
  } else {
    homes = best_sources(src, blocks);
  }
  bool changed = false;
  std::vector<u32> result;
  for (size_t j = 0; j < blocks.size(); ++j) {
    u32 fixed = cleanup::fix_leader_words(blocks.blocks[j], src.blocks[static_cast<size_t>(homes[j].index)]);
    changed = changed || fixed != blocks.blocks[j];
    result.push_back(std::move(fixed));
  }
  return changed ? join(result, U"\n\n") : u32(out);
}

}  // namespace zerafin::pipeline
