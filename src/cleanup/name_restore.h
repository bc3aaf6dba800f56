// The three steps of the name restoration, exposed for tests. Each writes a term only over a
// garbled copy of it (see garbled_copy) and works on the working text in place.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::cleanup {

// True when the len(t) characters of `work` from `pos` are a garbled copy of the term `t`:
// they differ from it in exactly one position, where the rewrite has an ideograph or a Latin
// letter (no digit, numeral, mark or space) that the source paragraph `orig` nowhere uses;
// they start and end on word boundaries of `work` (`bounds`, from word_bounds) and are no
// dictionary word themselves. 苏州大雪 for 苏州大学 is one; 苏州大 of 苏州大学 for 苏州市, 张三笑 for
// 张三丰 when the source has 笑, and 山西 for 山东 are not.
bool garbled_copy(u32v orig, u32v work, const std::vector<size_t>& bounds, size_t pos, u32v t);

// Every garbled copy of `t` that starts with the first two characters of `t` becomes `t`.
void prefix_repair(u32v orig, u32& work, u32v t);

// When `t` (three or more characters) is missing from `work`: the first garbled copy aligned
// on its last two characters becomes `t`.
void suffix_repair(u32v orig, u32& work, u32v t);

// Walks the opcode list of (orig, work): in a span the rewrite changed whose source side
// touches an occurrence of a term, a garbled copy of that term overlapping the span's
// rewritten side becomes the term (so a two-character term gets its one wrong character
// back). Nothing else changes.
u32 span_repair(u32v orig, u32v work, const std::vector<u32>& terms);

}  // namespace zerafin::cleanup
