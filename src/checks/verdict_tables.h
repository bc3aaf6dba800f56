// Constant tables of the badness, retry and copy checks (defined in verdict_tables.cpp).
#pragma once

#include <array>

#include "common/text.h"

namespace zerafin::checks {

// Words the model invents inside rewrites, appended to HALLUC_PREFIXES to form
// HALLUC_WORDS: a scenic spot, a fantasy title, a noble title with a surname, a film and
// toy franchise, an idiom.
extern const std::array<u32v, 5> HALLUC_EXTRA_WORDS;

// Characters whose doubling is ordinary Chinese (渐渐, 好好 ...); the garble test lets them pass.
extern const u32v _ok_dup;

// End marks of a finished sentence: 。！？… " ”.
extern const u32v END_MARKS;

}  // namespace zerafin::checks
