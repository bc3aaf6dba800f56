// Constant tables of the number protection (defined in numbers_tables.cpp).
#pragma once

#include <utility>
#include <vector>

#include "common/text.h"

namespace zerafin::numbers {

// Units tried after a lost number, in order ("个百分点" before "个").
extern const std::vector<u32v> GUARD_UNITS;
// Vague quantity words a lost number may replace, in order.
extern const std::vector<u32v> GUARD_FUZZY;
// Units after which a number stays in digits.
extern const std::vector<u32v> CN_SKIP_UNITS;
// Percent signs after which a number stays in digits.
extern const std::vector<u32v> CN_PERCENT_UNITS;

}  // namespace zerafin::numbers
