// The rewrite pipeline: paragraph segmentation and classification, prompt building, and the
// whole-article road (one generation over the article, then block repairs).
//
// Every function here is re-entrant: nothing is shared between calls except the constant
// tables below. Functions that call the inference server do so through
// engine::generate and treat a failed completion as an empty text; none of them throws.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/paragraph_kind.h"
#include "common/text.h"

namespace zerafin::pipeline {

// ---- model replies and cancellation ----

// Deletes number-lock leftovers from a generation: "[数字锁定…/数字锁定]" opened by one of
// [ ] 【 】 and closed on the same line, or running to the end of the text. Every completion
// the pipeline asks for comes back without them, so the echo filters after it never take the
// sentence that carries one for an echoed rule.
u32 strip_lock_leftovers(u32v raw);

// Installs (or, with an empty function, removes) the cancellation test of the request that
// the calling thread works for. Once it answers true, every completion the pipeline would ask
// for on this thread comes back empty without reaching the engine, so a cancelled request
// makes no further completion, whatever step of a road it is in.
void set_thread_cancel(std::function<bool()> cancelled);
// The calling thread's cancellation test; false when none is installed.
bool thread_cancelled();

// ---- where a paragraph's text came from ----

// What a step made of one source paragraph (or chunk) instead of taking the model's text as
// it came: a stand-in written without the model, or a regeneration that repaired it. The
// model's own text needs no note.
struct ParagraphOrigin {
  // "local": the model-free stand-in (the source, varied or not); "repaired": written again
  // by a repair step.
  std::string source;
  // Why: "engine" (the engine gave no text: no server, or the exchange failed), "empty" (the
  // model's answer was empty or nothing but echoed rules), "facts" (every answer broke a fact
  // of the source), "error" (a step failed), "missing" (the paragraph was lost and written
  // again), "copy" (it still copied its source and was written again).
  std::string cause;
};

// The notes of one request, shared by the threads that work for it, keyed by the trimmed
// source text; the latest note of a text wins. Thread-safe.
class OriginRecord {
 public:
  void note(u32v orig, ParagraphOrigin o);
  // The model's text stands for `orig` again: its note goes.
  void forget(u32v orig);
  std::optional<ParagraphOrigin> find(u32v orig) const;

 private:
  mutable std::mutex mu_;
  std::map<u32, ParagraphOrigin> notes_;
};
// Installs (nullptr: removes) the record the calling thread's steps note on.
void set_thread_origins(std::shared_ptr<OriginRecord> record);
std::shared_ptr<OriginRecord> thread_origins();
// The same on the calling thread's record; without one they do nothing (find: nullopt).
void note_origin(u32v orig, const char* source, const char* cause);
void forget_origin(u32v orig);
std::optional<ParagraphOrigin> find_origin(u32v orig);
// "engine" when a completion of the calling thread since the reading `misses_before` of
// engine::thread_engine_misses() found no server or failed; else "empty".
const char* empty_cause(long misses_before);

// ---- segmentation and classification ----

// A piece of a paragraph and the separator that ended it ("" when the piece needs none).
// On the result side the text is the rewritten piece and the separator is carried over.
struct SubResult {
  u32 text;
  u32 sep;
};

// One unit of batch or streamed generation: paragraph index, chunk text, separator.
struct ChunkUnit {
  long index = 0;
  u32 text;
  u32 sep;
};

// The paragraph list: one trimmed entry per non-blank line; "\r\n", "\r" and "\n" all cut.
std::vector<u32> split_paragraphs(u32v text);

// An article's paragraph breaks in one form: "\r\n" and "\r" become "\n", a line of white
// space only counts as a blank line, and an article without any blank line but with several
// non-blank lines gets one paragraph per line, the trimmed lines joined with "\n\n". A text
// already in that form (blank-line breaks, no carriage return) comes back as it is.
u32 normalize_breaks(u32v text);
// The paragraphs of an article as the whole-article repairs see them: the block list of its
// normalised form (so a text pasted with single line breaks has one paragraph per line).
std::vector<u32> article_blocks(u32v text);

// The paragraph kinds (headings, summaries, short single sentences) of common/paragraph_kind.h.
using ::zerafin::_is_heading;
using ::zerafin::_is_single_short_sentence;
using ::zerafin::_is_summary;
// A heading, summary line or short single sentence: paragraph mode passes it through
// unchanged, on purpose.
bool passes_through(u32v para);

// Closes a finished paragraph with "。" unless its last visible character already closes it
// or the source paragraph `orig` is a heading or summary paragraph; a trailing clause mark
// ("，", ",", "、", "；") gives way to the full stop. A blank text comes back unchanged.
u32 finalize_segment(u32v text, u32v orig);
// Finishes the rewrite `text` of one chunk of a paragraph: a chunk whose source `chunk` ends
// at a clause mark (the paragraph was cut at a comma) keeps that mark at its end and gets no
// full stop; any other chunk is finished like a paragraph (finalize_segment).
u32 finish_chunk(u32v text, u32v chunk);

// Cuts a paragraph longer than max_len into chunks of whole sentences (or comma pieces),
// balanced by piece count. Always at least one chunk.
std::vector<u32> split_chunk(u32v para, long max_len = 260);
// The units of the streamed route: always the single pair (para, "").
std::vector<SubResult> split_dense(u32v para);
// Joins the rewritten pieces of one paragraph back together in reading order.
u32 join_subs(const std::vector<SubResult>& sub_results);

// ---- prompt building ----

// The cleaned paragraph: bad characters deleted, "．" and "·" read as ".", long English runs
// replaced by one space, white-space runs squeezed, trimmed. Technical tokens (Latin tokens
// with a digit, a joining mark or an inner capital: Node.js, Wi-Fi, USB-C, iPhone, a URL) are
// no English prose: they stay, and only the prose around them goes.
u32 preprocess_input(u32v text);
// Fills a level template with input_text and converts it to ChatML, QWEN_EXTRA first in the
// system part.
u32 _finalize_prompt(u32v tpl, u32v input_text);
// The engine prompt of one paragraph (or chunk) at the given level. `strict` does not
// change the prompt. A non-empty context is framed in front of the paragraph.
u32 build_prompt(u32v text, bool strict = false, long level = 2, u32v context = U"");
// Token budget of one paragraph generation over n_text characters.
int max_new_for(long n_text, long level = 2);

// Level -> sampling temperature. Readers fall back to a default of their own for a level
// missing from the map.
extern const std::map<long, double> REWRITE_TEMP;
// The REWRITE_TEMP entry of `level`, or `fallback` when the map has none.
double temperature_for(long level, double fallback);

// The level templates (Llama-3 chat form, one "{input}" placeholder each) and rule texts.
extern const u32v PROMPT_TEMPLATE_STRICT;
extern const u32v PROMPT_TEMPLATE_CONSERVATIVE;
extern const u32v PROMPT_TEMPLATE_LIGHT;
extern const u32v PROMPT_TEMPLATE_MEDIUM;
extern const u32v PROMPT_TEMPLATE_DEEP;
extern const u32v PROMPT_TEMPLATE_REWRITE;
extern const u32v FORCE_SAFE_RULES;
extern const u32v QWEN_EXTRA;
// System text of whole-article generation and of the single-paragraph rewrite.
extern const u32v FULL_SYSTEM;
// Instruction added to the single-paragraph prompt when the rewrite is forced.
extern const u32v FORCE_BLOCK;

// ---- whole-article road ----

// Rewrites the whole article with one completion, then re-cuts a reply that came back with
// too few lines. A blank content comes back unchanged without a completion; an empty text
// when the engine yielded nothing.
u32 rewrite_full_article(u32v content, long level = 3);
// Re-cuts `result` into at most as many paragraphs as `original` has, at sentence ends in
// proportion to the source paragraph lengths, when it has fewer non-blank lines than that.
u32 _restore_paragraphs(u32v result, u32v original);

// Rewrites one paragraph with one completion (FULL_SYSTEM prompt); with `force` the rewrite
// is told to differ from the source and runs hotter. "" when para is blank or nothing came.
u32 _rewrite_single_para(u32v para, long level = 2, bool force = false);
// Force-rewrites every block of the article in order; a block whose rewrite is empty keeps
// its source text. Returns "" when no block could be rewritten at all, so the caller keeps
// the rewrite it had.
u32 _rewrite_all_paras_force(u32v content, long level = 2);

// Both repairs below pair every source block with at most one output block, best pairs first,
// by the letters and digits the two share whatever their order (a rewrite that reorders
// sentences and uses other words is still its source's partner).
//
// Puts rewritten blocks back into source order and drops a block that repeats the one kept
// before it. Returns `out` unchanged when its paired blocks are in order or it shares too
// little with the source.
u32 _fix_paragraph_order(u32v orig, u32v out);
// When some source block has no partner in `out` (the model lost it), rebuilds one entry per
// source block, regenerating those without a partner. Otherwise returns `out` unchanged.
u32 _repair_missing_paragraphs(u32v orig, u32v out, long level = 2);
// Force-rewrites at most max_force output blocks that are still near-copies of a source
// block (closest copies first), each from the source block it copies. A copy of a heading,
// summary line or short single sentence is kept: those stay as they are on purpose.
u32 _fix_verbatim_paragraphs(u32v orig, u32v out, long level = 2, long max_force = 3);
// The leader-word passes (cleanup::fix_leader_words) on every paragraph of `out` against its
// source paragraph: the paragraph at the same place when both have as many, else the one it
// resembles most. `out` unchanged when no paragraph changes.
u32 fix_article_leaders(u32v orig, u32v out);

// ---- paragraph road ----

// One rewritten paragraph: the source paragraph exactly as passed in and its finished
// rewrite. The caller owns the list and may change new_text.
struct Segment {
  u32 orig;
  u32 new_text;
};

// Number of consecutive chunk units that share one token budget in paragraph mode.
constexpr long BATCH_SIZE = 4;

// One completion of a finished engine prompt: sampling is always on; the level picks the
// temperature (REWRITE_TEMP, else 0.5) and `sample` raises it by 0.25 (at most 0.95).
// Returns the engine's trimmed text, "" when nothing came. No cleanup.
u32 generate_one(u32v prompt, int max_new, bool sample = false, long level = 2);

// The output cleanup of one raw generation against its source: an empty or blank generation
// stays empty (no repair pass may turn it into words); any other goes through clean_english.
u32 clean_generation(u32v raw, u32v orig, const std::vector<u32>& global_terms);

// Up to max_retry + 1 completions (max_retry absent: 2, or 1 on a low-memory machine) with
// growing budgets; every output is cleaned against `orig` and the first one the retry test
// accepts comes back, varied without the model when it lightly copies the source. An absent
// `orig` means no source; an empty one is a source like any other. When all are rejected,
// the last cleaned output: varied without the model when it is still more than 0.65 similar
// to its source (source first), else as the model wrote it; the source itself varied without
// the model when every output was empty (empty for an empty or absent source) or the last
// one breaks the source's facts. `strict` has no effect.
u32 generate_with_retry(u32v prompt, int max_new, std::optional<u32v> orig = std::nullopt,
                        const std::vector<u32>& global_terms = {}, bool strict = false, long level = 2,
                        std::optional<int> max_retry = std::nullopt);

// Rewrites the chunks of one batch in order, all with the budget max_new: headings, summary
// lines and single short sentences pass through unchanged; every other chunk gets one
// completion, and the retrying generation when that output is unusable; finished with a
// closing mark. Exactly one text per chunk.
std::vector<u32> generate_batch(const std::vector<u32>& paras, int max_new, const std::vector<u32>& global_terms = {},
                                bool strict = false, long level = 2);

// Paragraph mode: every paragraph cut into chunks, the chunks rewritten in batches of
// BATCH_SIZE, each paragraph joined back, repaired and finished. One segment per paragraph,
// in order.
std::vector<Segment> rewrite_segments(const std::vector<u32>& paras, bool strict = true, long level = 2);

// `out`, a finished paragraph-mode article, with every paragraph whose source paragraph the
// batch passes through on purpose (heading, summary line, short single sentence) put back
// exactly as the source has it, so no later pass reshapes it. `out` unchanged when its
// paragraphs do not line up one to one with `paras`.
u32 keep_passed_through(const std::vector<u32>& paras, u32v out);

// A new rewrite of a paragraph whose rewrite `text` still copies its source `orig`: on a GPU
// engine outside a low-memory machine, `orig` is regenerated at level 5, checked hard,
// re-locked and finished; otherwise, when the regeneration is rejected, and on any failure,
// the model-free local rewrite of `text`. Never fails.
u32 _regen_echo_paragraph(u32v orig, u32v text);

}  // namespace zerafin::pipeline
