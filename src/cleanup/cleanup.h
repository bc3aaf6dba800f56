// Text cleanup and local rewriting: punctuation normalisation, typo correction, the final
// post-processing chain, the model-free local rewrite and the length cap.
//
// Every function here is pure and re-entrant over read-only tables (the length cap prints
// one log line) and never throws on text input.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "common/halluc_prefixes.h"
#include "common/key_terms.h"
#include "common/text.h"

namespace zerafin::cleanup {

// ---- punctuation ----

// Makes Chinese text use Chinese punctuation only: markdown heading marks, hyphens,
// asterisks and quotation marks go, digit ranges are written with "到", ASCII marks become
// full-width, stray ASCII symbols are dropped and white space next to full-width marks is
// removed. Number punctuation survives: a full stop or comma between two digits stays ASCII,
// an ISO date (2024-01-15) stays as it is, and a "%" after a Chinese numeral (三十%) is kept
// for the percentage conversion. Latin tokens (common/latin_tokens.h: URLs, e-mail
// addresses, paths, versions, tickers, C++, Wi-Fi, nginx -t) keep every mark, and so does the
// hyphen of a transliterated name (让-保罗) and the slash between two ideographs
// (公里/小时). Not trimmed; "" comes back as "".
u32 clean_english_punctuation(u32v text);

// Doubled end marks: "？。"/"！。" keep the first mark, "，。"/"；。" keep the "。".
u32 _clean_punct_overlap(u32v text);

// ---- typo correction ----

// Applies CORRECT_MAP to `gen_text` in order and trims the result. Each entry fires only
// where it stands as the typo (上千亿美元 and 员工同事 are words), never where the source
// `orig_text` has the same text, and the entries that change a number or a real phrase
// (两七八个 -> 两三个, 负向的关系) only toward the form the source has.
u32 post_correct_text(u32v orig_text, u32v gen_text);

// ---- final post-processing chain ----

// The last local pass over a finished rewrite (one paragraph, or paragraphs separated by
// blank lines, which stay separated): stock phrases, punctuation, echoed prompt rules,
// full-stop thinning, markdown/template residue, leaked "用户" addresses, editing notes,
// greetings, doubled units, white space between ideographs, Chinese percentages to Arabic.
// Latin tokens (URLs, addresses, paths, versions, tickers, C++, Wi-Fi) come through whole.
// `source`, when given, is the source article or paragraph of `text`: a sentence that says
// something of its own is never taken for an echoed rule.
u32 reduce_ai_post_process(u32v text, u32v source = U"");

// Stock-phrase pairs, then the eight pattern replacements.
u32 reduce_ai_hard_replace(u32v text);

// Full-stop thinning per line: a line with more "。" than it may keep (2 up to 60
// characters, 3 from 61) keeps the earliest ones and the last, the others become "，".
// Titles and numbered items are left alone. Runs clean_english_punctuation first.
u32 reduce_ai_stage4_visual(u32v text);

// ---- model-free local rewrite ----

// Similarity ratio of `a` against `b` (junk rule on `b`).
double _sim(u32v a, u32v b);

// Lowers the similarity of `text` to its source `orig` without the model: synonym pairs,
// then (while the ratio stays above 0.8) long sentences split and short ones merged, line by
// line so paragraph breaks stay; when nothing changed, "说白了，" is put in front. A synonym
// goes in only where it reads right (旗舰机型, 再看看, 国家外汇管理局 and 新学期开始了 stay). Without a
// source (empty `orig`) only the synonyms apply. A blank `text` comes back as it came.
u32 _light_postprocess(u32v text, u32v orig = U"");

// Each line: a sentence of at least 45 characters holding two or more commas is cut at its
// second comma into two sentences.
u32 _split_long_sentence(u32v t);

// Each line: two neighbouring sentences of at most 16 characters each become one, joined by
// "，".
u32 _merge_short_sentences(u32v t);

// ---- length cap ----

// Caps a rewrite much longer than its source (source >= 15 characters after trimming,
// rewrite > 1.5 times it): keeps whole sentences, those with digits or office and
// organisation characters first, until 1.2 times the source length is reached, and logs one
// "[超长压缩]" line. Otherwise returns `rewrited_paragraph` unchanged.
u32 _compress_overlong_segment(u32v orig_paragraph, u32v rewrited_paragraph);

// ---- output character cleanup ----

// True when the single character `ch` may stay in a cleaned generation: space, ideographic
// space, U+4E00..U+9FFF, ASCII digits and letters, a short list of Chinese punctuation,
// units and "%", and the signs of numbers (℃ ‰ ㎡ ± ¥ ... and the minus sign U+2212).
bool _keep_char(char32_t ch);

// Cleans one raw generation: full-width digits, letters and "％" become ASCII; bad
// characters, long Latin runs, kana and Hangul, every character outside the keep set, stray
// Latin words and letters go; the text is converted to Simplified Chinese, loses one
// hallucinated opening word, repeated full stops and white-space runs are squeezed and the
// ends trimmed. Number punctuation stays: a ".", ":", "," or "/" between two digits, a "-"
// or "+" before a digit, a "~" between digits. Whatever the source paragraph `orig` has is
// content and stays: its characters, its Latin words (iPhone, GDP, 5G), its kana or Hangul,
// the opening word it has itself. With a non-empty `orig` and a non-empty cleaned text,
// restore_names(orig, text, global_terms) and then restore_numbers, lock_adhesion,
// lock_numbers, lock_units, lock_hist_unit, lock_vague, lock_yuan, lock_currency,
// lock_percent, lock_tail, lock_magnitude, lock_quantifier and lock_halluc_retain run in
// this order; a cleaned text equal to its source skips them, there is nothing to restore.
// An empty `global_terms` means none. A text that cleans to "" comes back as "".
u32 clean_english(u32v text, u32v orig = U"", const std::vector<u32>& global_terms = {});

// The character steps of clean_english, everything before its repair passes: `orig` only
// says what the source has and must stay.
u32 _clean_chars(u32v text, u32v orig = U"");

// Full-width ASCII forms of digits and letters, "％", and the other Unicode decimal digits,
// written as the ASCII characters they stand for (１２００ -> 1200, ＧＤＰ -> GDP).
u32 normalize_width(u32v text);

// ---- leader words ----

// Keeps, within each blank-line block, only the first occurrence of each leader word (each
// kept one followed by "，"); sentences trimmed, blocks joined with "\n\n".
u32 _dedup_leaders(u32v text);
// Removes one leader word (and its separators) that opens `text` while `orig` does not open
// with it; the result trimmed. `text` unchanged (untrimmed) otherwise.
u32 _strip_extra_leaders(u32v text, u32v orig);
// Both leader passes on one rewritten paragraph `text` against its source paragraph `orig`:
// a paragraph that opens sentences with a leader word more often than its source (and more
// than once) keeps only the first of each, and the leader words opening it that do not open
// the source go. `text` unchanged when neither applies or when either text is blank.
u32 fix_leader_words(u32v text, u32v orig);

// ---- key terms ----

// The article's global terms over the paragraphs joined without separator: every such run
// occurring at least twice that is a whole name of a paragraph, plus every checks::CORE_KEYWORDS
// entry of two to four characters the article holds (with the one or two characters before
// it where that run is a name). Distinct, in no defined order; built once per request.
std::vector<u32> extract_global_terms(const std::vector<u32>& paras);

// ---- name restoration ----

// Puts back the key terms of (orig, new_text), plus the global terms found in `orig` but
// not in `new_text`, where the rewrite holds a garbled copy of one (name_restore.h): a term
// whose first two characters survived, one aligned on its last two, one inside a source span
// that the rewrite replaced. It never writes over a word the rewrite spells correctly, and a
// term the rewrite dropped or replaced by another word stays out (the fact guard judges
// that). Returns `new_text` unchanged when there is nothing to put back.
u32 restore_names(u32v orig, u32v new_text, const std::vector<u32>& global_terms = {});

}  // namespace zerafin::cleanup
