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
// `off` keeps a pair out of use: no context makes its replacement read right (来自 -> 来源于
// turns 来自广州的游客 into nonsense). `whole_next_word` lets the pair fire only where the
// word after the replaced text has two characters or more (越来越重要 -> 日渐重要, never
// 越来越多 -> 日渐多).
struct PairGuard {
  u32v pattern;
  bool source_form = false;
  bool off = false;
  bool whole_next_word = false;
};
extern const std::array<PairGuard, 17> CORRECT_MAP_GUARDS;
extern const std::array<PairGuard, 66> LIGHT_SYN_GUARDS;

// Where the model-free rewrite may turn a comma into a full stop: the words that open a new
// sentence after a comma (但是, 此外, 其中 ...), the words that leave a clause waiting for its
// continuation (虽然, 如果, 随着 ...), and the endings after which a clause is not complete
// (称, 显示, 期间, 以来 ...).
extern const std::array<u32v, 33> LIGHT_SENTENCE_OPENERS;
extern const std::array<u32v, 24> LIGHT_PENDING_WORDS;
extern const std::array<u32v, 35> LIGHT_OPEN_ENDINGS;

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
