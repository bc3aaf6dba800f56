#include "platform/drives.h"

#include <cstdlib>

namespace zerafin::platform {

std::optional<std::string> host_path(std::string_view p) {
  bool drive = p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
  if (!drive) return std::string(p);
  char letter = char(p[0] & ~0x20);
  const char* env = letter == 'C'   ? std::getenv("ZERAFIN_DRIVE_C")
                    : letter == 'D' ? std::getenv("ZERAFIN_DRIVE_D")
                                    : nullptr;
  if (!env || !*env) return std::nullopt;
  std::string out(env);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  std::string_view rest = p.substr(2);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  if (!rest.empty()) {
    if (out != "/") out += '/';
    for (char c : rest) out += c == '\\' ? '/' : c;
  }
  return out;
}

}  // namespace zerafin::platform
