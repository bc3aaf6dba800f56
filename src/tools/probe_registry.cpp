// Registry of the probe functions and the argument helpers.
#include "tools/probe_registry.h"

#include <cstdio>
#include <cstdlib>
#include <map>

namespace zerafin::probe {

// The map is built on the first call, so a Registrar constructed during static initialisation in
// another source file finds it ready, whatever order those files are initialised in.
std::map<std::string, ProbeFn>& registry() {
  static std::map<std::string, ProbeFn> r;
  return r;
}

// Two entries under one name would leave only one of them reachable: stop at start-up.
void register_fn(const std::string& name, ProbeFn fn) {
  if (!registry().emplace(name, std::move(fn)).second) {
    std::fprintf(stderr, "zerafin-probe: function %s registered twice\n", name.c_str());
    std::abort();
  }
}

// A null counts as absent, so a caller can skip an argument and still give a later one: in ["a",
// null, 3] index 1 takes its default. The bounds test must come before args[i].
bool has_arg(const json& args, size_t i) { return args.is_array() && i < args.size() && !args[i].is_null(); }

u32 arg_text(const json& args, size_t i, u32v def) {
  if (!has_arg(args, i)) return u32(def);
  const json& v = args[i];
  if (!v.is_string()) throw std::invalid_argument("argument " + std::to_string(i) + " is not a text");
  return json_u32(v);
}

long long arg_int(const json& args, size_t i, long long def) {
  if (!has_arg(args, i)) return def;
  const json& v = args[i];
  // JSON booleans are not numbers to the tests below, so without this branch true would end in the
  // throw.
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (v.is_number_float()) return static_cast<long long>(v.get<double>());
  throw std::invalid_argument("argument " + std::to_string(i) + " is not a number");
}

double arg_double(const json& args, size_t i, double def) {
  if (!has_arg(args, i)) return def;
  const json& v = args[i];
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  throw std::invalid_argument("argument " + std::to_string(i) + " is not a number");
}

bool arg_bool(const json& args, size_t i, bool def) {
  if (!has_arg(args, i)) return def;
  return truthy(args[i]);
}

std::vector<u32> arg_text_list(const json& args, size_t i) {
  std::vector<u32> out;
  if (!has_arg(args, i)) return out;
  const json& v = args[i];
  if (!v.is_array()) throw std::invalid_argument("argument " + std::to_string(i) + " is not a list");
  for (const auto& e : v) {
    // A null element throws too, although a null in place of the whole list gives an empty one.
    if (!e.is_string()) throw std::invalid_argument("argument " + std::to_string(i) + " holds a non-text");
    out.push_back(json_u32(e));
  }
  return out;
}

json text_list(const std::vector<u32>& v) {
  // Starting from an array makes an empty vector come out as [] and not null.
  json out = json::array();
  for (const auto& s : v) out.push_back(to_utf8(s));
  return out;
}

}  // namespace zerafin::probe
