// Console logging: whole lines to standard output, flushed at once, never interleaved.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/text.h"

namespace zerafin {

// Prints one line (a "\n" is added) under a process-wide lock and flushes.
void log_line(std::string_view utf8_line);

namespace detail {
inline void log_part(std::string& out, std::string_view s) { out += s; }
inline void log_part(std::string& out, const char* s) { out += s; }
inline void log_part(std::string& out, const std::string& s) { out += s; }
inline void log_part(std::string& out, u32v s) { out += to_utf8(s); }
inline void log_part(std::string& out, const u32& s) { out += to_utf8(s); }
inline void log_part(std::string& out, const char32_t* s) { out += to_utf8(s); }
inline void log_part(std::string& out, bool b) { out += b ? "True" : "False"; }
void log_part(std::string& out, double d);  // Python repr
template <class T>
requires std::is_integral_v<T>
inline void log_part(std::string& out, T v) { out += std::to_string(v); }
}  // namespace detail

// print(a, b, ...): the arguments joined by one space, as Python's print does.
template <class... A>
void log_print(const A&... args) {
  std::string out;
  bool first = true;
  ((out += (first ? "" : " "), first = false, detail::log_part(out, args)), ...);
  log_line(out);
}

// For tests: between log_capture_start() and log_capture_take() lines are collected instead
// of printed; take returns them and ends the capture.
void log_capture_start();
std::string log_capture_take();

}  // namespace zerafin
