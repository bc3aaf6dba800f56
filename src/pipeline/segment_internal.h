// Helpers of the segmentation shared inside the pipeline (defined in segment.cpp).
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::pipeline {

// The sentence cut of `text` (after 。！？, and ； when with_semicolon) without its blank
// pieces; the pieces stay untrimmed.
std::vector<u32> non_blank_sentences(u32v text, bool with_semicolon);

}  // namespace zerafin::pipeline
