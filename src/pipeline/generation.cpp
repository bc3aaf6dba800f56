#include "pipeline/generation.h"

#include <exception>

namespace zerafin::pipeline {

namespace {
thread_local Generator t_generator;
}

u32 generate_text(u32v prompt, const engine::GenerateOptions& opts) {
  try {
    if (t_generator) return t_generator(prompt, opts);
    return engine::generate(prompt, opts);
  } catch (const std::exception&) {
    return U"";
  }
}

void set_thread_generator(Generator g) { t_generator = std::move(g); }

}  // namespace zerafin::pipeline
