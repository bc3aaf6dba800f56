// Pieces of the fact guard shared between its files; not part of the checks interface.
#pragma once

#include <string>

#include "checks/fact_guard.h"

namespace zerafin::checks::guard_detail {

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

}  // namespace zerafin::checks::guard_detail
