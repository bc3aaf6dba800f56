// Texts of distinct ideographs for the checks' tests.
#pragma once

#include <cstddef>

#include "common/text.h"

namespace zerafin::checks::testing {

// n distinct ideographs starting at `base`: no repeats, no shared windows between runs.
inline u32 run(char32_t base, size_t n) {
  u32 s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char32_t>(base + i);
  return s;
}

}  // namespace zerafin::checks::testing
