// Word spans over the dictionary cut of words.h.
#include "common/word_break.h"

#include <algorithm>

#include "common/words.h"

namespace zerafin {

std::vector<size_t> word_boundaries(u32v text) { return word_bounds(text); }

std::vector<WordSpan> word_spans(u32v text) {
  std::vector<WordSpan> out;
  for (const Word& w : cut_words(text)) out.push_back({w.begin, w.end});
  return out;
}

size_t word_at(const std::vector<WordSpan>& spans, size_t pos) {
  // Needs ascending ends; takes the first end above `pos`, so with {0,2} and {2,5} position 2
  // gives 1.
  auto it = std::upper_bound(spans.begin(), spans.end(), pos, [](size_t p, const WordSpan& w) { return p < w.end; });
  // A `pos` at or past the last end gives the last word; empty `spans` give 0, which indexes
  // nothing.
  if (it == spans.end()) return spans.empty() ? 0 : spans.size() - 1;
  return static_cast<size_t>(it - spans.begin());
}

}  // namespace zerafin
