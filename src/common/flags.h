// Process-wide flags.
#pragma once

#include <atomic>
#include <optional>

namespace zerafin {

// A cache that is unknown, true or false; read and written whole. A racy double
// computation of the value is harmless where it is used.
class TriState {
 public:
  std::optional<bool> get() const {
    int v = v_.load();
    if (v < 0) return std::nullopt;
    return v == 1;
  }
  void set(bool b) { v_.store(b ? 1 : 0); }
  void reset() { v_.store(-1); }

 private:
  std::atomic<int> v_{-1};
};

}  // namespace zerafin
