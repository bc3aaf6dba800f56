// Gestalt pattern matching: a faithful port of the reference SequenceMatcher(None, a, b)
// over code points, automatic junk rule on the second string (switchable off).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"

namespace zerafin {

struct MatchingBlock {
  long a, b, size;
  bool operator==(const MatchingBlock&) const = default;
};

enum class OpTag { Equal, Replace, Delete, Insert };
const char* op_tag_name(OpTag t);  // "equal", "replace", "delete", "insert"

struct Opcode {
  OpTag tag;
  long i1, i2, j1, j2;
  bool operator==(const Opcode&) const = default;
};

class SequenceMatcher {
 public:
  // The matcher keeps its own copies of a and b.
  SequenceMatcher(u32v a, u32v b, bool autojunk = true);
  // Longest matching block in a[alo:ahi], b[blo:bhi], ties to the earliest in a, then in b.
  MatchingBlock find_longest_match(long alo, long ahi, long blo, long bhi) const;
  // Matching blocks, adjacent ones merged, closed by the sentinel (len(a), len(b), 0).
  const std::vector<MatchingBlock>& get_matching_blocks();
  const std::vector<Opcode>& get_opcodes();
  // 2*M/T; 1.0 for two empty strings.
  double ratio();
  double quick_ratio() const;
  double real_quick_ratio() const;

 private:
  // Index of b (dense character ids, positions per character), shared read-only by copies.
  struct Impl;
  u32 a_, b_;
  bool autojunk_;
  std::shared_ptr<const Impl> impl_;
  std::vector<MatchingBlock> blocks_;
  std::vector<Opcode> opcodes_;
  bool have_blocks_ = false, have_opcodes_ = false;
};

// SequenceMatcher(None, a, b).ratio(). The ratio is not symmetric: the junk rule looks at b.
double similarity_ratio(u32v a, u32v b, bool autojunk = true);
std::vector<Opcode> opcodes(u32v a, u32v b, bool autojunk = true);
std::vector<MatchingBlock> matching_blocks(u32v a, u32v b, bool autojunk = true);

}  // namespace zerafin
