// Block repairs of whole-article output: paragraph order, missing paragraphs and
// near-verbatim paragraphs. Ratios compare the source block first, the new block second.
//
// The repairs see an article's paragraphs through article_blocks, so a text pasted with
// single line breaks or CR LF has one paragraph per line, and they answer with blank-line
// breaks. Each block is compared with the blocks around its expected place on the other side
// rather than with all of them, so a long article costs a number of ratios linear in its
// paragraph count; a block that finds nothing there is looked for over the whole other side,
// with cheap upper bounds skipping what cannot beat the best found so far.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "common/text.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {

namespace {

constexpr size_t MIN_BLOCKS = 2;
constexpr double ORDER_MEAN_FLOOR = 0.25;
constexpr double DUPLICATE_BOUND = 0.85;
constexpr double MATCH_FLOOR = 0.2;
constexpr double VERBATIM_BOUND = 0.65;

// Blocks compared on each side of a block's expected place on the other side.
constexpr long WINDOW = 8;
// A block whose best ratio in its window stays below this is looked for everywhere.
constexpr double SEARCH_ALL_BELOW = MATCH_FLOOR;
// Whole-side searches of one repair, at most; they are linear each, so the repair stays
// near-linear even for an output unrelated to its source.
constexpr long MAX_SEARCHES = 32;
// Ratios one whole-side search computes at most, the most promising blocks first.
constexpr long SEARCH_RATIOS = 64;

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
  size_t size() const { return blocks.size(); }

  std::vector<u32> blocks;

 private:
  std::vector<u32> sorted_;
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
    if (m <= 2 * WINDOW + 1) {
      for (long i = 0; i < m; ++i) window.insert(i);
    } else {
      // Around the place in proportion, and right after the previous probe's match.
      const long centres[] = {(static_cast<long>(k) * m + n / 2) / std::max(1L, n), prev_ + 1};
      for (long c : centres)
        for (long i = std::max(0L, c - WINDOW); i <= std::min(m - 1, c + WINDOW); ++i) window.insert(i);
    }
    std::map<long, double> seen;
    Best best = start;
    for (long i : window) {
      const double r = ratio(static_cast<size_t>(i), k);
      seen[i] = r;
      if (r > best.ratio) best = {i, r};
    }
    if (best.ratio < SEARCH_ALL_BELOW && static_cast<long>(window.size()) < m && searches_ < MAX_SEARCHES) {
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
        if (bound < top || tried == SEARCH_RATIOS) break;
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
    found.push_back(match.find(j, Best{0, -1.0}, [&](size_t i, size_t jj) {
      return similarity_ratio(src.blocks[i], out.blocks[jj]);
    }));
  return found;
}

}  // namespace

u32 _fix_paragraph_order(u32v orig, u32v out) {
  Side src(article_blocks(orig));
  Side blocks(article_blocks(out));
  if (src.size() < MIN_BLOCKS || blocks.size() < MIN_BLOCKS) return u32(out);

  const std::vector<Best> assigned = best_sources(src, blocks);

  bool in_order = true;
  for (size_t j = 0; j + 1 < assigned.size(); ++j)
    if (assigned[j].index > assigned[j + 1].index) in_order = false;
  if (in_order) return normalize_breaks(out);

  double sum = 0;
  for (const Best& a : assigned) sum += a.ratio;
  if (sum / static_cast<double>(assigned.size()) < ORDER_MEAN_FLOOR) return normalize_breaks(out);

  std::vector<size_t> order(blocks.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return assigned[x].index < assigned[y].index; });

  std::vector<u32> kept;
  for (size_t j : order) {
    if (!kept.empty() && similarity_ratio(kept.back(), blocks.blocks[j]) > DUPLICATE_BOUND) continue;
    kept.push_back(blocks.blocks[j]);
  }
  return join(kept, U"\n\n");
}

u32 _repair_missing_paragraphs(u32v orig, u32v out, long level) {
  Side src(article_blocks(orig));
  Side blocks(article_blocks(out));
  if (src.size() < MIN_BLOCKS || blocks.size() < MIN_BLOCKS) return u32(out);
  const size_t m = src.size();

  // The best output block of every source block.
  std::vector<Best> o_map;
  bool any_missing = false;
  {
    BestMatch match(src, blocks);
    for (size_t i = 0; i < m; ++i) {
      const Best best = match.find(i, Best{-1, 0.0}, [&](size_t j, size_t ii) {
        return similarity_ratio(src.blocks[ii], blocks.blocks[j]);
      });
      if (best.ratio < MATCH_FLOOR) any_missing = true;
      o_map.push_back(best);
    }
  }
  if (!any_missing) return normalize_breaks(out);

  // Each source block takes its best output block when that is good enough and still free.
  std::vector<long> taken(m, -1);
  std::set<long> used;
  for (size_t i = 0; i < m; ++i) {
    const Best& b = o_map[i];
    if (b.index != -1 && b.ratio >= MATCH_FLOOR && !used.count(b.index)) {
      taken[i] = b.index;
      used.insert(b.index);
    }
  }

  // No output block that holds anything of the source is dropped: one that no source block
  // took goes to the source block it resembles most. A source block left without a block of
  // its own takes it in its place when it resembles it well enough; otherwise that source
  // block is regenerated and the block, a poor copy of it, gives way to the regeneration.
  // Next to a placed block it stays, in output order, within the same paragraph. A block
  // that shares not one character with the source is the model's own and goes.
  std::vector<std::vector<long>> beside(m);
  const std::vector<Best> homes = best_sources(src, blocks);
  for (long j = 0; j < static_cast<long>(blocks.size()); ++j) {
    if (used.count(j)) continue;
    const Best& home = homes[static_cast<size_t>(j)];
    if (home.ratio <= 0.0) continue;
    const size_t i = static_cast<size_t>(home.index);
    if (taken[i] == -1) {
      if (home.ratio >= MATCH_FLOOR) {
        taken[i] = j;
        used.insert(j);
      }
      continue;
    }
    beside[i].push_back(j);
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
  if (src.size() < MIN_BLOCKS || blocks.size() < MIN_BLOCKS) return u32(out);

  struct Flag {
    size_t pos;      // new block
    double sim;
    size_t source;   // the source block it was measured against
  };
  std::vector<Flag> need;
  const std::vector<Best> best = best_sources(src, blocks);
  for (size_t j = 0; j < blocks.size(); ++j) {
    if (best[j].ratio > VERBATIM_BOUND) need.push_back({j, best[j].ratio, static_cast<size_t>(best[j].index)});
  }
  if (need.empty()) return normalize_breaks(out);

  if (max_force < 0) max_force = 0;
  if (need.size() > static_cast<size_t>(max_force)) {
    std::stable_sort(need.begin(), need.end(),
                     [](const Flag& x, const Flag& y) { return x.sim > y.sim; });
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
