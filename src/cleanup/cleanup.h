// Text cleanup and local rewriting: punctuation normalisation, typo correction, the final
// post-processing chain, the model-free local rewrite and the length cap.
//
// Every function here is pure and re-entrant over read-only tables (the length cap prints
// one log line) and never throws on text input.
#pragma once

#include "common/text.h"

namespace zerafin::cleanup {

// ---- punctuation ----

// Makes Chinese text use Chinese punctuation only: markdown heading marks, hyphens,
// asterisks and quotation marks go, digit ranges are written with "到", ASCII marks become
// full-width, stray ASCII symbols are dropped and white space next to full-width marks is
// removed. Number punctuation survives: a full stop or comma between two digits stays ASCII,
// an ISO date (2024-01-15) stays as it is, and a "%" after a Chinese numeral (三十%) is kept
// for the percentage conversion. Not trimmed; "" comes back as "".
u32 clean_english_punctuation(u32v text);

// Doubled end marks: "？。"/"！。" keep the first mark, "，。"/"；。" keep the "。".
u32 _clean_punct_overlap(u32v text);

// ---- typo correction ----

// Applies CORRECT_MAP to `gen_text` in order and trims the result; `orig_text` is unused.
u32 post_correct_text(u32v orig_text, u32v gen_text);

// ---- final post-processing chain ----

// The last local pass over a finished rewrite (one paragraph, or paragraphs separated by
// blank lines, which stay separated): stock phrases, punctuation, echoed prompt rules,
// full-stop thinning, markdown/template residue, leaked "用户" addresses, editing notes,
// greetings, doubled units, white space between ideographs, Chinese percentages to Arabic.
u32 reduce_ai_post_process(u32v text);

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
// line so paragraph breaks stay; when nothing changed, "说白了，" is put in front. Without a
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

}  // namespace zerafin::cleanup
