// Gestalt pattern matching over code points.
//
// The algorithm is the reference one step for step: an index of b (positions per
// character, the popular characters of a long b left out), the longest-block search by a
// walk over the rows of a that keeps, for each position j of b, the length of the run of
// equal characters ending at (i, j), the extension of that block over equal characters on
// both sides, and the recursion left and right of it. Only the data structures differ:
// characters of b get dense ids through a small open-addressing table, the index is one
// flat array sliced per id, and the run lengths live in one array of cells stamped with the
// row that wrote them, so a row costs only the positions of its character.
#include "common/similarity.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace zerafin {

const char* op_tag_name(OpTag t) {
  switch (t) {
    case OpTag::Equal: return "equal";
    case OpTag::Replace: return "replace";
    case OpTag::Delete: return "delete";
    case OpTag::Insert: return "insert";
  }
  return "equal";
}

namespace {

// Index of the second string and the ids of the first string's characters in it.
struct Index {
  std::vector<char32_t> keys;  // open-addressing table: character -> id
  std::vector<int32_t> vals;   // -1 for a free slot
  uint32_t shift = 28;
  std::vector<int32_t> count;  // occurrences in b per id, popular ones included
  std::vector<uint32_t> off;   // positions of id: pos[off[id] .. off[id+1]), empty when popular
  std::vector<uint32_t> pos;
  std::vector<int32_t> a_ids;    // id of a[i], -1 when b lacks the character
  std::vector<int32_t> b_ids;    // id of b[j] (build only)
  std::vector<uint32_t> cursor;  // build only

  uint32_t slot(char32_t c) const { return static_cast<uint32_t>(c * 2654435761u) >> shift; }

  int32_t find(char32_t c) const {
    const uint32_t mask = static_cast<uint32_t>(vals.size()) - 1;
    for (uint32_t h = slot(c);; h = (h + 1) & mask) {
      if (vals[h] < 0) return -1;
      if (keys[h] == c) return vals[h];
    }
  }

  void build(u32v a, u32v b, bool autojunk) {
    const size_t n = b.size();
    uint32_t bits = 4;
    while ((size_t{1} << bits) < 2 * n) ++bits;
    shift = 32 - bits;
    const size_t cap = size_t{1} << bits;
    const uint32_t mask = static_cast<uint32_t>(cap) - 1;
    keys.assign(cap, 0);
    vals.assign(cap, -1);
    count.clear();
    b_ids.resize(n);
    for (size_t j = 0; j < n; ++j) {
      const char32_t c = b[j];
      uint32_t h = slot(c);
      while (vals[h] >= 0 && keys[h] != c) h = (h + 1) & mask;
      if (vals[h] < 0) {
        keys[h] = c;
        vals[h] = static_cast<int32_t>(count.size());
        count.push_back(0);
      }
      b_ids[j] = vals[h];
      ++count[vals[h]];
    }
    // The automatic junk rule: in a b of 200 or more, a character occurring more than
    // n / 100 + 1 times is popular and stays out of the index.
    const size_t ids = count.size();
    const bool junk_rule = autojunk && n >= 200;
    const int32_t ntest = static_cast<int32_t>(n / 100 + 1);
    off.resize(ids + 1);
    off[0] = 0;
    for (size_t id = 0; id < ids; ++id) off[id + 1] = off[id] + ((junk_rule && count[id] > ntest) ? 0 : count[id]);
    pos.resize(off[ids]);
    cursor.assign(off.begin(), off.end() - 1);
    for (size_t j = 0; j < n; ++j) {
      const int32_t id = b_ids[j];
      if (off[id + 1] != off[id]) pos[cursor[id]++] = static_cast<uint32_t>(j);
    }
    a_ids.resize(a.size());
    for (size_t i = 0; i < a.size(); ++i) a_ids[i] = find(a[i]);
  }
};

// Run lengths of the longest-block search: cells[j + 1] holds the length of the run ending
// at b[j] in the row stamped `stamp`.
struct Cell {
  uint32_t stamp, len;
};

struct Range {
  long alo, ahi, blo, bhi;
};

struct Scratch {
  std::vector<Cell> cells;
  uint32_t gen = 0;
  std::vector<Range> stack;  // ranges still to search
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

MatchingBlock longest(const Index& x, u32v a, u32v b, long alo, long ahi, long blo, long bhi, Scratch& s) {
  const size_t n = b.size();
  if (s.cells.size() < n + 1) s.cells.resize(n + 1, Cell{0, 0});
  const uint64_t rows = static_cast<uint64_t>(ahi > alo ? ahi - alo : 0);
  if (static_cast<uint64_t>(s.gen) + rows + 2 >= UINT32_MAX) {
    std::fill(s.cells.begin(), s.cells.end(), Cell{0, 0});
    s.gen = 0;
  }
  ++s.gen;  // a stamp no cell carries: the first row sees no previous row
  Cell* cells = s.cells.data();
  const uint32_t* pos = x.pos.data();
  long besti = alo, bestj = blo, bestsize = 0;
  for (long i = alo; i < ahi; ++i) {
    const uint32_t stamp = ++s.gen;
    const int32_t id = x.a_ids[i];
    if (id < 0) continue;
    const uint32_t* p0 = pos + x.off[id];
    const uint32_t* p1 = pos + x.off[id + 1];
    if (p0 == p1) continue;
    const uint32_t* lo = blo > 0 ? std::lower_bound(p0, p1, static_cast<uint32_t>(blo)) : p0;
    const uint32_t* hi = static_cast<size_t>(bhi) < n ? std::lower_bound(lo, p1, static_cast<uint32_t>(bhi)) : p1;
    // Walk the row from the right so that cells[j] still holds the previous row's run at
    // b[j - 1]; among equal runs of a row the leftmost wins, as in a left-to-right walk.
    const uint32_t prev = stamp - 1;
    uint32_t rowk = 0, rowj = 0;
    for (const uint32_t* q = hi; q != lo;) {
      const uint32_t j = *--q;
      const Cell& left = cells[j];
      const uint32_t k = (left.stamp == prev ? left.len : 0) + 1;
      cells[j + 1] = Cell{stamp, k};
      if (k >= rowk) {
        rowk = k;
        rowj = j;
      }
    }
    if (static_cast<long>(rowk) > bestsize) {
      bestsize = rowk;
      besti = i - bestsize + 1;
      bestj = static_cast<long>(rowj) - bestsize + 1;
    }
  }
  // Extend over equal characters on both sides, popular ones included (no character is
  // junk, so the reference's second pair of loops never moves).
  while (besti > alo && bestj > blo && a[besti - 1] == b[bestj - 1]) {
    --besti;
    --bestj;
    ++bestsize;
  }
  while (besti + bestsize < ahi && bestj + bestsize < bhi && a[besti + bestsize] == b[bestj + bestsize]) ++bestsize;
  return MatchingBlock{besti, bestj, bestsize};
}

// The blocks found by the recursion, unsorted and unmerged; returns the matched total.
long raw_blocks(const Index& x, u32v a, u32v b, Scratch& s, std::vector<MatchingBlock>* out) {
  long total = 0;
  auto& stack = s.stack;
  stack.clear();
  const long la = static_cast<long>(a.size()), lb = static_cast<long>(b.size());
  stack.push_back(Range{0, la, 0, lb});
  while (!stack.empty()) {
    const Range r = stack.back();
    stack.pop_back();
    const MatchingBlock m = longest(x, a, b, r.alo, r.ahi, r.blo, r.bhi, s);
    if (m.size == 0) continue;
    total += m.size;
    if (out) out->push_back(m);
    if (r.alo < m.a && r.blo < m.b) stack.push_back(Range{r.alo, m.a, r.blo, m.b});
    if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) stack.push_back(Range{m.a + m.size, r.ahi, m.b + m.size, r.bhi});
  }
  return total;
}

void sort_and_merge(std::vector<MatchingBlock>& blocks, long la, long lb) {
  std::sort(blocks.begin(), blocks.end(), [](const MatchingBlock& l, const MatchingBlock& r) {
    if (l.a != r.a) return l.a < r.a;
    if (l.b != r.b) return l.b < r.b;
    return l.size < r.size;
  });
  size_t w = 0;
  long i1 = 0, j1 = 0, k1 = 0;
  for (const MatchingBlock& m : blocks) {
    if (i1 + k1 == m.a && j1 + k1 == m.b) {
      k1 += m.size;
    } else {
      if (k1) blocks[w++] = MatchingBlock{i1, j1, k1};
      i1 = m.a;
      j1 = m.b;
      k1 = m.size;
    }
  }
  if (k1) blocks[w++] = MatchingBlock{i1, j1, k1};
  blocks.resize(w);
  blocks.push_back(MatchingBlock{la, lb, 0});
}

std::vector<Opcode> opcodes_of(const std::vector<MatchingBlock>& blocks) {
  std::vector<Opcode> answer;
  answer.reserve(blocks.size() * 2);
  long i = 0, j = 0;
  for (const MatchingBlock& m : blocks) {
    if (i < m.a && j < m.b)
      answer.push_back(Opcode{OpTag::Replace, i, m.a, j, m.b});
    else if (i < m.a)
      answer.push_back(Opcode{OpTag::Delete, i, m.a, j, m.b});
    else if (j < m.b)
      answer.push_back(Opcode{OpTag::Insert, i, m.a, j, m.b});
    i = m.a + m.size;
    j = m.b + m.size;
    if (m.size) answer.push_back(Opcode{OpTag::Equal, m.a, i, m.b, j});
  }
  return answer;
}

double calculate_ratio(long matches, long length) {
  if (length) return 2.0 * static_cast<double>(matches) / static_cast<double>(length);
  return 1.0;
}

Index& shared_index() {
  thread_local Index x;
  return x;
}

}  // namespace

struct SequenceMatcher::Impl {
  Index index;
};

SequenceMatcher::SequenceMatcher(u32v a, u32v b, bool autojunk) : a_(a), b_(b), autojunk_(autojunk) {
  auto impl = std::make_shared<Impl>();
  impl->index.build(a_, b_, autojunk_);
  impl->index.b_ids.clear();
  impl->index.b_ids.shrink_to_fit();
  impl->index.cursor.clear();
  impl->index.cursor.shrink_to_fit();
  impl_ = std::move(impl);
}

MatchingBlock SequenceMatcher::find_longest_match(long alo, long ahi, long blo, long bhi) const {
  const long la = static_cast<long>(a_.size()), lb = static_cast<long>(b_.size());
  alo = std::clamp(alo, 0L, la);
  ahi = std::clamp(ahi, alo, la);
  blo = std::clamp(blo, 0L, lb);
  bhi = std::clamp(bhi, blo, lb);
  return longest(impl_->index, a_, b_, alo, ahi, blo, bhi, scratch());
}

const std::vector<MatchingBlock>& SequenceMatcher::get_matching_blocks() {
  if (!have_blocks_) {
    blocks_.clear();
    raw_blocks(impl_->index, a_, b_, scratch(), &blocks_);
    sort_and_merge(blocks_, static_cast<long>(a_.size()), static_cast<long>(b_.size()));
    have_blocks_ = true;
  }
  return blocks_;
}

const std::vector<Opcode>& SequenceMatcher::get_opcodes() {
  if (!have_opcodes_) {
    opcodes_ = opcodes_of(get_matching_blocks());
    have_opcodes_ = true;
  }
  return opcodes_;
}

double SequenceMatcher::ratio() {
  long matches = 0;
  for (const MatchingBlock& m : get_matching_blocks()) matches += m.size;
  return calculate_ratio(matches, static_cast<long>(a_.size() + b_.size()));
}

double SequenceMatcher::quick_ratio() const {
  const Index& x = impl_->index;
  std::vector<int32_t> avail(x.count);
  long matches = 0;
  for (int32_t id : x.a_ids) {
    if (id >= 0 && avail[id] > 0) {
      --avail[id];
      ++matches;
    }
  }
  return calculate_ratio(matches, static_cast<long>(a_.size() + b_.size()));
}

double SequenceMatcher::real_quick_ratio() const {
  const long la = static_cast<long>(a_.size()), lb = static_cast<long>(b_.size());
  return calculate_ratio(std::min(la, lb), la + lb);
}

double similarity_ratio(u32v a, u32v b, bool autojunk) {
  Index& x = shared_index();
  x.build(a, b, autojunk);
  const long matches = raw_blocks(x, a, b, scratch(), nullptr);
  return calculate_ratio(matches, static_cast<long>(a.size() + b.size()));
}

std::vector<MatchingBlock> matching_blocks(u32v a, u32v b, bool autojunk) {
  Index& x = shared_index();
  x.build(a, b, autojunk);
  std::vector<MatchingBlock> blocks;
  raw_blocks(x, a, b, scratch(), &blocks);
  sort_and_merge(blocks, static_cast<long>(a.size()), static_cast<long>(b.size()));
  return blocks;
}

std::vector<Opcode> opcodes(u32v a, u32v b, bool autojunk) { return opcodes_of(matching_blocks(a, b, autojunk)); }

}  // namespace zerafin
