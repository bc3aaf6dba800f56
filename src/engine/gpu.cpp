// NVIDIA driver checks, GPU detection, GPU sizing and the automatic CPU lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "common/files.h"
#include "common/log.h"
#include "common/regex.h"
#include "engine/internal.h"
#include "platform/drives.h"
#include "platform/pe.h"
#include "platform/process.h"

namespace zerafin::engine {

namespace {

// Time-outs of the nvidia-smi probe runs, in seconds, one per question asked (the two at 3 s
// and the four at 5 s are separate rules): the CUDA version its bare run prints, the driver
// number behind the fallback, whether a GPU answers, the GPU for the CUDA build, its memory,
// its compute capability.
constexpr double kCudaVersionTimeout = 3;
constexpr double kDriverNumberTimeout = 3;
constexpr double kGpuPresentTimeout = 5;
constexpr double kCudaGpuTimeout = 5;
constexpr double kVramTimeout = 5;
constexpr double kComputeCapTimeout = 5;

// These results last for the process until reset_driver_caches(). A TriState reads as empty until
// an answer is stored, and each reason text explains the latest refusal of its check, for
// detect_gpu_probes() to log.
TriState NVCUDA_SYMBOL_CACHE;
TriState NVCUDA_VMM_CACHE;
SharedText NVCUDA_FAIL_REASON;
// Filled only after an nvidia-smi run ended with code 0. A run that failed leaves it empty, so a
// later call asks again.
TriState CUDA12_DRIVER_CACHE;
SharedText CUDA12_FAIL_REASON;

// Driver major number from which each CUDA version is supported, highest first.
const std::pair<int, CudaVersion> DRV2CUDA[] = {
    {580, {13, 0}}, {570, {12, 8}}, {560, {12, 6}}, {550, {12, 4}}, {535, {12, 2}}, {525, {12, 0}},
};

std::mutex GPU_MODE_LOGGED_MU;
// Messages already printed; an entry here keeps _log_gpu_mode() from repeating itself at every
// start.
std::set<std::string> GPU_MODE_LOGGED;

const char* const DRIVER_LIB_DIRS[] = {"System32", "Sysnative", "SysWOW64"};

// Empty when the drive of SystemRoot is not mapped, which the scan then treats like a machine
// without the driver.
std::vector<std::string> nvcuda_candidates() {
  std::vector<std::string> out;
  auto root = system_root();
  if (!root) return out;
  for (const char* d : DRIVER_LIB_DIRS) out.push_back(path_join(path_join(*root, d), "nvcuda.dll"));
  return out;
}

// Integer value of a run of decimal digits (saturating).
long long digits_value(u32v s) {
  long long v = 0;
  for (char32_t c : s) {
    int d = digit_value(c);
    if (d < 0) continue;
    // Tested before the multiplication, so v stays near 10^12 at most and cannot overflow, however
    // long the run of digits is.
    if (v > 100000000000LL) return v;
    v = v * 10 + d;
  }
  return v;
}

platform::ProbeResult smi(const std::string& bin, std::vector<std::string> args, double timeout) {
  args.insert(args.begin(), bin);
  return platform::probe_run(args, timeout);
}

// First line of the trimmed standard output, when the run succeeded with exit code 0 and
// printed something that is not blank.
std::optional<u32> first_output_line(const platform::ProbeResult& r) {
  if (!r.ok() || r.exit_code != 0) return std::nullopt;
  u32 out = strip(from_utf8(r.out));
  if (out.empty()) return std::nullopt;
  auto lines = splitlines(out);
  return lines.empty() ? u32() : lines[0];
}

// The run's own error text wins; the status is put into words only when there is none.
std::string probe_error_text(const platform::ProbeResult& r) {
  if (!r.error.empty()) return r.error;
  switch (r.status) {
    case platform::ProbeResult::Status::NotFound: return "program not found";
    case platform::ProbeResult::Status::Timeout: return "timed out";
    default: return "failed";
  }
}

}  // namespace

void reset_driver_caches() {
  NVCUDA_SYMBOL_CACHE.reset();
  NVCUDA_VMM_CACHE.reset();
  NVCUDA_FAIL_REASON.set("");
  CUDA12_DRIVER_CACHE.reset();
  CUDA12_FAIL_REASON.set("");
}
std::string nvcuda_fail_reason_text() { return NVCUDA_FAIL_REASON.get(); }
std::string cuda12_fail_reason_text() { return CUDA12_FAIL_REASON.get(); }

std::optional<std::string> system_root() {
  const char* sr = std::getenv("SystemRoot");
  return platform::host_path(sr ? sr : "C:\\Windows");
}

std::vector<std::string> smi_candidates() {
  std::vector<std::string> out{"nvidia-smi"};
  auto root = system_root();
  // An unmapped drive still yields a candidate that cannot be run.
  out.push_back(root ? path_join(path_join(*root, "System32"), "nvidia-smi.exe")
                     : std::string("C:\\Windows\\System32\\nvidia-smi.exe"));
  return out;
}

// ---- driver checks ----

bool _scan_nvcuda_symbol() {
  for (const auto& cand : nvcuda_candidates()) {
    if (!exists_any(cand)) continue;
    auto bytes = read_file(cand);
    if (!bytes) return false;  // an unreadable file ends the whole scan
    switch (platform::pe_find_export(*bytes, "cuMemAddressReserve")) {
      // Only NotFound moves on to the next directory. Abort ends the scan with a no, as an
      // unreadable file does.
      case platform::PeScan::Found: return true;
      case platform::PeScan::Abort: return false;
      case platform::PeScan::NotFound: break;
    }
  }
  return false;
}

// Walks the same candidates as the scan and describes the first one present, with its size in
// bytes.
std::string _nvcuda_fail_reason() {
  for (const auto& cand : nvcuda_candidates()) {
    if (!exists_any(cand)) continue;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld", file_size(cand));
    return std::string("nvcuda.dll 存在（") + buf + " 字节）但不含 cuMemAddressReserve：" + cand;
  }
  return "系统未安装 NVIDIA 驱动（System32\\nvcuda.dll 不存在）";
}

std::optional<CudaVersion> _cuda_ver_from_driver_no(const std::string& smi_bin) {
  static const Regex NUM_RE(U"(\\d+)\\.(\\d+)");
  auto r = smi(smi_bin, {"--query-gpu=driver_version", "--format=csv,noheader"}, kDriverNumberTimeout);
  if (!r.ok() || r.exit_code != 0) return std::nullopt;
  u32 out = from_utf8(r.out);
  auto m = NUM_RE.search(out);
  if (!m) return std::nullopt;
  long long major = digits_value(m->group_view(1));
  for (const auto& [drv, ver] : DRV2CUDA)
    if (drv <= major) return ver;
  return std::nullopt;
}

bool _cuda12_driver_ok() {
  static const Regex VER_RE(U"CUDA(?:\\s+UMD)?\\s+Version:\\s*(\\d+)\\.(\\d+)");
  const char* force = std::getenv("ZERAFIN_FORCE_CPU");
  if (force && std::string(force) == "1") {
    CUDA12_FAIL_REASON.set("环境变量 ZERAFIN_FORCE_CPU=1 强制走 CPU");
    return false;
  }
  const char* allow = std::getenv("ZERAFIN_ALLOW_CUDA11");
  if (allow && std::string(allow) == "1") return true;
  if (auto c = CUDA12_DRIVER_CACHE.get()) return *c;

  for (const auto& cand : smi_candidates()) {
    auto r = smi(cand, {}, kCudaVersionTimeout);
    if (!r.ok()) {
      CUDA12_FAIL_REASON.set("nvidia-smi 调用异常: " + first_chars(probe_error_text(r), 60));
      continue;
    }
    if (r.exit_code != 0) {
      CUDA12_FAIL_REASON.set("nvidia-smi 返回码 " + std::to_string(r.exit_code) + "，取不到驱动信息");
      continue;
    }
    u32 out = from_utf8(r.out);
    std::optional<CudaVersion> ver;
    if (auto m = VER_RE.search(out))
      ver = CudaVersion{int(digits_value(m->group_view(1))), int(digits_value(m->group_view(2)))};
    else
      ver = _cuda_ver_from_driver_no(cand);
    if (!ver) {
      CUDA12_DRIVER_CACHE.set(false);
      CUDA12_FAIL_REASON.set("nvidia-smi 输出无法解析出 CUDA 版本（两代头部格式均失配）");
      return false;
    }
    bool ok = *ver >= CudaVersion{12, 0};
    CUDA12_DRIVER_CACHE.set(ok);
    if (ok) return true;
    char buf[160];
    std::snprintf(buf, sizeof buf, "驱动仅支持 CUDA %d.%d（需 >=12.0）", ver->first, ver->second);
    CUDA12_FAIL_REASON.set(buf);
    log_line(std::string("[ZerafinAPI] ") + buf + "，改用 CPU 推理");
    return false;
  }
  return false;
}

// Needs both the export in nvcuda.dll and a driver for CUDA 12. A missing export is cached as a
// no, but a refusal by _cuda12_driver_ok() is not cached here, so a passing nvidia-smi failure can
// still turn into a yes later.
bool _nvcuda_supports_vmm() {
  if (auto c = NVCUDA_VMM_CACHE.get()) return *c;
  if (!NVCUDA_SYMBOL_CACHE.get()) NVCUDA_SYMBOL_CACHE.set(_scan_nvcuda_symbol());
  if (!*NVCUDA_SYMBOL_CACHE.get()) {
    NVCUDA_VMM_CACHE.set(false);
    NVCUDA_FAIL_REASON.set(_nvcuda_fail_reason());
    return false;
  }
  if (_cuda12_driver_ok()) {
    NVCUDA_VMM_CACHE.set(true);
    return true;
  }
  std::string why = CUDA12_FAIL_REASON.get();
  NVCUDA_FAIL_REASON.set(why.empty() ? "显卡驱动低于 CUDA 12.0（未取到具体版本号）" : why);
  return false;
}

bool _has_real_nvidia_gpu() {
  if (!_nvcuda_supports_vmm()) return false;
  for (const auto& cand : smi_candidates())
    if (first_output_line(smi(cand, {"--query-gpu=name", "--format=csv,noheader"}, kGpuPresentTimeout))) return true;
  return false;
}

// ---- GPU detection ----

void reset_gpu_log() {
  std::lock_guard<std::mutex> g(GPU_MODE_LOGGED_MU);
  GPU_MODE_LOGGED.clear();
}

void _log_gpu_mode(const std::string& msg) {
  {
    std::lock_guard<std::mutex> g(GPU_MODE_LOGGED_MU);
    // insert() reports a duplicate through second. The mutex is released before the line is
    // written, so logging does not hold up other threads here.
    if (!GPU_MODE_LOGGED.insert(msg).second) return;
  }
  log_line("[ZerafinAPI] " + msg);
}

namespace {
thread_local std::optional<bool>* START_GPU_ANSWER = nullptr;  // set by a GpuProbeOnce

bool detect_gpu_probes(const std::string& dir) {
  if (!_nvcuda_supports_vmm()) {
    std::string why = NVCUDA_FAIL_REASON.get();
    _log_gpu_mode("CUDA 不可用，使用 CPU 推理（原因：" + (why.empty() ? std::string("未定") : why) + "）");
    return false;
  }
  if (!(exists_any(path_join(dir, "ggml-cuda.dll")) && exists_any(path_join(dir, "cudart64_12.dll")))) {
    _log_gpu_mode("CUDA 运行库不完整，使用 CPU 推理");
    return false;
  }
  for (const auto& cand : smi_candidates()) {
    auto line =
        first_output_line(smi(cand, {"--query-gpu=name,memory.total", "--format=csv,noheader"}, kCudaGpuTimeout));
    if (!line) continue;
    _log_gpu_mode("检测到 NVIDIA GPU: " + to_utf8(slice(*line, 0, 60)));
    return true;
  }
  _log_gpu_mode("nvidia-smi 未枚举到可用 NVIDIA GPU，使用 CPU 推理");
  return false;
}
}  // namespace

// Keeps the previous pointer so that guards can nest; an inner one starts with no answer. The
// pointer leads into this object, so it must end on the thread that made it, in reverse order.
GpuProbeOnce::GpuProbeOnce() : prev_(START_GPU_ANSWER) { START_GPU_ANSWER = &answer_; }
GpuProbeOnce::~GpuProbeOnce() { START_GPU_ANSWER = prev_; }

bool _detect_gpu() {
  const std::string dir = state().dir;
  // Tested ahead of the remembered answer, so a lock written in the middle of a start counts at
  // once: _ensure_auto_nogpu() may get a yes, write nogpu.txt, and _gpu_layers() then returns 0.
  if (exists_any(path_join(dir, "nogpu.txt"))) return false;
  if (START_GPU_ANSWER && *START_GPU_ANSWER) return **START_GPU_ANSWER;
  bool usable = detect_gpu_probes(dir);
  if (START_GPU_ANSWER) *START_GPU_ANSWER = usable;
  return usable;
}

// launch_and_wait() takes any count other than 0 as a GPU launch.
int _gpu_layers() { return _detect_gpu() ? 999 : 0; }

// ---- GPU sizing ----

std::optional<double> _gpu_vram_gb() {
  auto line = first_output_line(smi("nvidia-smi", {"--query-gpu=memory.total", "--format=csv,noheader"}, kVramTimeout));
  if (!line) return std::nullopt;
  std::string kept;
  int dots = 0, digits = 0;
  for (char32_t c : *line) {
    if (c == U'.') {
      kept += '.';
      ++dots;
    } else if (is_decimal(c)) {
      kept += char('0' + digit_value(c));
      ++digits;
    }
  }
  if (kept.empty() || dots > 1 || digits == 0) return std::nullopt;
  return std::strtod(kept.c_str(), nullptr) / 1024.0;
}

std::optional<double> _gpu_compute_cap() {
  auto line =
      first_output_line(smi("nvidia-smi", {"--query-gpu=compute_cap", "--format=csv,noheader"}, kComputeCapTimeout));
  if (!line) return std::nullopt;
  std::string s = to_utf8(strip(*line));
  if (s.empty() || s.find_first_of("xXpP") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size()) return std::nullopt;
  return v;
}

// Memory decides first: below 4 GB gives 1 slot, below 8 GB gives 2. With more, or an unknown
// size, the compute capability decides: 8.6 gives 2, while 7.5, 8.9 or unknown gives 4.
int _gpu_parallel_slots() {
  auto vram = _gpu_vram_gb();
  if (vram && *vram < 4) return 1;
  if (vram && *vram < 8) return 2;
  auto cc = _gpu_compute_cap();
  if (cc && *cc >= 8.0 && *cc < 8.9) return 2;
  return 4;
}

bool _should_auto_cpu() {
  const std::string dir = state().dir;
  if (exists_any(path_join(dir, "nogpu.txt"))) return false;
  if (exists_any(path_join(dir, "nogpu.auto"))) return false;
  if (!_detect_gpu()) return false;
  auto vram = _gpu_vram_gb();
  if (!vram || *vram >= kAutoCpuMaxVram) return false;
  if (_physical_cores() < kAutoCpuMinCores) return false;
  return true;
}

void _ensure_auto_nogpu() {
  if (!_should_auto_cpu()) return;
  char text[200];
  std::snprintf(text, sizeof text, "cpu-auto: 弱显卡显存<%.0fG + CPU核心>=%d，自动启用CPU推理\n", kAutoCpuMaxVram,
                kAutoCpuMinCores);
  std::string err;
  if (!write_lock_files(text, &err)) {
    log_line("[ZerafinAPI] 自动创建nogpu.txt失败: " + first_chars(err, 80));
    return;
  }
  log_line("[ZerafinAPI] 检测到弱显卡+较强CPU，已自动启用CPU推理（nogpu.txt）");
}

}  // namespace zerafin::engine
