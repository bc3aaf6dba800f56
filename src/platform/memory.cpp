#include "platform/memory.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/files.h"

namespace zerafin::platform {

namespace {
// Value of "<key>: <n> kB" in bytes, or nullopt.
std::optional<uint64_t> meminfo_field(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    std::string rest(line.substr(key.size() + 1));
    const char* p = rest.c_str();
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 10);
    if (end == p) return std::nullopt;
    std::string unit(end);
    size_t a = unit.find_first_not_of(" \t");
    unit = a == std::string::npos ? "" : unit.substr(a);
    if (unit.rfind("kB", 0) == 0) return uint64_t(v) * 1024u;
    if (unit.empty()) return uint64_t(v);
    return std::nullopt;
  }
  return std::nullopt;
}
}  // namespace

std::optional<MemoryStatus> parse_meminfo(std::string_view text) {
  auto total = meminfo_field(text, "MemTotal");
  auto avail = meminfo_field(text, "MemAvailable");
  if (!total || !avail) return std::nullopt;
  return MemoryStatus{*total, *avail};
}

std::optional<MemoryStatus> memory_status() {
  auto text = read_file("/proc/meminfo");
  if (!text) return std::nullopt;
  return parse_meminfo(*text);
}

unsigned logical_cpu_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? unsigned(n) : 0u;
}

}  // namespace zerafin::platform
