// zerafin-probe: one entry point for the pure functions. Each subsystem registers its
// functions in a file src/tools/probe_<subsystem>.cpp with ZERAFIN_PROBE(name) { ... }.
// The function gets the JSON array of arguments read from standard input and returns a
// JSON value, printed on one line (non-ASCII raw).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/json.h"

namespace zerafin::probe {

using ProbeFn = std::function<json(const json& args)>;

void register_fn(const std::string& name, ProbeFn fn);
// Every registered function by name.
std::map<std::string, ProbeFn>& registry();

struct Registrar {
  Registrar(const char* name, ProbeFn fn) { register_fn(name, std::move(fn)); }
};

// Argument helpers: args[i] as text (u32), integer, double, bool; `def` when absent or null.
u32 arg_text(const json& args, size_t i, u32v def = U"");
long long arg_int(const json& args, size_t i, long long def = 0);
double arg_double(const json& args, size_t i, double def = 0.0);
bool arg_bool(const json& args, size_t i, bool def = false);
bool has_arg(const json& args, size_t i);
// List of strings (JSON array of strings) to vector<u32>, and back.
std::vector<u32> arg_text_list(const json& args, size_t i);
json text_list(const std::vector<u32>& v);

}  // namespace zerafin::probe

#define ZERAFIN_PROBE_CAT2(a, b) a##b
#define ZERAFIN_PROBE_CAT(a, b) ZERAFIN_PROBE_CAT2(a, b)
#define ZERAFIN_PROBE(NAME)                                                                                           \
  static ::zerafin::json ZERAFIN_PROBE_CAT(probe_fn_, __LINE__)(const ::zerafin::json& args);                         \
  static ::zerafin::probe::Registrar ZERAFIN_PROBE_CAT(probe_reg_, __LINE__)(NAME,                                    \
                                                                             ZERAFIN_PROBE_CAT(probe_fn_, __LINE__)); \
  static ::zerafin::json ZERAFIN_PROBE_CAT(probe_fn_, __LINE__)([[maybe_unused]] const ::zerafin::json& args)
