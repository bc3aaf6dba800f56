// Latin tokens: the one definition of a technical or Latin-script word inside Chinese text.
//
// A Latin token is a maximal run of ASCII letters and digits joined by the marks
// . - _ / : @ + # ? = & % ~ (a joiner, or a run of joiners, always stands between two letters
// or digits: https://www.example.com/a-b.html?x=1, zhang.san@example.com, conf.d, Wi-Fi,
// 600519.SH, GPT-4o, my_file), that holds at least one ASCII letter. It may also open with a
// "." before a letter (.NET), with "/" or "~/" when it is a path of two or more parts
// (/etc/nginx/conf.d, ~/.ssh/config), with "-" or "--" before a letter where no letter, digit or
// joining mark stands before it (the option of nginx -t, ls --all, 加上-v参数), and close with a run of "+" (C++, A+),
// one "#" (C#), one
// "-" before a character that is no white space (the X- of "(X-)"), or a "/" after a URL
// (https://example.com/). Marks that follow the last letter or digit otherwise belong to the
// text around it: the "." of "见example.com." ends the sentence. Single letters are tokens
// (the A of A股); digits alone are not (3-5, 1.5, 10:30 are numbers).
//
// Every cleanup step that rewrites . , : - / + or the other joiners keeps the tokens whole, by
// masking them around its work or by asking whether a position lies inside one.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "common/text.h"

namespace zerafin {

// A half-open range [start, end) of code points.
struct TextSpan {
  size_t start = 0;
  size_t end = 0;
};

// The Latin tokens of `text`, left to right, without overlap.
std::vector<TextSpan> latin_token_spans(u32v text);

// The texts of latin_token_spans(text), in order, duplicates kept.
std::vector<u32> latin_tokens(u32v text);

// True when code point `pos` lies inside one of `spans` (sorted, as latin_token_spans gives).
bool inside_span(const std::vector<TextSpan>& spans, size_t pos);

// A text with its Latin tokens replaced by placeholder characters, one per token, taken from
// the private-use plane U+F0000..U+FFFFD and never one that the text itself holds. A
// placeholder is neither white space, nor a letter, digit or ideograph, so no cleanup pattern
// takes it apart; unmask_latin_tokens puts every token back where its placeholder stands.
struct LatinMask {
  u32 text;
  std::vector<std::pair<char32_t, u32>> tokens;  // placeholder and token, in ascending order
};

// Masks the tokens of `text` for which `which` holds (every token when `which` is empty).
LatinMask mask_latin_tokens(u32v text, const std::function<bool(u32v)>& which = {});

// `masked` with every placeholder of `mask` replaced by its token; other characters as they are.
u32 unmask_latin_tokens(u32v masked, const LatinMask& mask);

// True for a code point of the placeholder plane (U+F0000..U+FFFFD).
bool is_latin_placeholder(char32_t c);

// `step` applied to `text` with its Latin tokens masked, the tokens put back afterwards.
u32 with_latin_tokens_kept(u32v text, const std::function<u32(u32v)>& step);

}  // namespace zerafin
