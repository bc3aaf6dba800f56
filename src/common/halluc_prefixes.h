// Hallucinated opening words: the output cleanup cuts them, the checks count them among the
// words the model invents.
#pragma once

#include <array>
#include <utility>

#include "common/text.h"

namespace zerafin {

// Words the model puts at the very start of a paragraph without relation to the article,
// tried in this order (a longer entry stands before any entry it begins with). Constant-
// initialised, so other files may read it during start-up.
extern const std::array<u32v, 17> HALLUC_PREFIXES;

// Cuts the first HALLUC_PREFIXES entry that `text` starts with (no white space skipped
// before the test) together with the "，", "。", "、", "," and spaces after it; the flag says
// whether an entry was found. Without one, `text` comes back unchanged with false. An entry
// that the source paragraph `orig` contains is content (纪晓岚一生…, 使用寿命…, 情人节…): then
// nothing is cut and the flag is false.
std::pair<u32, bool> strip_halluc_prefix(u32v text, u32v orig = U"");

}  // namespace zerafin
