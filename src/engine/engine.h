// The inference engine client: finds and starts the inference server, and obtains completions.
//
// Nothing here throws in normal operation; a failing call returns its neutral value and may
// print one "[ZerafinAPI] " line. Every function may be called from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Why a completion exchange with the server failed.
enum class CompletionFailure : int {
  None = 0,
  Request,  // connecting or sending failed
  Lost,     // the connection was lost while waiting for or reading the reply
  Timeout,  // no byte within the time-out
  Status,   // an HTTP error status
  Reply,    // a malformed reply
};

// How the completions of one request went: a request that asked and got nothing back knows
// its text is not the model's, and why.
struct CompletionTally {
  std::atomic<long> asked{0};
  std::atomic<long> answered{0};     // the reply held text
  std::atomic<long> not_started{0};  // no server could be had (none found, or never ready)
  std::atomic<long> failed{0};       // the exchange with the server failed
  // The latest failed exchange: its CompletionFailure, and its HTTP status when it was one.
  std::atomic<int> last_failure{0};
  std::atomic<int> last_status{0};
};
// The tally the calling thread's completions count on (nullptr: none).
void set_thread_tally(std::shared_ptr<CompletionTally> tally);
std::shared_ptr<CompletionTally> thread_tally();
// Completions of the calling thread so far (whatever tally it counts on) that found no server
// or whose exchange failed: a caller compares two readings to tell whether the engine let
// its own completions down.
long thread_engine_misses();

// ---- engine start ----

enum class EngineMode : int { CPU = 0, GPU = 1 };
// The mode of the running server: for a server this process launched, the mode it was
// launched in; for an adopted one, what its command line says (else the GPU probe), set
// once at adoption. "CPU" until a start or adoption. Read freely from any thread.
extern std::atomic<EngineMode> ENGINE_MODE;
inline bool engine_is_gpu() { return ENGINE_MODE.load() == EngineMode::GPU; }
// "CPU" or "GPU".
const char* engine_mode_name();

// Takes the container password setting (ZERAFIN_MODEL_PASSWORD) out of the environment and
// keeps it inside the engine client, so that no child process (probe tools, the inference
// server) inherits it and the process's own initial environment block (/proc/<pid>/environ)
// no longer holds it. Call once at start-up, before any other thread runs.
void capture_secret_settings();

// Sets up the engine client once (engine directory choice, which runs the driver probes);
// later callers return at once, concurrent first callers wait for the first.
void init();

// Health check: GET /health on the server, 3 s per wait; true exactly on status 200.
bool is_running();

// True when the server that answers is one this process launched or adopted, and its
// listening socket belongs to this user: the model is there to be used. A server refused
// under that rule (another user's) answers is_running() but not this.
bool model_loaded();

// Makes sure a server answers: adopts one already answering (when its listening socket
// belongs to this user), or decrypts the model when needed and launches one, GPU first
// when the machine qualifies, falling back to CPU. Serialised by the start lock; false
// when the start failed (the reason is printed).
inline constexpr double kStartTimeoutSeconds = 120;
bool ensure_started(double timeout_s = kStartTimeoutSeconds);

// The service's entry: init() and ensure_started() with the default time-out.
bool load_model();

// ---- engine directory (fixed after init) ----

// The engine directory, the executable and the model file chosen at set-up; the last two
// are nullopt when the search found none. Each call runs init() first.
std::optional<std::string> zerafin_dir();
std::optional<std::string> zerafin_exe();
std::optional<std::string> zerafin_model();
// The directories the engine search looked in, in order (the program directory last).
std::vector<std::string> engine_search_dirs();

// ---- machine probes ----

// True when the server can use an NVIDIA GPU now: no "nogpu.txt" in the engine directory,
// the driver passes its checks, the CUDA libraries are present and nvidia-smi lists a GPU.
// Not cached (except within one start, which asks once); each distinct decision is logged
// once per process.
bool _detect_gpu();
// Total video memory of the first GPU in GB (MiB / 1024), or nullopt when unknown.
std::optional<double> _gpu_vram_gb();
// Physical processor cores (at least 1), probed once per process.
int _physical_cores();

}  // namespace zerafin::engine
