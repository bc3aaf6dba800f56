// Memory totals and processor counts of the machine (the kernel's /proc/meminfo).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zerafin::platform {

struct MemoryStatus {
  uint64_t total_phys = 0;  // bytes (MemTotal)
  uint64_t avail_phys = 0;  // bytes (MemAvailable)
};

// The machine's physical memory now; nullopt when /proc/meminfo cannot be read or lacks
// either figure.
std::optional<MemoryStatus> memory_status();
// Parses the text of /proc/meminfo (figures in kB).
std::optional<MemoryStatus> parse_meminfo(std::string_view text);

// Number of logical processors online; 0 when the system reports no count.
unsigned logical_cpu_count();

}  // namespace zerafin::platform
