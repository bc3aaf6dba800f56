// Output checks: predicates and filters on generated text.
//
// Every function here is pure and re-entrant over read-only tables: no state, no logging,
// nothing thrown on text input. Arguments are rewrite-first or source-first exactly as each
// declaration says; several tests are not symmetric.
#pragma once

#include "common/text.h"

namespace zerafin::checks {

// ---- whole-article acceptance ----

// True when the whole-article rewrite `out` of the source article `orig` is acceptable:
// source numbers kept (or few enough missing with Chinese numerals present), at most one
// blank-line block lost, at least 55% of the source length, no clock time misread as a
// duration, and a similarity ratio (orig first, junk rule on) of at most 0.65.
bool _full_quality_ok(u32v orig, u32v out);

// ---- rule-echo sentence tests ----

// Keyword test: true when the sentence (10 to 120 code points) holds three or more rule
// words, or exactly two and its opening resembles the stored rule sentence (ratio >= 0.35).
bool _is_echo_sentence(u32v s);

// Phrase-rule test: true when one of the twelve phrase rules holds for the sentence
// (10 to 160 code points). Rules about content words fire only when the sentence also
// speaks about the rewriting itself.
bool _is_echo_sentence_strong(u32v s);

// ---- rule-echo removal ----

// Sentence filter for fresh generations: cuts at "\n\n" into paragraphs, drops every
// sentence flagged by either echo test or being a weak echo, rebuilds each paragraph from
// its kept trimmed sentences and joins the non-empty paragraphs with "\n\n".
// An empty text comes back as it came.
u32 strip_echoed_rules(u32v text);

// Block filter for whole texts: cuts at "\n\n" into blocks, drops sentences flagged by the
// strong test (a block whose sentences are all flagged goes whole), rebuilds each block from
// its kept trimmed sentences and joins the non-empty blocks with "\n\n".
// An empty text comes back as it came.
u32 strip_echo_blocks(u32v text);

}  // namespace zerafin::checks
