// Processor and memory probes, and the sizing of a CPU launch.
#include <algorithm>
#include <atomic>

#include "engine/internal.h"
#include "platform/memory.h"
#include "platform/process.h"

namespace zerafin::engine {

namespace {
// 0 can stand for unknown because every value stored after a probe is at least 1.
std::atomic<int> PHYSICAL_CORES_CACHE{0};  // 0: unknown

// Time-outs of the two core-count probes, in seconds: wmic first, then PowerShell.
constexpr double kWmicCoresTimeout = 5;
constexpr double kPowershellCoresTimeout = 15;

std::optional<int> digits_in_range(u32v s) {
  // Six digits at most keep v far inside an int.
  if (s.empty() || s.size() > 6) return std::nullopt;
  int v = 0;
  for (char32_t c : s) {
    int d = digit_value(c);
    if (d < 0) return std::nullopt;
    v = v * 10 + d;
  }
  if (v < 1 || v > 64) return std::nullopt;
  return v;
}
}  // namespace

void reset_core_cache() { PHYSICAL_CORES_CACHE.store(0); }

std::optional<int> parse_wmic_cores(std::string_view out) {
  for (const auto& raw : splitlines(from_utf8(out))) {
    u32 line = strip(raw);
    if (line.empty()) continue;
    bool all = std::all_of(line.begin(), line.end(), [](char32_t c) { return is_decimal(c); });
    if (!all) continue;
    // A number outside 1..64 does not end the search; the next line is tried.
    if (auto v = digits_in_range(line)) return v;
  }
  return std::nullopt;
}

std::optional<int> parse_powershell_cores(std::string_view out) {
  for (const auto& raw : splitlines(from_utf8(out))) {
    u32 digits;
    for (char32_t c : raw)
      if (is_decimal(c)) digits += c;
    if (digits.empty()) continue;
    // Leading zeros aside, a value above 64 has more than two digits.
    size_t nz = digits.find_first_not_of(U'0');
    // "008" becomes "8" and passes; "000" becomes "0", which is out of range, so the next line is
    // tried.
    u32v sig = nz == u32::npos ? u32v(U"0") : u32v(digits).substr(nz);
    if (auto v = digits_in_range(sig)) return v;
  }
  return std::nullopt;
}

int _physical_cores() {
  if (int c = PHYSICAL_CORES_CACHE.load()) return c;
  std::optional<int> n;
  auto wmic = platform::probe_run({"wmic", "cpu", "get", "NumberOfCores"}, kWmicCoresTimeout);
  if (wmic.ok()) n = parse_wmic_cores(wmic.out);
  if (!n) {
    auto ps = platform::probe_run_shell(
        "powershell -NoProfile -Command \"Get-CimInstance Win32_Processor | Measure-Object "
        "-Property NumberOfCores -Sum | Select-Object -ExpandProperty Sum\"",
        kPowershellCoresTimeout);
    if (ps.ok() && ps.exit_code == 0) n = parse_powershell_cores(ps.out);
  }
  if (!n) {
    unsigned logical = platform::logical_cpu_count();
    n = logical ? std::max(1, int(logical / 2)) : 4;
  }
  PHYSICAL_CORES_CACHE.store(*n);
  return *n;
}

// The order of the tests matters. With 16 GiB in total and 8 available, 8 cores give 4 slots and 4
// cores give 2; with 5 GiB available the answer is 1 whatever the rest.
int cpu_slots_for(double total, double avail, int cores) {
  if (cores < 4) return 1;
  if (avail < 6.0) return 1;
  if (total >= 12.0 && cores >= 8) return 4;
  if (total >= 8.0 && cores >= 6) return 2;
  if (total >= 12.0) return 2;
  return 1;
}

int _cpu_parallel_slots() {
  double total = 16.0, avail = 8.0;
  if (auto m = platform::memory_status()) {
    total = double(m->total_phys) / 1073741824.0;
    avail = double(m->avail_phys) / 1073741824.0;
  }
  return cpu_slots_for(total, avail, _physical_cores());
}

int cpu_threads_for(unsigned logical, int np, int physical) {
  int L = logical ? int(logical) : physical;
  if (L < 1) return 8;
  int t = std::min(L, 8);
  // Slots share the processors: 16 logical with 4 slots give 4 threads each, and 2 logical with 4
  // slots still give 1.
  if (np > 1) t = std::min(t, std::max(1, L / np));
  return t;
}

int _cpu_threads(int np) {
  unsigned logical = platform::logical_cpu_count();
  // The physical cores, whose probe may run external tools, are asked for only when the logical
  // count is unknown.
  return cpu_threads_for(logical, np, logical ? 0 : _physical_cores());
}

}  // namespace zerafin::engine
