// Engine start and supervision: adoption, launch in GPU or CPU mode, CPU fallback and the
// GPU crash rule.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "common/files.h"
#include "common/log.h"
#include "engine/internal.h"
#include "platform/fd.h"
#include "platform/launch.h"
#include "platform/process.h"
#include "platform/sockets.h"

namespace zerafin::engine {

namespace {
std::atomic<bool> READY{false};
std::mutex LOCK;                     // the start lock
std::atomic<pid_t> ENGINE_PROC{-1};  // written only under LOCK

// Wait for a failed GPU server to exit before the CPU fallback starts, in seconds.
constexpr double kKillWaitSeconds = 10.0;
// The GPU attempt waits for readiness at most this long, in seconds; the CPU start gets the
// whole time-out.
constexpr double kGpuStartWaitSeconds = 45.0;
// How often a starting server is asked whether it answers.
constexpr std::chrono::seconds kReadyPoll{1};

// The format must take exactly one double.
std::string fmt1(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Cleared by a later adoption or successful start, so a new refusal after that is printed again.
std::atomic<bool> REFUSAL_SAID{false};  // the refused server's line was printed

bool owned_by_us() { return platform::loopback_listener_owned_by(ZERAFIN_PORT, getuid()); }

// The mode of a server found answering, labelled once when it is adopted: what the
// command line of the process behind the listening socket asks for, else the GPU probe.
EngineMode adopted_mode() {
  for (const auto& l : platform::loopback_listeners(ZERAFIN_PORT)) {
    auto pid = platform::socket_holder(l.inode);
    // A listener whose process cannot be found is passed over; the first command line with a
    // readable layer count decides.
    if (!pid) continue;
    if (auto m = mode_from_command_line(platform::command_line_of(*pid))) return *m;
  }
  return _detect_gpu() ? EngineMode::GPU : EngineMode::CPU;
}

// "engine.log" in the engine directory, opened for appending, or the null device.
int _engine_log_file() { return platform::open_append_or_null(path_join(state().dir, "engine.log")); }

struct StartSettings {
  std::string exe, model, cwd;
  // Borrowed from start_locked(), which keeps the descriptor for both launches.
  int elog = -1;
};

// Seconds from process creation to the first good health check, or nullopt.
std::optional<double> launch_and_wait(const StartSettings& s, int ngl, double wait_secs) {
  int np, t = 0;
  if (ngl != 0) {
    np = _gpu_parallel_slots();
    log_line("[ZerafinAPI] 推理模式: GPU(CUDA) + 并发x" + std::to_string(np) + "（按显存自适应）");
  } else {
    np = _cpu_parallel_slots();
    t = _cpu_threads(np);
    log_line("[ZerafinAPI] 推理模式: CPU + 并发x" + std::to_string(np) + " + 线程" + std::to_string(t) +
             "（内存/核心自适应）");
  }
  auto argv = engine_command_line(s.exe, s.model, ngl, np, t);
  auto r = platform::launch_detached(argv, s.cwd, s.elog);
  if (!r.ok()) {
    log_line("[ZerafinAPI] 启动失败: " + r.error);
    return std::nullopt;
  }
  ENGINE_PROC.store(r.pid);
  auto t0 = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  while (elapsed() < wait_secs) {
    if (server_answering_ours()) return elapsed();
    std::this_thread::sleep_for(kReadyPoll);
  }
  return std::nullopt;
}

bool start_locked(double timeout) {
  // Adoption.
  if (is_running()) {
    if (!owned_by_us()) {
      // Said once; every completion comes here again while that server holds the port.
      if (!REFUSAL_SAID.exchange(true))
        log_line("[ZerafinAPI] 127.0.0.1:5002 上已有服务在应答，但其监听端口不属于当前用户，不接管也不启动");
      return false;
    }
    ENGINE_MODE.store(adopted_mode());
    READY.store(true);
    REFUSAL_SAID.store(false);
    return true;
  }
  const EngineState& st = state();
  std::string exe_shown = st.exe ? *st.exe : path_join(st.dir, EXE_NAME);
  if (!st.exe || !file_exists(*st.exe)) {
    log_line("[ZerafinAPI] 未找到 " + exe_shown);
    return false;
  }
  if (!st.model || !file_exists(*st.model)) {
    log_line("[ZerafinAPI] 未找到模型 " + (st.model ? *st.model : path_join(st.dir, PLAIN_MODEL_NAME)));
    return false;
  }
  std::string why;
  if (!platform::file_trusted_for_exec(*st.exe, &why)) {
    log_line("[ZerafinAPI] 拒绝启动 " + *st.exe + "：可执行文件须属于当前用户或 root，且不可被组或他人写入（" + why +
             "）");
    return false;
  }
  StartSettings s;
  s.model = *st.model;
  if (_is_encrypted_model(*st.model)) {
    log_line("[ZerafinAPI] 检测到加密模型，解密中...");
    auto plain = _decrypt_model(*st.model);
    if (!plain) return false;
    s.model = *plain;
  }
  s.exe = *st.exe;
  s.cwd = st.dir;
  log_line("[ZerafinAPI] 启动 " + s.exe + " (模型 " + s.model + ")...");

  platform::Fd elog;
  try {
    elog.reset(_engine_log_file());
    s.elog = elog.fd;
    auto ready = [](EngineMode mode, const char* fmt, double secs) {
      READY.store(true);
      ENGINE_MODE.store(mode);
      REFUSAL_SAID.store(false);
      log_line(fmt1(fmt, secs));
      return true;
    };
    GpuProbeOnce probe_once;  // the automatic CPU lock and the layer count share one probe
    _ensure_auto_nogpu();
    int ngl = _gpu_layers();
    if (ngl != 0) {
      if (auto t = launch_and_wait(s, ngl, std::min(timeout, kGpuStartWaitSeconds)))
        return ready(EngineMode::GPU, "[ZerafinAPI] 就绪，模型加载耗时 %.1fs (GPU)", *t);
      log_line("[ZerafinAPI] GPU 模式启动失败/超时，自动降级 CPU（写 nogpu.txt）");
      pid_t old = ENGINE_PROC.load();
      if (old > 0 && platform::kill_now(old)) platform::wait_for_exit(old, kKillWaitSeconds);
      std::string err;
      write_lock_files("auto-fallback: GPU 模式启动失败，自动降级 CPU", &err);
      if (auto t = launch_and_wait(s, 0, timeout))
        return ready(EngineMode::CPU, "[ZerafinAPI] 就绪，模型加载耗时 %.1fs (CPU降级)", *t);
      log_line("[ZerafinAPI] CPU 降级也启动超时");
      return false;
    }
    if (auto t = launch_and_wait(s, 0, timeout))
      return ready(EngineMode::CPU, "[ZerafinAPI] 就绪，模型加载耗时 %.1fs", *t);
    log_line("[ZerafinAPI] 启动超时");
    return false;
  } catch (const std::exception& e) {
    log_line(std::string("[ZerafinAPI] 启动失败: ") + e.what());
    return false;
  }
}
}  // namespace

bool engine_ready() { return READY.load(); }
bool model_loaded() { return READY.load() && server_answering_ours(); }
void reset_start_state() {
  REFUSAL_SAID.store(false);
  READY.store(false);
  ENGINE_PROC.store(-1);
  ENGINE_MODE.store(EngineMode::CPU);
}

bool server_answering_ours() { return is_running() && owned_by_us(); }

std::vector<std::string> engine_command_line(const std::string& exe, const std::string& model, int ngl, int np,
                                             int threads) {
  std::vector<std::string> a{exe,
                             "-m",
                             model,
                             "--host",
                             ZERAFIN_HOST,
                             "--port",
                             std::to_string(ZERAFIN_PORT),
                             "-c",
                             ngl != 0 ? "4096" : "8192",
                             "-ngl",
                             std::to_string(ngl),
                             "-np",
                             std::to_string(np)};
  if (ngl == 0) {
    a.push_back("-t");
    a.push_back(std::to_string(threads));
  }
  return a;
}

std::optional<EngineMode> mode_from_command_line(const std::vector<std::string>& argv) {
  std::optional<std::string> layers;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    for (const char* flag : {"-ngl", "--gpu-layers", "--n-gpu-layers"}) {
      const std::string f = flag;
      if (a == f && i + 1 < argv.size())
        layers = argv[i + 1];
      else if (a.rfind(f + "=", 0) == 0)
        layers = a.substr(f.size() + 1);
    }
  }
  if (!layers || layers->empty() || layers->find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return layers->find_first_not_of('0') == std::string::npos ? EngineMode::CPU : EngineMode::GPU;
}

bool ensure_started(double timeout) {
  init();
  // The fast path asks no hardware probe: the mode was settled at launch or adoption.
  if (READY.load() && server_answering_ours()) return true;
  // Concurrent callers queue here; start_locked() then checks again whether a server is running.
  std::lock_guard<std::mutex> g(LOCK);
  return start_locked(timeout);
}

bool load_model() { return ensure_started(); }

// A time-out does not count as a crash, nor does a refused connection; only a connection lost
// during the reply does.
bool _is_engine_crashed(const ExchangeError& e) { return e.kind == ExchangeError::Kind::Lost; }

void _mark_gpu_crashed() {
  // Several completions may fail on the same crash; once the first has switched the mode to CPU,
  // later ones return here.
  if (ENGINE_MODE.load() != EngineMode::GPU) return;
  std::string err;
  if (!write_lock_files("auto-fallback: GPU 运行时 CUDA 崩溃，锁死 CPU 推理", &err)) {
    log_line("[ZerafinAPI] 写 nogpu.txt 失败: " + first_chars(err, 80));
    return;
  }
  // Reached only with the lock written. Clearing READY sends the next ensure_started() past its
  // fast path, and a launch from there finds nogpu.txt and uses the CPU.
  READY.store(false);
  ENGINE_MODE.store(EngineMode::CPU);
  log_line("[ZerafinAPI] GPU 运行时崩溃，已写 nogpu.txt 锁死 CPU（避免崩溃-重启死循环）");
}

}  // namespace zerafin::engine
