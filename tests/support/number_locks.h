// The number locks, each with its name, in the order the output cleanup runs them (the
// quantity lock last): the tables the number tests run over their corpora.
#pragma once

#include <utility>
#include <vector>

#include "numbers/numbers.h"

namespace zerafin::testing {

// A repair of a rewrite against its source: source first, rewrite second.
using Lock = u32 (*)(u32v, u32v);

inline const std::vector<std::pair<const char*, Lock>>& number_locks() {
  namespace nb = zerafin::numbers;
  static const std::vector<std::pair<const char*, Lock>> all = {
      {"restore_numbers", nb::restore_numbers},
      {"lock_adhesion", nb::lock_adhesion},
      {"lock_numbers", nb::lock_numbers},
      {"lock_units", nb::lock_units},
      {"lock_hist_unit", nb::lock_hist_unit},
      {"lock_vague", nb::lock_vague},
      {"lock_yuan", nb::lock_yuan},
      {"lock_currency", nb::lock_currency},
      {"lock_percent", nb::lock_percent},
      {"lock_tail", nb::lock_tail},
      {"lock_magnitude", nb::lock_magnitude},
      {"lock_quantifier", nb::lock_quantifier},
      {"lock_halluc_retain", nb::lock_halluc_retain},
      {"lock_quantities", nb::lock_quantities},
  };
  return all;
}

}  // namespace zerafin::testing
