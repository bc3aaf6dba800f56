// Key terms: short ideograph runs that repeat in a text, the system's stand-in for names, and
// the window counting they share with the article's global terms.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/text.h"

namespace zerafin {

// Function characters that keep a window from being a term (34 characters).
extern const u32v STOP_CHARS;

// Runs of 3, 4 and 2 ideographs (U+4E00..U+9FFF) without a STOP_CHARS character that occur
// at least `min_count` times in `orig`, overlaps counted, and nowhere in `new_text`, and that
// are whole names of `orig` (common/words.h): never a run across two words (市新能, 车产) or a
// common word (取得, 以上). Distinct, in no defined order; "" gives an empty list.
std::vector<u32> extract_key_terms(u32v orig, u32v new_text, int min_count = 2);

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
void count_windows(u32v t, const std::vector<long>& run, long n, std::unordered_map<u32v, int>& counts,
                   std::vector<u32v>& order);

}  // namespace zerafin
