// Machine flags: how strong the machine and the model are. None of them ever fails; each
// answers false when anything goes wrong while it is worked out.
#pragma once

#include <cstdint>
#include <optional>

namespace zerafin::pipeline {

// Less than 6 GiB of physical memory available now (not cached).
bool _low_mem();
// The engine runs in CPU mode, or the GPU has less than 6 GB of video memory (not cached).
bool _is_low_end();
// The first existing model file of the engine directory ("tmp_model.gguf", "Zerafin.enc",
// "Zerafin.lmke") lies strictly between 0.8 and 1.8 GiB. Cached for the process.
bool _is_qwen_model();
// No usable GPU. Cached for the process: a CPU lock written later does not change it.
bool _is_cpu_engine();

// The decisions behind the flags, on given figures (exposed for tests).
bool low_mem_from(std::optional<uint64_t> avail_phys_bytes);
bool low_end_from(bool engine_is_cpu, std::optional<double> vram_gb);
bool small_model_size(uint64_t bytes);

}  // namespace zerafin::pipeline
