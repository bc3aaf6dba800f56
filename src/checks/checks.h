// Output checks: predicates and filters on generated text.
//
// Every function here is pure and re-entrant over read-only tables: no state, no logging,
// nothing thrown on text input. Arguments are rewrite-first or source-first exactly as each
// declaration says; several tests are not symmetric.
#pragma once

#include <optional>
#include <vector>

#include "common/text.h"

namespace zerafin::checks {

// ---- whole-article acceptance ----

// True when the whole-article rewrite `out` of the source article `orig` is acceptable:
// source numbers kept (or few enough missing with Chinese numerals present), at most one
// blank-line block lost, at least 55% of the source length, no clock time misread as a
// duration, and a similarity ratio (orig first, junk rule on) of at most 0.65.
bool _full_quality_ok(u32v orig, u32v out);

// ---- rule-echo sentence tests ----

// Keyword test: true when the sentence (10 to 120 code points) names the text itself (段落,
// 句子, 原文, 改写, 输出, 标点, 句号, 铁律 ...) and holds three or more rule words, or exactly
// two and its opening resembles the stored rule sentence (ratio >= 0.35).
bool _is_echo_sentence(u32v s);

// Phrase-rule test: true when the sentence (10 to 160 code points) names the text itself and
// one of the twelve phrase rules holds for it. A sentence about data, structures or parts
// that says nothing about the text (以上数据显示，大部分企业的利润结构出现了变化。) is content.
bool _is_echo_sentence_strong(u32v s);

// ---- rule-echo removal ----

// Sentence filter for fresh generations: in every "\n\n" block, drops each sentence (cut
// after 。！？；) flagged by either echo test or being a weak echo. A sentence of `source`
// (when given), whether it stands there or keeps its content in other words, is never dropped. A block that loses
// nothing comes back as it came, line breaks included; a block that loses sentences keeps the rest as it was, trimmed,
// and goes when nothing is left. A text that loses nothing (an empty or blank one included) is returned unchanged.
u32 strip_echoed_rules(u32v text, u32v source = U"");

// Block filter for whole texts: like strip_echoed_rules with the strong test alone.
u32 strip_echo_blocks(u32v text, u32v source = U"");

// ---- tables ----

// Domain words of imperial officialdom and pay (27, in a fixed order). Built once, never
// changed; the topic-drift test and the global-term extraction read it.
extern const std::vector<u32v> CORE_KEYWORDS;

// Words the local model is known to invent: the paragraph-start words of the output
// cleanup (HALLUC_PREFIXES, in their order) followed by five more. A paragraph
// that opens with one marks a generation as invented content, unless the source has the
// word. Built on first use, so it may be read from any thread and at any time after static
// initialisation.
struct HallucWordTable {
  const std::vector<u32v>& words() const;
  std::vector<u32v>::const_iterator begin() const { return words().begin(); }
  std::vector<u32v>::const_iterator end() const { return words().end(); }
  size_t size() const { return words().size(); }
  u32v operator[](size_t i) const { return words()[i]; }
};
extern const HallucWordTable HALLUC_WORDS;

// ---- badness test (strictest; streamed generations) ----

// True when the generation `text` is unusable. `orig` is the source paragraph: absent
// (nullopt) is not the same as the empty text, which takes part in every source test.
// `global_terms` are the article's global terms (empty = none). `strict` adds the
// number-magnitude and topic-drift tests. The first decisive test ends the evaluation. With
// a source, a light fault (truncated ending, repeated characters, fragments, an interpretive
// question, a repeated passage) and a share of Latin letters count only where the source
// does not have them itself.
bool is_bad(u32v text, std::optional<u32v> orig = std::nullopt, const std::vector<u32>& global_terms = {},
            bool strict = false);

// True when the trimmed text does not end with one of 。！？… " ” (blank text: true).
bool is_truncated(u32v text);
// True when an ideograph of U+4E00..U+9FA5 stands three or more times in a row.
bool has_repeated_chars(u32v text);
// True when an ideograph is cut off by white space ("[一-龥]\s+\S" or "\s[一-龥]\s").
bool has_fragments(u32v text);
// Source first. True when `text` asks an interpretive question that `orig` does not ask.
bool has_halluc_sentence(u32v orig, u32v text);
// True when some 10-character window of the text occurs at two positions.
bool has_inner_repeat(u32v text);
// The share of the source's core keywords a rewrite keeps at least, unless a caller says otherwise.
inline constexpr double kTopicDriftMinMatch = 0.5;
// Source first. True when fewer than `min_match` (strictly) of the core keywords found in
// `orig` survive in `new_text`; a source without core keywords never drifts.
bool check_topic_drift(u32v orig, u32v new_text, double min_match = kTopicDriftMinMatch);

// ---- copy, verbatim-block, garble and Latin-name checks ----

// Source first. True when an equal span of the matcher over (orig, text) with the junk rule
// off holds at least `min_len` characters that could have been reworded: ideographs outside
// numbers with their units, names and Latin tokens (a copied URL, path or run of figures is
// no copy; a sentence of prose is). False when either text is empty or `orig` is shorter
// than `min_len`.
bool _has_long_dup(u32v orig, u32v text, long min_len = 30);

// Rewrite first. True when both texts have the same non-zero number of sentences of at
// least 8 trimmed characters and some aligned pair copies its source sentence
// (copies_sentence with 0.85).
bool _mild_echo(u32v text, u32v orig);

// Source sentence first. True when the sentence `text` still copies the source sentence
// `orig`: their similarity ratio (orig first) is above `bound` and `orig` holds at least 20
// characters a rewrite could have said in other words (ideographs outside numbers with their
// units, names and Latin tokens). A short sentence kept as it stands (以上标准和去年相同。) or
// one made of figures and what they count is no copy.
bool copies_sentence(u32v orig, u32v text, double bound);

// True when the Chinese looks garbled: a comparison without its object, 两一, an ASCII
// space before a mark or inside a word (中 国), or a character doubled inside a word
// (经济济增长). Reduplicated words (慢慢, 一一), two words meeting on one character
// (财政政策, 假期期间) and spaces between the parts of a headline are ordinary Chinese.
bool _has_garble(u32v text);

// The Latin compounds of a text, left to right: each maximal group of Latin tokens (see
// common/latin_tokens.h) and plain numbers that stand side by side or apart by spaces only,
// holding at least one token, written without its spaces (iPhone 15 Pro -> "iPhone15Pro",
// 8 GB -> "8GB", A股 -> "A"). A number directly followed by a unit or time word (5999元,
// 2024年) counts a quantity, not a model: it belongs to no compound and ends the group.
std::vector<u32> latin_compounds(u32v text);

// Source first. True when `text` holds some Latin compound of `orig` fewer times than `orig`
// does: tokens are compared whole (GPT-4o is not GPT-4, USB-C is not USB-A, A股 is not H股,
// API is not APIs) and with the numbers and tokens beside them (iPhone 15 Pro that lost its
// Pro while Mate 60 Pro kept its own).
bool _en_missing(u32v orig, u32v text);

// Source first. True when `text` holds a Latin token that `orig` lacks (compared whole).
bool _en_added(u32v orig, u32v text);

}  // namespace zerafin::checks
