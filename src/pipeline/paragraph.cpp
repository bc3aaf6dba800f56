// The paragraph road: one completion per chunk, generation with retry, the batch rewrite
// of paragraph mode and the regeneration of a paragraph that still copies its source.
#include <algorithm>
#include <exception>
#include <optional>

#include "checks/checks.h"
#include "guard/retry.h"
#include "guard/fact_guard.h"
#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "engine/engine.h"
#include "numbers/numbers.h"
#include "pipeline/generation.h"
#include "pipeline/machine_view.h"
#include "pipeline/pipeline.h"
#include "pipeline/machine_flags.h"

namespace zerafin::pipeline {

namespace {

thread_local std::optional<bool> t_low_mem;
thread_local std::optional<bool> t_engine_gpu;

constexpr double kDefaultTemperature = 0.5;
constexpr double kSampleRaise = 0.25;
constexpr double kTemperatureCap = 0.95;
constexpr long kRetryLevel = 5;
// A regeneration must resemble its source less than this (source first); 0.78 itself fails.
// (The review's bound after a local repair is also 0.78, compared the other way: another rule.)
constexpr double kRegenAcceptRatio = 0.78;
// Generation with retry, every attempt rejected: a last text more similar to its source than
// this (source first) still copies it and is varied without the model. (Other copy bounds share
// 0.65: separate rules.)
constexpr double kLastAttemptCopyRatio = 0.65;

// Budget of attempt k: as given for the first, then max_new * (1.3 + 0.3 k) truncated.
int attempt_budget(int max_new, int k) {
  if (k == 0) return max_new;
  return static_cast<int>(static_cast<double>(max_new) * (1.3 + 0.3 * k));
}

}  // namespace

u32 clean_generation(u32v raw, u32v orig, const std::vector<u32>& global_terms) {
  if (strip(raw).empty()) return U"";
  return cleanup::clean_english(raw, orig, global_terms);
}

bool machine_low_mem() { return t_low_mem ? *t_low_mem : _low_mem(); }
bool machine_engine_gpu() { return t_engine_gpu ? *t_engine_gpu : engine::engine_is_gpu(); }

void set_thread_machine(std::optional<bool> low_mem, std::optional<bool> engine_gpu) {
  t_low_mem = low_mem;
  t_engine_gpu = engine_gpu;
}

u32 generate_one(u32v prompt, int max_new, bool sample, long level) {
  double temperature = temperature_for(level, kDefaultTemperature);
  if (sample) temperature = std::min(temperature + kSampleRaise, kTemperatureCap);
  engine::GenerateOptions opts;
  opts.max_new = max_new;
  opts.sample = true;
  opts.temperature = temperature;
  return generate_text(prompt, opts);
}

u32 generate_with_retry(u32v prompt, int max_new, std::optional<u32v> orig, const std::vector<u32>& global_terms,
                        bool /*strict*/, long level, std::optional<int> max_retry) {
  const int retries = max_retry ? std::max(0, *max_retry) : (machine_low_mem() ? 1 : 2);
  // The cleanups and the light-copy test read an absent source as "".
  const u32v source = orig.value_or(U"");
  const long misses = engine::thread_engine_misses();
  u32 text;
  for (int k = 0; k <= retries; ++k) {
    const u32 raw = generate_one(prompt, attempt_budget(max_new, k), k > 0, k > 0 ? kRetryLevel : level);
    text = clean_generation(raw, source, global_terms);
    if (guard::_need_retry(text, orig, global_terms)) continue;
    if (checks::_mild_echo(text, source)) text = cleanup::_light_postprocess(text, source);
    forget_origin(source);
    return text;
  }
  // Every attempt was rejected: the last one's cleaned text, varied without the model where
  // it still copies its source, else as the model wrote it. When nothing usable came at all,
  // the source stands in, varied without the model, rather than padding made of an empty
  // text; so it does when that text lost a number of the source or holds instruction text.
  if (strip(text).empty()) {
    if (strip(source).empty()) return u32();
    note_origin(source, "local", empty_cause(misses));
    return cleanup::_light_postprocess(source, source);
  }
  if (orig && guard::breaks_facts(source, text)) {
    note_origin(source, "local", "facts");
    return cleanup::_light_postprocess(source, source);
  }
  forget_origin(source);
  if (orig && similarity_ratio(source, text) > kLastAttemptCopyRatio) return cleanup::_light_postprocess(text, source);
  return text;
}

std::vector<u32> generate_batch(const std::vector<u32>& paras, int max_new, const std::vector<u32>& global_terms,
                                bool strict, long level) {
  std::vector<u32> prompts;
  prompts.reserve(paras.size());
  for (const u32& p : paras) prompts.push_back(build_prompt(p, strict, level, U""));

  std::vector<u32> results;
  results.reserve(paras.size());
  for (size_t i = 0; i < paras.size(); ++i) {
    const u32& p = paras[i];
    if (passes_through(p)) {
      forget_origin(p);
      results.push_back(p);
      continue;
    }
    const u32 raw = generate_one(prompts[i], max_new, false, level);
    u32 text = clean_generation(raw, p, global_terms);
    if (guard::_need_retry(text, p, global_terms)) {
      text = generate_with_retry(prompts[i], max_new, p, global_terms, false, level);
    } else {
      forget_origin(p);
    }
    results.push_back(finish_chunk(text, p));
  }
  return results;
}

std::vector<Segment> rewrite_segments(const std::vector<u32>& paras, bool strict, long level) {
  const std::vector<u32> global_terms = cleanup::extract_global_terms(paras);

  std::vector<ChunkUnit> units;
  for (size_t pi = 0; pi < paras.size(); ++pi)
    for (u32& chunk : split_chunk(paras[pi])) units.push_back({static_cast<long>(pi), std::move(chunk), U""});

  // The sub-results of every paragraph, in unit order.
  std::vector<std::vector<SubResult>> results(paras.size());
  for (size_t start = 0; start < units.size(); start += BATCH_SIZE) {
    const size_t end = std::min(units.size(), start + static_cast<size_t>(BATCH_SIZE));
    std::vector<u32> batch;
    int max_new = 0;
    for (size_t u = start; u < end; ++u) {
      batch.push_back(units[u].text);
      max_new = std::max(max_new, max_new_for(static_cast<long>(units[u].text.size()), level));
    }
    const std::vector<u32> new_batch = generate_batch(batch, max_new, global_terms, strict, level);
    for (size_t u = start; u < end && u - start < new_batch.size(); ++u)
      results[static_cast<size_t>(units[u].index)].push_back({new_batch[u - start], units[u].sep});
  }

  // A paragraph cut into chunks carries the note of its first chunk that stood in.
  if (thread_origins()) {
    std::vector<std::optional<ParagraphOrigin>> noted(paras.size());
    for (const ChunkUnit& u : units) {
      auto& n = noted[static_cast<size_t>(u.index)];
      if (!n || n->source != "local") {
        if (auto o = find_origin(u.text)) n = o;
      }
    }
    for (size_t pi = 0; pi < paras.size(); ++pi) {
      if (noted[pi]) {
        thread_origins()->note(paras[pi], *noted[pi]);
      } else {
        forget_origin(paras[pi]);
      }
    }
  }

  std::vector<Segment> segments;
  segments.reserve(paras.size());
  for (size_t pi = 0; pi < paras.size(); ++pi) {
    const u32& p = paras[pi];
    u32 joined = join_subs(results[pi]);
    joined = numbers::lock_halluc_retain(p, joined);
    joined = cleanup::post_correct_text(p, joined);
    joined = finalize_segment(joined, p);
    joined = checks::strip_echoed_rules(joined, p);
    segments.push_back({p, std::move(joined)});
  }
  return segments;
}

u32 keep_passed_through(const std::vector<u32>& paras, u32v out) {
  std::vector<u32> blocks = block_list(out);
  if (blocks.size() != paras.size()) return u32(out);
  bool changed = false;
  for (size_t i = 0; i < paras.size(); ++i) {
    const u32& p = paras[i];
    if (blocks[i] == p || !passes_through(p)) continue;
    blocks[i] = p;
    changed = true;
  }
  return changed ? join(blocks, U"\n\n") : u32(out);
}

u32 _regen_echo_paragraph(u32v orig, u32v text) {
  // Headings, summary lines and short single sentences are passed through on purpose: they
  // are no copies to repair.
  if (passes_through(orig)) return u32(text);
  if (machine_low_mem() || !machine_engine_gpu()) return cleanup::_light_postprocess(text, orig);
  // The regeneration notes its own outcome; only an accepted one changes what the paragraph
  // was noted as.
  const std::optional<ParagraphOrigin> before = find_origin(orig);
  const auto restore = [&] {
    if (!thread_origins()) return;
    if (before) {
      thread_origins()->note(orig, *before);
    } else {
      forget_origin(orig);
    }
  };
  try {
    const u32 prompt = build_prompt(orig, true, 5);
    const int budget = max_new_for(static_cast<long>(orig.size()), 5);
    u32 regen = generate_with_retry(prompt, budget, orig, {}, true, 5);
    if (!regen.empty()) regen = checks::strip_echo_blocks(regen, orig);
    const bool accepted = !regen.empty() && !checks::_has_garble(regen) &&
                          similarity_ratio(orig, regen) < kRegenAcceptRatio && !guard::_need_retry(regen, orig) &&
                          !checks::_mild_echo(regen, orig);
    if (accepted) {
      regen = numbers::restore_numbers(orig, regen);
      regen = numbers::lock_numbers(orig, regen);
      regen = numbers::lock_units(orig, regen);
      regen = numbers::lock_yuan(orig, regen);
      note_origin(orig, "repaired", "copy");
      return finalize_segment(regen, orig);
    }
  } catch (...) {
    // Any failure of the regeneration falls back to the local rewrite below.
  }
  restore();
  return cleanup::_light_postprocess(text, orig);
}

}  // namespace zerafin::pipeline
