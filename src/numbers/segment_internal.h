// Pieces shared inside the number protection (not part of the interface).
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "common/regex.h"
#include "common/text.h"
#include "numbers/numbers.h"
#include "numbers/reader.h"

namespace zerafin::numbers {

// The character at code-point offset i, or U'\0' outside the text.
inline char32_t char_at(u32v s, long i) {
  return i >= 0 && static_cast<size_t>(i) < s.size() ? s[static_cast<size_t>(i)] : U'\0';
}

// The number pattern \d+(?:\.\d+)?, built once on first use.
const Regex& number_re();

// An Arabic number as the locks' patterns find it: digits, thousands commas allowed (3,000),
// an optional decimal part. As pattern text, without groups.
extern const u32v ARABIC_NUMBER;
// The pattern text "(" + inner + ")" + rest.
u32 group_then(u32v inner, u32v rest);

// Unit words that may stand right after a number; the first one the text continues with wins.
extern const std::vector<u32v> UNIT_SET;
// Classes of unit words (money, weight, length, time, age): a unit is only ever replaced by
// another of a class it shares.
extern const std::vector<std::vector<u32v>> UNIT_CLASSES;
bool same_unit_class(u32v a, u32v b);

// Every "．" and "·" that stands between two digits written as "."; elsewhere (列夫·托尔斯泰,
// a sentence-final "．") they stay.
u32 normalise_points(u32v s);

// Pairs the numbers of a source (size no) with those of a rewrite (size nn), values before
// positions: first a source and a rewrite number of the same value and the same unit, then of
// the same value, each taking the first free partner in text order. The numbers left over are
// paired by position, from the end, within each group (all numbers are one group when no
// groups are given) until the shorter list runs out, or, with `equal_leftovers`, only in a
// group where both sides have as many left over. The pairs come back ordered from the last
// rewrite number to the first, so edits behind each rewrite number keep the positions of the
// pairs still to come valid.
struct Pair {
  size_t o, n;
};
struct Pairing {
  std::vector<size_t> group_o, group_n;
  bool equal_leftovers = false;
  // When given (one per number on each side), the values and units behind same_value and
  // same_unit: partners are then looked up among the source numbers of a value within
  // `tolerance` (relative to the source's value) instead of among all of them.
  std::vector<std::optional<double>> value_o, value_n;
  std::vector<u32> unit_o, unit_n;
  double tolerance = 0;
};
std::vector<Pair> pair_numbers(size_t no, size_t nn, const std::function<bool(size_t, size_t)>& same_value,
                               const std::function<bool(size_t, size_t)>& same_unit, const Pairing& how = {});
// The same for two segment lists, with the segment values and the character after each
// segment as its unit; before the value pairs, a rewrite segment written exactly as a free
// source segment with the same unit pairs with it.
std::vector<Pair> pair_segments(u32v orig, const std::vector<NumSeg>& om, u32v text, const std::vector<NumSeg>& nm,
                                const Pairing& how = {});
// Groups by sentence piece: when both texts cut into as many pieces, each number's group is
// the index of the piece it starts in; otherwise no groups. Leftovers need equal counts.
Pairing piece_groups(u32v orig, const std::vector<long>& orig_starts, u32v text, const std::vector<long>& text_starts);

}  // namespace zerafin::numbers
