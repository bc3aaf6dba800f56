// Pieces of the fact guard shared between its files; not part of the checks interface.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "guard/fact_guard.h"

namespace zerafin::guard::detail {

// The number verdict of `text` against its source paragraph `orig`: "numbers" (a source
// quantity lost), "units" (a source number kept with another scale or unit, or a unit after
// 每 lost), "invented" (a number of a value the source lacks), "glued" or "".
std::string number_fault(u32v orig, u32v text);

// `text` with the source's facts put back where a lock can do so exactly: the scale and unit
// words of a number kept as written (lock_quantities), then numbers lost before their unit
// (restore_numbers). The caller judges the result again.
u32 repair_numbers(u32v orig, u32v text);

// Traditional characters of `text` written in Simplified form, except those the source uses.
u32 simplify_new_characters(u32v source, u32v text);

// Latin phrases of `text` that the source lacks removed; every Latin word the source has stays.
u32 drop_new_latin(u32v source, u32v text);

// The direction verdict of `text` against its source paragraph `orig`: "direction" when a
// number of the source comes back with the opposite direction (增长 -> 下降, 超过 -> 不到,
// 顺差 -> 逆差, 零下17℃ -> 17℃) or a movement with another compass direction, else "".
std::string direction_fault(u32v orig, u32v text);

// How the result's paragraphs cover the source's paragraphs.
struct ParagraphPairing {
  // Per source paragraph, the result paragraphs that stand for it, in result order: none (lost),
  // one, or several (the model split it). Source paragraphs that the model merged into one
  // result paragraph each list that paragraph.
  std::vector<std::vector<size_t>> outs;
  // Per source paragraph, the first source paragraph of the run merged with it (itself when
  // it is not merged).
  std::vector<size_t> run;
};

// Pairs source and result paragraphs by their shared character pairs. Equal counts in a
// plausible order pair by position; otherwise each paragraph is matched within a band around
// its position (swapped, lost, added, split and merged paragraphs), then the leftovers with
// each other, so the cost stays near-linear in the article's length.
ParagraphPairing pair_paragraphs(const std::vector<u32>& src, const std::vector<u32>& out);

// The share of neighbouring character pairs (letters, digits, ideographs) two texts have in
// common, 0 to 1: how the pairing tells a paragraph's rewrite from its neighbours'.
double shared_pairs(u32v a, u32v b);

}  // namespace zerafin::guard::detail

namespace zerafin::guard::detail {

// The name verdict of `text` against its source paragraph `orig`: "names" when a name of the
// source (a person, place, organisation or quoted name) became another name, or is no longer
// named in any form (whole, without its kind word, abbreviated); "" otherwise. Works on one
// paragraph pair alone.
std::string name_fault(u32v orig, u32v text);

// Usual short names of public bodies, universities and events: (a name or the part of one
// that is shortened, its short name).
extern const std::vector<std::pair<u32v, u32v>> NAME_ALIASES;
// Kind words that name the same kind of thing (部 委 局 for public bodies, 路 街 for roads).
extern const std::vector<std::vector<u32v>> KIND_CLASSES;

// `text` with each name that became another name written back over the wrong one, when that
// leaves no name fault; `text` unchanged when no such exact repair exists (a name is gone, or
// one came from nowhere).
u32 repair_names(u32v orig, u32v text);

}  // namespace zerafin::guard::detail
