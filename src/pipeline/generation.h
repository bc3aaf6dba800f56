// The pipeline's one road to the model. Completions go to engine::generate unless the
// calling thread has installed a stand-in (tests drive the repairs with scripted replies).
#pragma once

#include <functional>

#include "common/text.h"
#include "engine/engine.h"

namespace zerafin::pipeline {

using Generator = std::function<u32(u32v prompt, const engine::GenerateOptions& opts)>;

// A plain completion for the calling thread: the thread's stand-in when one is set, else
// engine::generate, with number-lock leftovers deleted (strip_lock_leftovers) before any
// cleanup or echo filter sees the text. Never throws; a failure gives "", and so does a
// thread whose request is cancelled (set_thread_cancel), without asking the engine.
u32 generate_text(u32v prompt, const engine::GenerateOptions& opts);

// Sets (or, with an empty function, clears) the stand-in of the calling thread only.
void set_thread_generator(Generator g);

}  // namespace zerafin::pipeline
