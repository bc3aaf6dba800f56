// The two machine facts the paragraph road reads before paying for a generation: a
// low-memory machine and a GPU engine. Tests may fix them for the calling thread.
#pragma once

#include <optional>

namespace zerafin::pipeline {

// Less than 6 GiB of memory available (_low_mem), unless the thread fixed it.
bool machine_low_mem();
// The engine runs in GPU mode (engine::ENGINE_MODE), unless the thread fixed it.
bool machine_engine_gpu();

// Fixes (or, with nullopt, releases) the answers of the calling thread only.
void set_thread_machine(std::optional<bool> low_mem, std::optional<bool> engine_gpu);

}  // namespace zerafin::pipeline
