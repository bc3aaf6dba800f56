// A scripted stand-in for the model on the test's own thread: records every request and
// answers from a function of the prompt's user part; and the prompt helpers of the tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "pipeline/generation.h"
#include "support/support.h"

namespace zerafin::pipeline::testing {

struct Request {
  u32 prompt;
  engine::GenerateOptions opts;
};

// The text of a ChatML prompt between `open` and `close` (or the end).
inline u32 chatml_part(u32v prompt, u32v open, u32v close) {
  const size_t a = prompt.find(open);
  if (a == u32v::npos) return U"";
  const size_t from = a + open.size();
  const size_t b = prompt.find(close, from);
  return u32(prompt.substr(from, b == u32v::npos ? u32v::npos : b - from));
}

// The user part of a ChatML prompt.
inline u32 user_part(u32v prompt) {
  return chatml_part(prompt, U"<|im_start|>user\n", U"<|im_end|>\n<|im_start|>assistant\n");
}

// The system part of a ChatML prompt.
inline u32 system_part(u32v prompt) {
  return chatml_part(prompt, U"<|im_start|>system\n", U"<|im_end|>\n<|im_start|>user\n");
}

// A committed prompt fixture, byte for byte.
inline std::string read_fixture(const std::string& name) {
  const std::string path = std::string(ZERAFIN_FIXTURES) + "/prompts/" + name;
  EXPECT_TRUE(zerafin::testing::path_exists(path)) << name;
  return zerafin::testing::read_all(path);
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
