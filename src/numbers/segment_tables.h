// Tables shared by the number segments and the segment locks.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::numbers {

// Unit words that may stand right after a number; the first one the text continues with wins.
extern const std::vector<u32v> UNIT_SET;

}  // namespace zerafin::numbers
