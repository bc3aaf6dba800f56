// Window counting shared by the key terms and the global terms.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/text.h"

namespace zerafin::cleanup {

// Window sizes, visited in this order (the order does not change any result).
inline constexpr int WINDOW_SIZES[] = {3, 4, 2};

// Distinct texts in the order they were first added.
class TermSet {
 public:
  void add(u32v t) {
    if (seen_.emplace(t).second) list_.emplace_back(t);
  }
  std::vector<u32> take() { return std::move(list_); }

 private:
  std::unordered_set<u32> seen_;
  std::vector<u32> list_;
};

// run[i]: how many characters from i on are ideographs (U+4E00..U+9FFF) that are no stop
// character; run[len] is 0.
std::vector<long> term_runs(u32v t);

// Adds the texts of the names of `text` (those certain to be names, two to four characters)
// to `names`.
void add_name_texts(u32v text, std::unordered_set<u32>& names);

// Counts every window of size n made of term characters (`run` from term_runs), overlaps
// included; `order` gets the windows in the order of their first occurrence. Both outputs
// are cleared first; the views point into `t`.
void count_windows(u32v t, const std::vector<long>& run, long n,
                   std::unordered_map<u32v, int>& counts, std::vector<u32v>& order);

}  // namespace zerafin::cleanup
