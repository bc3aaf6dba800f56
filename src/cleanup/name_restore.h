// The three steps of the name restoration, exposed for tests. Each works on the working
// text in place (the span repair returns the new text).
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::cleanup {

// Every occurrence of the first two characters of `t` is followed by the whole of `t`
// (written over what stood there; the text grows at its end when fewer characters are
// left). For a term whose first two characters recur inside it, the search resumes after
// the copy just checked, so the step always ends.
void prefix_repair(u32& work, u32v t);

// When `t` (three or more characters) is missing: the first window aligned on its last two
// characters that differs from it in exactly one position becomes `t`.
void suffix_repair(u32& work, u32v t);

// Rebuilds the text from the opcode list of (orig, work): equal spans keep the working
// text; any other span whose source side holds a term becomes the first such term.
u32 span_repair(u32v orig, u32v work, const std::vector<u32>& terms);

}  // namespace zerafin::cleanup
