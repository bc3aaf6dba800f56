// Chinese word boundaries from ICU's dictionary-based word break iterator.
//
// For checks and rewrites that must know whether two characters belong to one word
// (a doubled character inside a word, a space that splits a word, a synonym that is
// followed by a one-character word). Safe to call from any thread.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin {

// The word boundaries of `text` as code-point offsets, ascending, 0 and text.size()
// included (just {0} for an empty text).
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
