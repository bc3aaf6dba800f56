// Block repairs of whole-article output: paragraph order, missing paragraphs and
// near-verbatim paragraphs. Ratios compare the source block first, the new block second.
#include <algorithm>
#include <set>
#include <utility>

#include "common/similarity.h"
#include "common/text.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {

namespace {

constexpr size_t MIN_BLOCKS = 2;
constexpr double ORDER_MEAN_FLOOR = 0.25;
constexpr double DUPLICATE_BOUND = 0.85;
constexpr double MATCH_FLOOR = 0.2;
constexpr double VERBATIM_BOUND = 0.65;

struct Best {
  long index;
  double ratio;
};

// Index and ratio of the source block that best matches `block` (earliest on ties).
Best best_source(const std::vector<u32>& src, u32v block) {
  Best best{0, -1.0};
  for (size_t i = 0; i < src.size(); ++i) {
    const double r = similarity_ratio(src[i], block);
    if (r > best.ratio) best = {static_cast<long>(i), r};
  }
  return best;
}

}  // namespace

u32 _fix_paragraph_order(u32v orig, u32v out) {
  const std::vector<u32> src = block_list(orig);
  const std::vector<u32> blocks = block_list(out);
  if (src.size() < MIN_BLOCKS || blocks.size() < MIN_BLOCKS) return u32(out);

  std::vector<Best> assigned;
  for (const u32& b : blocks) assigned.push_back(best_source(src, b));

  bool in_order = true;
  for (size_t j = 0; j + 1 < assigned.size(); ++j)
    if (assigned[j].index > assigned[j + 1].index) in_order = false;
  if (in_order) return u32(out);

  double sum = 0;
  for (const Best& a : assigned) sum += a.ratio;
  if (sum / static_cast<double>(assigned.size()) < ORDER_MEAN_FLOOR) return u32(out);

  std::vector<size_t> order(blocks.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return assigned[x].index < assigned[y].index; });

  std::vector<u32> kept;
  for (size_t j : order) {
    if (!kept.empty() && similarity_ratio(kept.back(), blocks[j]) > DUPLICATE_BOUND) continue;
    kept.push_back(blocks[j]);
  }
  return join(kept, U"\n\n");
}

u32 _repair_missing_paragraphs(u32v orig, u32v out, long level) {
  const std::vector<u32> src = block_list(orig);
  const std::vector<u32> blocks = block_list(out);
  if (src.size() < MIN_BLOCKS || blocks.size() < MIN_BLOCKS) return u32(out);

  std::vector<Best> o_map;
  bool any_missing = false;
  for (const u32& s : src) {
    Best best{-1, 0.0};
    for (size_t j = 0; j < blocks.size(); ++j) {
      const double r = similarity_ratio(s, blocks[j]);
      if (r > best.ratio) best = {static_cast<long>(j), r};
    }
    if (best.ratio < MATCH_FLOOR) any_missing = true;
    o_map.push_back(best);
  }
  if (!any_missing) return u32(out);

  std::vector<u32> result;
  std::set<long> used;
  for (size_t i = 0; i < src.size(); ++i) {
    const Best& m = o_map[i];
    if (m.index != -1 && m.ratio >= MATCH_FLOOR && !used.count(m.index)) {
      result.push_back(blocks[static_cast<size_t>(m.index)]);
      used.insert(m.index);
      continue;
    }
    u32 p = _rewrite_single_para(src[i], level);
    result.push_back(p.empty() ? src[i] : std::move(p));
  }
  return join(result, U"\n\n");
}

u32 _fix_verbatim_paragraphs(u32v orig, u32v out, long level, long max_force) {
  const std::vector<u32> src = block_list(orig);
  const std::vector<u32> blocks = block_list(out);
  if (src.size() < MIN_BLOCKS || blocks.size() < MIN_BLOCKS) return u32(out);

  struct Flag {
    size_t pos;      // new block
    double sim;
    size_t source;   // the source block it was measured against
  };
  std::vector<Flag> need;
  for (size_t j = 0; j < blocks.size(); ++j) {
    const Best b = best_source(src, blocks[j]);
    if (b.ratio > VERBATIM_BOUND) need.push_back({j, b.ratio, static_cast<size_t>(b.index)});
  }
  if (need.empty()) return u32(out);

  if (max_force < 0) max_force = 0;
  if (need.size() > static_cast<size_t>(max_force)) {
    std::stable_sort(need.begin(), need.end(),
                     [](const Flag& x, const Flag& y) { return x.sim > y.sim; });
    need.resize(static_cast<size_t>(max_force));
  }

  std::vector<u32> result(blocks.begin(), blocks.end());
  // Rewrites run in output order.
  std::sort(need.begin(), need.end(), [](const Flag& x, const Flag& y) { return x.pos < y.pos; });
  for (const Flag& f : need) {
    // The forced rewrite starts from the source block this block copies, so a block that
    // stands at another block's position is not replaced by a rewrite of the wrong source.
    u32 p = _rewrite_single_para(src[f.source], level, true);
    if (!p.empty()) result[f.pos] = std::move(p);
  }
  return join(result, U"\n\n");
}

}  // namespace zerafin::pipeline
