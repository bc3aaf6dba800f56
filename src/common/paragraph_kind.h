// Kinds of paragraph that every stage treats apart: headings, summary lines and short single
// sentences pass through the rewrite as they are, and the checks leave them alone.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin {

// Heading paragraph: short, no sentence end, and a heading form (or short and unpunctuated).
// An empty text is no heading; callers pass "" for an absent text.
bool _is_heading(u32v text);
// Summary paragraph: begins with 摘要, 内容摘要, 文章摘要, 导语 or 简介 and a colon.
bool _is_summary(u32v text);
// At most 25 characters, no clause mark, ending with an end mark, exactly one sentence.
bool _is_single_short_sentence(u32v text);

// The sentence cut of `text` (after 。！？, and ； when with_semicolon) without its blank
// pieces; the pieces stay untrimmed.
std::vector<u32> non_blank_sentences(u32v text, bool with_semicolon);

}  // namespace zerafin
