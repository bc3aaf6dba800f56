// Characters that never belong in a text: the replacement character and the C0 control
// codes other than tab, line feed and carriage return.
#pragma once

#include <array>

#include "common/regex.h"

namespace zerafin::cleanup {

// U+FFFD, then 0 to 8, 11, 12 and 14 to 31: thirty code points in this order.
extern const std::array<char32_t, 30> BAD_CHAR_CODES;

// Matches exactly one character of BAD_CHAR_CODES. Built once, read-only, safe from any
// thread; never fails on a string.
extern const Regex BAD_CHAR_RE;

}  // namespace zerafin::cleanup
