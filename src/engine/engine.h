// The inference engine client: finds and starts the inference server, and obtains completions.
#pragma once

#include <functional>
#include <string>

#include "common/text.h"

namespace zerafin::engine {

// Options of a plain completion, defaults as the completion client fixes them.
struct GenerateOptions {
  int max_new = 200;
  bool sample = false;
  double temperature = 0.0;
  double repeat_penalty = 1.12;
  long seed = 1337;
};

// Plain completion: the trimmed "content" of the reply, or "" on any failure.
u32 generate(u32v prompt, const GenerateOptions& opts = {});

// Streamed completion: every non-empty piece goes to `callback` as it arrives; returns the
// pieces joined (untrimmed), also after a failure.
u32 generate_stream(u32v prompt, const GenerateOptions& opts = {},
                    const std::function<void(const u32&)>& callback = nullptr);

}  // namespace zerafin::engine
