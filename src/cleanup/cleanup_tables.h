// Constant tables of the text cleanup: phrase lists, the punctuation map and word lists.
// Built once at start-up, read-only afterwards, so any thread may read them.
#pragma once

#include <array>
#include <utility>

#include "common/text.h"

namespace zerafin::cleanup {

// A (replaced text, replacement) pair of an ordered phrase table. Tables are applied
// pair by pair in order, each pair replacing every occurrence in one left-to-right pass.
using Pair = std::pair<u32v, u32v>;

// Stock phrases of machine-written Chinese and their plainer forms (50 pairs).
extern const std::array<Pair, 50> hard_replacements;

// Pattern replacements that follow the stock phrases: (Python pattern, Python template).
extern const std::array<Pair, 8> hard_patterns;

// Quotation marks deleted by the punctuation pass (33 code points).
extern const u32v QUOTE_CHARS;

// ASCII mark -> Chinese form, applied in this order; an empty form deletes the mark.
extern const std::array<Pair, 14> punctuation_map;

// Known misspellings of the model (17 pairs).
extern const std::array<Pair, 17> CORRECT_MAP;

// Synonym pairs of the model-free rewrite (66 pairs).
extern const std::array<Pair, 66> LIGHT_SYN_REP;

// Openings that already read as a leader; such a text gets no "说白了，" in front.
extern const std::array<u32v, 14> LIGHT_LEADER_WORDS;

// Where a pair of CORRECT_MAP or LIGHT_SYN_REP reads right: `pattern` is its replaced text
// with look-arounds (empty: plain, anywhere), and `source_form` set means the pair fires only
// when the source paragraph has its replacement (a repair moves toward the source's facts).
struct PairGuard {
  u32v pattern;
  bool source_form = false;
};
extern const std::array<PairGuard, 17> CORRECT_MAP_GUARDS;
extern const std::array<PairGuard, 66> LIGHT_SYN_GUARDS;

// Applies CORRECT_MAP or LIGHT_SYN_REP (`table`, with its guards) to `t` in place, one
// pass per pair in order. A pair whose replaced text the source `orig` has is content there
// and never fires.
void apply_guarded_pairs(u32& t, const Pair* table, size_t n, u32v orig);
template <size_t N>
void apply_guarded_pairs(u32& t, const std::array<Pair, N>& table, u32v orig) {
  apply_guarded_pairs(t, table.data(), N, orig);
}

// Applies an ordered phrase table to `t` in place: each pair replaces every occurrence in
// one left-to-right pass and sees what earlier pairs inserted. A pair that does not occur
// costs one search and no copy.
template <size_t N>
void apply_pairs(u32& t, const std::array<Pair, N>& table) {
  for (const auto& [from, to] : table)
    if (t.find(from) != u32::npos) t = replace(t, from, to);
}

}  // namespace zerafin::cleanup
