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

}  // namespace zerafin::checks::guard_detail

namespace zerafin::checks::guard_detail {

// The name verdict of `text` against its source paragraph `orig`: "names" when a name of the
// source (a person, place, organisation or quoted name) became another name, or is no longer
// named in any form (whole, without its kind word, abbreviated); "" otherwise. Works on one
// paragraph pair alone.
std::string name_fault(u32v orig, u32v text);

// `text` with each name that became another name written back over the wrong one, when that
// leaves no name fault; `text` unchanged when no such exact repair exists (a name is gone, or
// one came from nowhere).
u32 repair_names(u32v orig, u32v text);

}  // namespace zerafin::checks::guard_detail
