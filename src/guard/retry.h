// The retry test: the severe faults of one paragraph generation that are worth another
// generation. It reads numbers as the fact guard does, so it stands beside the guard.
#pragma once

#include <optional>
#include <vector>

#include "common/text.h"

namespace zerafin::guard {

// True when the generation `text` has a fault worth another generation. Rewrite first,
// source second; with `orig` absent only the source-free tests run. A sentence copied in
// place, a verbatim block and a lost term count as in _mild_echo, _has_long_dup and the
// badness test; a changed sentence count only where the length moved with it (sentences
// lost: under 70% of the source's length; padded: over 135%), so that splitting a long
// sentence or merging short ones never retries. Besides a number that changed its magnitude,
// a number the fact guard would find lost, changed, invented or glued retries (a value the
// rewrite still says somewhere counts as kept). Never throws.
bool _need_retry(u32v text, std::optional<u32v> orig = std::nullopt, const std::vector<u32>& global_terms = {});

}  // namespace zerafin::guard
