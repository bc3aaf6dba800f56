#include "pipeline/machine_flags.h"

#include <string>

#include "common/files.h"
#include "common/flags.h"
#include "engine/engine.h"
#include "platform/memory.h"

namespace zerafin::pipeline {

namespace {

constexpr double kGiB = 1073741824.0;
// Below this much available memory, in GiB, the machine is a low-memory machine.
constexpr double kLowMemGiB = 6;
// Below this much video memory, in GB, a GPU machine is low-end. (Also 6: a separate rule.)
constexpr double kLowEndVramGb = 6;
// A model file strictly between these sizes, in GiB, is the small model.
constexpr double kSmallModelMinGiB = 0.8, kSmallModelMaxGiB = 1.8;

TriState IS_QWEN_MODEL;
TriState CPU_ENGINE_CACHE;

}  // namespace

bool low_mem_from(std::optional<uint64_t> avail) {
  if (!avail) return false;
  return static_cast<double>(*avail) / kGiB < kLowMemGiB;
}

bool low_end_from(bool engine_is_cpu, std::optional<double> vram_gb) {
  if (engine_is_cpu) return true;
  return vram_gb.has_value() && *vram_gb < kLowEndVramGb;
}

bool small_model_size(uint64_t bytes) {
  const double size = static_cast<double>(bytes) / kGiB;
  return kSmallModelMinGiB < size && size < kSmallModelMaxGiB;
}

bool _low_mem() {
  try {
    auto st = platform::memory_status();
    if (!st) return false;
    return low_mem_from(st->avail_phys);
  } catch (...) {
    return false;
  }
}

bool _is_low_end() {
  try {
    const bool cpu = !engine::engine_is_gpu();
    // Returns before the video memory is queried, so a failing query cannot turn a CPU engine's
    // answer into false.
    if (cpu) return true;
    return low_end_from(false, engine::_gpu_vram_gb());
  } catch (...) {
    return false;
  }
}

bool _is_qwen_model() {
  if (auto cached = IS_QWEN_MODEL.get()) return *cached;
  bool answer = false;
  try {
    const auto dir = engine::zerafin_dir();
    if (dir && !dir->empty()) {
      for (const char* name : {"tmp_model.gguf", "Zerafin.enc", "Zerafin.lmke"}) {
        const std::string path = path_join(*dir, name);
        if (!file_exists(path)) continue;
        const long long size = file_size(path);
        answer = size >= 0 && small_model_size(static_cast<uint64_t>(size));
        // The first file found decides alone: if it is 3 GiB, a 1 GiB file later in the list is
        // not looked at.
        break;
      }
    }
  } catch (...) {
    answer = false;
  }
  IS_QWEN_MODEL.set(answer);
  return answer;
}

bool _is_cpu_engine() {
  if (auto cached = CPU_ENGINE_CACHE.get()) return *cached;
  bool answer = false;
  try {
    answer = !engine::_detect_gpu();
  } catch (...) {
    answer = false;
  }
  // Later calls return this without detecting again.
  CPU_ENGINE_CACHE.set(answer);
  return answer;
}

}  // namespace zerafin::pipeline
