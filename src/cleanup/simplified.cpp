#include "cleanup/simplified.h"

#include <opencc/SimpleConverter.hpp>

#include <memory>
#include <mutex>
#include <string>

#include "common/log.h"

namespace zerafin::cleanup {

namespace {

// Traditional characters and phrases to Simplified; Simplified text passes unchanged. (The
// Taiwan-to-mainland tables would read Simplified input as Taiwanese and swap its vocabulary:
// 什么 -> 什幺, 文件 -> 文档, 核心 -> 内核.)
constexpr const char* kTable = "/usr/share/opencc/t2s.json";

struct Converter {
  std::unique_ptr<opencc::SimpleConverter> conv;
  // The library does not promise that one converter may run on several threads at once;
  // a conversion takes microseconds, so they take turns.
  std::mutex mu;
};

Converter& converter() {
  static Converter* c = [] {
    auto* made = new Converter;
    try {
      made->conv = std::make_unique<opencc::SimpleConverter>(kTable);
    } catch (...) {
      log_line(std::string("[opencc] conversion table unusable, text left as it is: ") + kTable);
    }
    return made;
  }();
  return *c;
}

}  // namespace

u32 to_simplified(u32v text) {
  if (text.empty()) return u32();
  Converter& c = converter();
  if (!c.conv) return u32(text);
  std::string in = to_utf8(text);
  std::string out;
  try {
    std::lock_guard<std::mutex> lock(c.mu);
    out = c.conv->Convert(in);
  } catch (const std::exception&) {
    return u32(text);
  }
  return from_utf8(out);
}

}  // namespace zerafin::cleanup
