// Direction words of the fact guard (defined in direction_tables.cpp).
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::guard {

// A word that gives a number its direction. Words of one `kind` compare with each other;
// `up` is the direction (growth, above, surplus, profit, inflow, appreciation, earlier)
// and its opposite is the same kind with `up` false. Synonyms share kind and direction
// (增长, 增加, 提高, 涨了 ...), so a rewrite may change the word but not the direction.
struct DirectionWord {
  u32v word;
  int kind = 0;
  bool up = true;
  bool comparative = false;  // 超过, 低于, 以上: a negation before it turns it round
  bool after = false;        // stands after its number (9级以上, 2160亿元逆差)
  bool adjacent = false;     // one character (涨, 低, 多): only right before its number
};

// Kinds of direction word.
// kAmount: a change (增长, 下降, 多了); kBound: a comparison with a bound (超过, 不到, 以上).
enum DirectionKind : int { kAmount = 0, kBound, kValue, kBalance, kProfit, kFlow, kTiming };

extern const std::vector<DirectionWord> DIRECTION_WORDS;

// Words that hold a direction character without giving a direction (最高气温, 降水, 升级).
extern const std::vector<u32v> DIRECTION_BLOCKERS;

// Negations that turn a comparative round (不得超过 = at most).
extern const std::vector<u32v> DIRECTION_NEGATIONS;

// Characters that may stand between a one-character direction word and its number (涨了约).
extern const u32v DIRECTION_FILLERS;

// Verbs of motion after a compass point that say where a thing moves (南下, 北上, 东移, 北返).
extern const u32v COMPASS_MOTIONS;

// Movements into and out of a place (进城 and 出城, 入境 and 出境, 进口 and 出口): the
// characters that go in, the one that goes out, and the places they go into or out of.
extern const u32v INWARD_CHARS;
extern const u32v OUTWARD_CHARS;
extern const u32v PASSAGE_PLACES;

// Comparisons that set a number against another thing (比城镇居民高1.3个百分点, 低于农村居民增速
// 1.3个百分点): the adjective after 比 and the verbs before their object, each with its way.
struct ComparisonWord {
  u32v word;
  bool up;
};
extern const std::vector<ComparisonWord> COMPARED_ADJECTIVES;
extern const std::vector<ComparisonWord> COMPARING_VERBS;

}  // namespace zerafin::guard
