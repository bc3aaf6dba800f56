// Tables private to the output character cleanup.
#pragma once

#include "common/text.h"

namespace zerafin::cleanup {

// Non-alphanumeric characters of the keep set (their ideographs are in the range anyway).
extern const u32v KEEP_PUNCT;
// Unit, sign and currency characters of numbers that a cleaned generation keeps as well.
extern const u32v KEEP_NUMBER_SIGNS;

}  // namespace zerafin::cleanup
