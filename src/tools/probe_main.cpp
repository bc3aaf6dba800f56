// zerafin-probe FUNCTION: reads a JSON array of arguments on standard input and prints the
// function's JSON result on one line. `zerafin-probe --list` lists the functions.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "tools/probe_registry.h"

int main(int argc, char** argv) {
  using namespace zerafin;
  auto& reg = probe::registry();
  if (argc != 2) {
    std::fprintf(stderr, "usage: zerafin-probe FUNCTION < args.json | zerafin-probe --list\n");
    return 2;
  }
  std::string name = argv[1];
  if (name == "--list") {
    for (const auto& [n, fn] : reg) std::printf("%s\n", n.c_str());
    return 0;
  }
  auto it = reg.find(name);
  if (it == reg.end()) {
    std::fprintf(stderr, "unknown function: %s\n", name.c_str());
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto args = parse_json(input);
  if (!args || !args->is_array()) {
    std::fprintf(stderr, "standard input must hold a JSON array of arguments\n");
    return 2;
  }
  try {
    json result = it->second(*args);
    std::string out = dump_event(result);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    return 2;
  }
  return 0;
}
