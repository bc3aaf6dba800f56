// Constant tables of the cleanup-chain number locks (defined in locks_tables.cpp).
#pragma once

#include <utility>
#include <vector>

#include "common/text.h"

namespace zerafin::numbers {

// Characters before 元 that make a foreign currency word (美元, 港元, 日元): never cut.
extern const u32v FOREIGN_YUAN_PREFIXES;
// Approximation tails that may stand between a number and its 元 (5万多元).
extern const u32v TAILS_BEFORE_YUAN;
// Characters after 元 that make it part of a word (元素, 元旦), not a currency.
extern const u32v YUAN_WORD_AFTER;

// Vague magnitude words (数亿, 几十万, 好几百, 上千万), as pattern text.
extern const u32v MAG_RE;

// A vague-range word of two Chinese numerals (三四, 四到六, 二十), as pattern text.
extern const u32v VAGUE_RE;
// Characters that may follow a vague-range word as (part of) its unit.
extern const u32v VAGUE_UNIT;
// An official rank (从一品, 正三品), as pattern text.
extern const u32v RANK_RE;
// Chinese numerals of the number zone a vague-range or rank repair reaches over.
extern const u32v ZONE_NUMERALS;
// Range words inside the number zone of a vague range.
extern const u32v ZONE_RANGE_WORDS;
// Rank prefixes inside the zone of a rank.
extern const u32v ZONE_RANK_PREFIXES;

// A number followed by an approximation tail, as pattern text.
extern const u32v TAIL_RE;
// The approximation tails, in the order they are tried.
extern const std::vector<u32v> TAILS;
// Words before a number that say it was exceeded (超过14万户): a rewrite's tail after that
// number (14万多户) says the same.
extern const std::vector<u32v> EXCEEDED_WORDS;

// Measure-word characters that may follow a number.
extern const u32v QUANT_CHARS;
// Historical units and the nouns each allows, in the order the units are tried.
extern const std::vector<std::pair<u32v, std::vector<u32v>>> HIST_UNITS;
// Characters that end the noun after a historical unit.
extern const u32v NOUN_STOP_NUMERALS;
extern const u32v NOUN_STOP_PUNCT;
// Function-word characters: they end a noun that is not empty.
extern const u32v NOUN_STOP_FUNCTION;
// Units a rewrite confuses with each other: (source unit, rewrite unit).
extern const std::vector<std::pair<u32v, u32v>> HIST_UNIT_SWAPS;

}  // namespace zerafin::numbers
