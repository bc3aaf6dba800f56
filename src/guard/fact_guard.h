// The fact guard: the last step of every rewrite road. Whatever the model, the repairs and
// the review wrote, the article that leaves the service has every number, paragraph and
// sentence of its source.
//
// Unlike the checks it may print: guard_facts_logged writes one "[guard]" line per
// replaced paragraph (its index and reason, never its text).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/text.h"

namespace zerafin::guard {

// One paragraph the guard replaced by its safe text.
struct GuardReplacement {
  size_t index = 0;    // paragraph index in the source, from 0
  std::string reason;  // short ASCII tag: "missing", "numbers", "invented", "glued", ...
};

// What became of one paragraph of the guarded article.
struct ParagraphVerdict {
  // "model": the result's own paragraph passed; "repaired": the guard put the source's facts
  // back into it; "local": the model-free local rewrite of the source stands in; "kept": the
  // source paragraph itself stands in.
  std::string source = "model";
  std::string reason;    // ASCII tag of the fault that was found ("" when none)
  bool reasked = false;  // the paragraph passed only as the model's second answer
};

struct GuardResult {
  u32 text;                                    // the guarded article
  std::vector<GuardReplacement> replacements;  // in paragraph order
  std::vector<ParagraphVerdict> paragraphs;    // one per paragraph of `text`, in order
};

// Asked once for a paragraph the guard would otherwise replace: its index, the source
// paragraph and the rejected text; answers a new rewrite of the paragraph (empty: none).
using Reask = std::function<u32(size_t index, u32v orig, u32v rejected)>;

// The Chinese wording of a guard reason tag, for the page ("数字与原文不符", ...).
std::string guard_reason_text(const std::string& tag);

// Source first, result second. Strips instruction text the source does not itself contain
// (lock blocks, prompt rule sentences, preambles announcing the rewrite, assurances that the
// rules were kept) and traditional characters the source does not use, pairs the result's
// paragraphs with exactly the source's paragraphs (one per non-blank source line, in order)
// and replaces each result paragraph that loses or invents a number (read with its value,
// scale and unit, in digits or Chinese numerals), glues two numbers, drops or adds a Latin
// word, is empty, much shorter, garbled, in another script or unrelated to its source by the
// model-free local rewrite of its source paragraph. Paragraphs that pass keep their text. The
// result is the paragraphs joined with "\n\n". An empty source gives the result unchanged.
// A paragraph whose only fault is a scale or unit changed next to the right number, or a
// number lost before its unit, gets the source's fact back from the number locks and, when it
// then passes, stands as "repaired". When `reask` is given, a paragraph that still fails is
// asked of it once more and its answer judged the same way; only when that fails too does the
// safe text stand in.
GuardResult guard_facts(u32v source, u32v result, const Reask& reask = {});

// Writes the "[guard]" log line of each replaced paragraph of `g`.
void log_guard(const GuardResult& g);

// guard_facts, logging one line per replaced paragraph; returns the guarded article.
u32 guard_facts_logged(u32v source, u32v result);

// Number values of a text, in order of appearance, each as its canonical decimal text
// ("12.6", "30000000"): every quantity the number protection's reader finds (digits with
// their decimal part and scale, percentages by their number, Chinese numerals wherever they
// count: 三千万, 百分之十五, 二〇二四, 三点五, 十天, 三甲), not inside words (万一, 十分, 千万不要),
// orders of magnitude (几十万) left out. The source reading leaves out what a rewrite need not
// keep (一个, 两队); `as_result` reads a text as a rewrite is read: a lone 一 before a measure
// word (一个) counts too, so a source's 1个 may come back as 一个.
std::vector<std::string> number_values(u32v text, bool as_result = false);

// True when a digit run of `text` touches a Chinese numeral where the source does not have
// the same two characters side by side (七百八十亿780亿, 八84953).
bool has_glued_numbers(u32v source, u32v text);

// Source paragraph first. True when `text` loses, invents or glues a number of `orig`
// (read by value) or holds instruction text that `orig` does not.
bool breaks_facts(u32v orig, u32v text);

// Instruction text removed: lock blocks, prompt rule sentences, preamble lines and
// assurance sentences of `text` that `source` does not itself contain. Line breaks stay.
u32 strip_instruction_text(u32v source, u32v text);

}  // namespace zerafin::guard
