// Word spans in the shape the older checks read them, over the one word cut of words.h.
//
// New code calls cut_words or word_bounds (common/words.h) directly; this header only keeps
// the offsets-and-spans form for the callers that still use it. Safe to call from any thread.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin {

// The word boundaries of `text` as code-point offsets, ascending, 0 and text.size()
// included (just {0} for an empty text): word_bounds of words.h.
std::vector<size_t> word_boundaries(u32v text);

// Words of `text` with their offsets, in order: the pieces between neighbouring boundaries.
struct WordSpan {
  size_t begin = 0, end = 0;
  size_t size() const { return end - begin; }
};
std::vector<WordSpan> word_spans(u32v text);

// Index into `spans` of the word holding code point `pos` (spans as word_spans gives them).
size_t word_at(const std::vector<WordSpan>& spans, size_t pos);

}  // namespace zerafin
