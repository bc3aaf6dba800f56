// Pieces of the fact guard shared between its files; not part of the checks interface.
#pragma once

#include <string>

#include "checks/fact_guard.h"

namespace zerafin::checks::guard_detail {

// The number verdict of `text` against its source paragraph `orig`: "numbers" (a source
// number lost), "invented" (a digit run the source lacks), "glued" or "".
std::string number_fault(u32v orig, u32v text);

// Traditional characters of `text` written in Simplified form, except those the source uses.
u32 simplify_new_characters(u32v source, u32v text);

// Latin phrases of `text` that the source lacks removed; every Latin word the source has stays.
u32 drop_new_latin(u32v source, u32v text);

// The direction verdict of `text` against its source paragraph `orig`: "direction" when a
// number of the source comes back with the opposite direction (增长 -> 下降, 超过 -> 不到,
// 顺差 -> 逆差, 零下17℃ -> 17℃) or a movement with another compass direction, else "".
std::string direction_fault(u32v orig, u32v text);

}  // namespace zerafin::checks::guard_detail
