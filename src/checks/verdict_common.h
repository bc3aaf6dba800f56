// Tests shared by the badness and the retry test, and what the fact guard asks of them.
#pragma once

#include <optional>
#include <vector>

#include "common/text.h"

namespace zerafin::checks::detail {

// Share of kana, Hangul and ASCII letters among the characters of `text` (0 for "").
double foreign_share(u32v text);

// The severe faults that need no comparison with the source, in order: a bad character, a
// foreign-letter share above 0.3, a paragraph opening with an invented word (an entry of
// HALLUC_WORDS, or the hit of the hallucinated-prefix cut). A word that the source `orig`
// contains is content and never counts, and a source that is itself mostly Latin letters
// lets its rewrite be so too. `text` is not empty.
bool severe_fault(u32v text, std::optional<u32v> orig);

// The light faults of the badness test, each counted only where the source paragraph `orig`
// does not have it too: a truncated ending, a character three times in a row, fragments
// around white space, an interpretive question, a repeated passage. A source that itself
// ends on a colon, writes 哈哈哈 or asks 这意味着什么？ lets its rewrite do the same.
bool light_fault(u32v orig, u32v text);

// What the fact guard asks of the badness test: the severe faults that need no similarity
// with the source, then the light faults, the source taking part in both. A rewrite equal to
// its source never has one.
bool style_fault(u32v orig, u32v text);

// True when the rewrite lost a global term standing in `orig`, or a key term of `orig` that
// stands for a name: three characters or more, whole words of the source, no part of which
// the rewrite kept.
bool lost_terms(u32v orig, u32v text, const std::vector<u32>& global_terms);

// The pieces of `text` cut after 。！？；, untrimmed, whose trimmed length is at least
// `min_len` (min_len 1: the pieces that are not blank).
std::vector<u32> sentence_pieces(u32v text, size_t min_len);

// Per character of `text`, whether a rewrite could have said it in other words: an ideograph
// that belongs to no number (with its approximation word, scale, unit and a 第 or 百分之
// before it), no name and no Latin token. Punctuation, digits, URLs, paths, 623亿千瓦时 and
// 广东湛江 are facts or marks a good rewrite keeps as they stand.
std::vector<bool> rewordable(u32v text);

// How many characters of text[begin, end) `rewordable` marks.
size_t rewordable_count(const std::vector<bool>& marks, size_t begin, size_t end);

// A sentence copied in place counts as a copy only with at least this many characters that
// could have been reworded: a short closing sentence (以上标准和去年相同。) or one made of
// numbers and the words that say what they count is no copy of the source.
constexpr size_t kCopiedSentenceWords = 20;

// True when `orig` and `text` have the same non-zero number of sentence pieces of at least
// 8 trimmed characters and some aligned pair (trimmed, source first) has a similarity ratio
// above `bound` whose source sentence holds at least kCopiedSentenceWords characters that
// could have been reworded.
bool aligned_copy(u32v orig, u32v text, double bound);

// True when `piece` says something of `source`'s own beyond the words that instruction text
// is made of (the text, its numbers and paragraphs, keeping and changing, function words):
// two or more pairs of neighbouring ideographs outside those words that `source` also has,
// or one when that is half of what it says. A sentence of the source, however a rewrite
// reworded it, is content, never instruction text.
bool shares_source_content(u32v source, u32v piece);

}  // namespace zerafin::checks::detail
