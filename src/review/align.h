// Sentence alignment shared by the repairs that break up sentences a review left copied.
#pragma once

#include <functional>
#include <optional>

#include "common/text.h"

namespace zerafin::review {

// Pairs the long sentences of `text` with those of `orig`, in order, and replaces each one
// that still copies its partner (checks::copies_sentence above 0.88: a short sentence kept as
// it stands is none) by `rewrite(sentence, partner)` (both trimmed); the other
// pieces stay as they are. nullopt when `orig` has no long sentence or `text` has not as
// many as `orig`.
std::optional<u32> rewrite_aligned_sentences(u32v text, u32v orig,
                                             const std::function<u32(const u32&, const u32&)>& rewrite);

}  // namespace zerafin::review
