// Console logging: one process-wide lock, whole lines, flushed at once.
#include "common/log.h"

#include <cstdio>
#include <mutex>

#include "common/json.h"

namespace zerafin {

namespace {
// Guards stdout and both capture variables, so a line goes wholly to one of the two and a switch
// of mode cannot fall in the middle of it.
std::mutex g_log_mu;
bool g_capture = false;
std::string g_captured;
}  // namespace

void log_line(std::string_view utf8_line) {
  std::string line(utf8_line);
  line += '\n';
  std::lock_guard<std::mutex> lock(g_log_mu);
  if (g_capture) {
    g_captured += line;
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void log_capture_start() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_capture = true;
  g_captured.clear();
}

std::string log_capture_take() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  std::string out = std::move(g_captured);
  // A moved-from string holds an unspecified value, so it is emptied by hand for the next capture.
  g_captured.clear();
  g_capture = false;
  return out;
}

namespace detail {
void log_part(std::string& out, double d) { out += py_float_repr(d); }
}  // namespace detail

}  // namespace zerafin
