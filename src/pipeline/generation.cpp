#include "pipeline/generation.h"

#include <exception>

#include "common/regex.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {

namespace {
thread_local Generator t_generator;
thread_local std::function<bool()> t_cancelled;

// A number-lock line the model copied into its output: opened by one of four brackets,
// closed by the nearest "/数字锁定" (with a "]" behind it) on the same line, or the end.
const Regex LOCK_LEFTOVER_RE(U"[\\[\\]【】]数字锁定[^\\n]*?(?:/数字锁定\\]|/数字锁定|$)");
}  // namespace

u32 strip_lock_leftovers(u32v raw) { return LOCK_LEFTOVER_RE.sub(U"", raw); }

void set_thread_cancel(std::function<bool()> cancelled) { t_cancelled = std::move(cancelled); }

bool thread_cancelled() { return t_cancelled && t_cancelled(); }

u32 generate_text(u32v prompt, const engine::GenerateOptions& opts) {
  // A cancelled request asks for nothing more: every step after it sees an empty reply.
  if (thread_cancelled()) return U"";
  try {
    if (t_generator) return strip_lock_leftovers(t_generator(prompt, opts));
    return strip_lock_leftovers(engine::generate(prompt, opts));
  } catch (const std::exception&) {
    return U"";
  }
}

void set_thread_generator(Generator g) { t_generator = std::move(g); }

}  // namespace zerafin::pipeline
