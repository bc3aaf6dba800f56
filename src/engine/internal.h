// Inner operations of the engine client, shared by its source files and its tests.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/flags.h"
#include "common/json.h"
#include "engine/engine.h"

namespace zerafin::engine {

inline constexpr const char* ZERAFIN_HOST = "127.0.0.1";
inline constexpr int ZERAFIN_PORT = 5002;
inline constexpr const char* ZERAFIN_URL = "http://127.0.0.1:5002";
inline constexpr const char* EXE_NAME = "ZerafinAPI.exe";
inline constexpr const char* ENC_MODEL_NAME = "Zerafin.enc";
inline constexpr const char* PLAIN_MODEL_NAME = "Zerafin.lmke";
inline constexpr const char* TMP_PLAIN_NAME = "tmp_model.gguf";
inline constexpr const char* PASSWORD_SETTING = "ZERAFIN_MODEL_PASSWORD";

// ---- small shared values ----

// A text read and written whole from several threads.
class SharedText {
 public:
  std::string get() const {
    std::lock_guard<std::mutex> g(mu_);
    return s_;
  }
  void set(std::string s) {
    std::lock_guard<std::mutex> g(mu_);
    s_ = std::move(s);
  }

 private:
  mutable std::mutex mu_;
  std::string s_;
};

// ---- module state (set up once by init()) ----

struct EngineState {
  std::string base;                     // program directory
  std::string root;                     // its parent
  std::vector<std::string> candidates;  // resolved engine dirs, then base
  std::string dir;                      // ZERAFIN_DIR
  std::optional<std::string> exe;       // ZERAFIN_EXE
  std::optional<std::string> model;     // ZERAFIN_MODEL
  std::optional<std::string> password;  // the container password setting (never logged)
};
const EngineState& state();

// Test hook: forgets every cache and set-up, then sets the state up again with `base` as the
// program directory (the environment is read afresh). Not for concurrent use.
void reset_for_tests(const std::string& base);

// ---- engine directory ----
bool _is_ascii_path(std::string_view p);
// Candidate engine directories in order (without base); drive-root candidates whose drive
// is not mapped are left out.
std::vector<std::string> _resolve_engine_dirs(const std::string& base, bool gpu);
struct DirChoice {
  std::string dir;
  std::optional<std::string> exe, model;
};
DirChoice choose_engine_dir(const std::vector<std::string>& candidates);

// ---- machine paths ----
// SystemRoot (default "C:\Windows") as a host path; nullopt when its drive is not mapped.
std::optional<std::string> system_root();
// "nvidia-smi", then SystemRoot/System32/nvidia-smi.exe (when mapped).
std::vector<std::string> smi_candidates();

// ---- NVIDIA driver checks ----
using CudaVersion = std::pair<int, int>;
bool _scan_nvcuda_symbol();
std::string _nvcuda_fail_reason();
std::optional<CudaVersion> _cuda_ver_from_driver_no(const std::string& smi_bin);
bool _cuda12_driver_ok();
bool _nvcuda_supports_vmm();
bool _has_real_nvidia_gpu();
std::string nvcuda_fail_reason_text();  // _NVCUDA_FAIL_REASON
std::string cuda12_fail_reason_text();  // _CUDA12_FAIL_REASON
void reset_driver_caches();

// ---- GPU detection, sizing and the automatic CPU lock ----
// While one lives on a thread, _detect_gpu() on that thread runs its driver checks and its
// nvidia-smi enumeration at most once (the CPU lock file is still tested at every call):
// a start asks the machine once for the server it launches.
class GpuProbeOnce {
 public:
  GpuProbeOnce();
  ~GpuProbeOnce();
  GpuProbeOnce(const GpuProbeOnce&) = delete;
  GpuProbeOnce& operator=(const GpuProbeOnce&) = delete;

 private:
  std::optional<bool> answer_;
  std::optional<bool>* prev_;
};
int _gpu_layers();
void _log_gpu_mode(const std::string& msg);
std::optional<double> _gpu_compute_cap();
int _gpu_parallel_slots();
bool _should_auto_cpu();
void _ensure_auto_nogpu();
void reset_gpu_log();
inline constexpr double kAutoCpuMaxVram = 4.0;
inline constexpr int kAutoCpuMinCores = 4;

// ---- CPU and memory sizing ----
int _cpu_parallel_slots();
int _cpu_threads(int np = 1);
// The slot rules on given figures (GiB, physical cores).
int cpu_slots_for(double total_gib, double avail_gib, int cores);
// The thread rule on a given logical processor count (0 = unknown).
int cpu_threads_for(unsigned logical, int np, int physical);
// Parses probe outputs: wmic (first all-digit line 1..64) and PowerShell (digits of a line).
std::optional<int> parse_wmic_cores(std::string_view out);
std::optional<int> parse_powershell_cores(std::string_view out);
void reset_core_cache();

// ---- encrypted model container ----
bool _is_encrypted_model(const std::string& path);
std::optional<std::string> _decrypt_model(const std::string& path);
// PBKDF2-HMAC-SHA256 with a 32-byte result (the container key derivation); false on a
// failure of the hash functions.
bool pbkdf2_sha256(std::string_view password, const unsigned char* salt, size_t salt_len, int iterations,
                   unsigned char out[32]);
// Removes the temporary files of decryptions that were interrupted ("tmp_model.gguf." and six
// letters or digits) from dir: only this user's regular files that no live decryption holds
// locked. Each removal is logged.
void remove_stale_decryptions(const std::string& dir);
void reset_tmp_plain();

// ---- engine start ----
// A failure of a completion exchange, classified where it happened.
struct ExchangeError {
  enum class Kind {
    Request,  // connecting or sending failed
    Lost,     // the connection was lost while waiting for or reading the reply
    Timeout,  // no byte within the time-out
    Status,   // HTTP error status
    Reply,    // malformed reply, or a failing callback
  };
  Kind kind = Kind::Reply;
  std::string description;
};
bool _is_engine_crashed(const ExchangeError& e);
void _mark_gpu_crashed();
// Engine command line of one launch.
std::vector<std::string> engine_command_line(const std::string& exe, const std::string& model, int ngl, int np,
                                             int threads);
// The server answers and its listening socket belongs to this user.
bool server_answering_ours();
// The engine mode a server command line asks for: its GPU layer count ("-ngl",
// "--gpu-layers" or "--n-gpu-layers", the last one given) 0 is CPU, above 0 GPU; nullopt
// when the line names no count it can be told from.
std::optional<EngineMode> mode_from_command_line(const std::vector<std::string>& argv);
bool engine_ready();       // _READY
void reset_start_state();  // _READY false, no process, mode CPU

// ---- completion client ----
// The body of a completion request, byte for byte.
std::string completion_body(u32v prompt, const GenerateOptions& o, bool stream);
// Stream event parser: feed bytes; returns false when the read must end (stop event, or a
// failure recorded in `failure`). A character whose UTF-8 bytes the server split across two
// events is kept back at the end of the first piece and passed on whole with the next.
class EventParser {
 public:
  explicit EventParser(const std::function<void(const u32&)>& cb) : cb_(cb) {}
  bool feed(char byte);
  // The read has ended: bytes still kept back (a character the stream never completed)
  // are passed on as U+FFFD.
  void finish();
  const u32& full() const { return full_; }
  bool stopped() const { return stopped_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  bool deliver(const u32& piece);
  const std::function<void(const u32&)>& cb_;
  std::string buf_;
  std::string held_;  // the bytes of a character begun at the end of the last piece
  u32 full_;
  bool stopped_ = false;
  std::optional<std::string> failure_;
};

// Writes a small text file in place (UTF-8, no BOM); false with a Python-style description.
bool write_text_file(const std::string& path, std::string_view text, std::string* error);
// The CPU lock: "nogpu.txt" with text, then "nogpu.auto" with "auto", in the engine
// directory; false with the description of the first failure.
bool write_lock_files(const char* text, std::string* err);
// Something (a file, a directory, ...) is at p.
bool exists_any(const std::string& p);
// Python's OSError text for the current errno: "[Errno N] message: 'path'".
std::string errno_text(const std::string& path);
// First n code points of a UTF-8 text.
std::string first_chars(std::string_view utf8, size_t n);

}  // namespace zerafin::engine
