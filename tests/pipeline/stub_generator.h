// A scripted stand-in for the model on the test's own thread: records every request and
// answers from a function of the prompt's user part.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "pipeline/generation.h"

namespace zerafin::pipeline::testing {

struct Request {
  u32 prompt;
  engine::GenerateOptions opts;
};

// The user part of a ChatML prompt.
inline u32 user_part(u32v prompt) {
  const u32v open = U"<|im_start|>user\n";
  const u32v close = U"<|im_end|>\n<|im_start|>assistant\n";
  const size_t a = prompt.find(open);
  if (a == u32v::npos) return U"";
  const size_t from = a + open.size();
  const size_t b = prompt.find(close, from);
  return u32(prompt.substr(from, b == u32v::npos ? u32v::npos : b - from));
}

// The system part of a ChatML prompt.
inline u32 system_part(u32v prompt) {
  const u32v open = U"<|im_start|>system\n";
  const u32v close = U"<|im_end|>\n<|im_start|>user\n";
  const size_t a = prompt.find(open);
  if (a == u32v::npos) return U"";
  const size_t from = a + open.size();
  return u32(prompt.substr(from, prompt.find(close, from) - from));
}

class StubModel {
 public:
  using Reply = std::function<u32(const u32& user)>;
  explicit StubModel(Reply reply) : reply_(std::move(reply)) {
    set_thread_generator([this](u32v prompt, const engine::GenerateOptions& o) {
      requests.push_back({u32(prompt), o});
      return reply_(user_part(prompt));
    });
  }
  ~StubModel() { set_thread_generator(nullptr); }
  StubModel(const StubModel&) = delete;
  StubModel& operator=(const StubModel&) = delete;

  std::vector<Request> requests;

 private:
  Reply reply_;
};

}  // namespace zerafin::pipeline::testing
