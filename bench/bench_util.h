// What the benchmark programs that start the service and the fake share: waiting for a port,
// percentiles, counting log lines, and stopping every started process whatever way a run
// ends.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/files.h"
#include "platform/fd.h"
#include "platform/launch.h"

namespace bench {

// True once 127.0.0.1:port answers GET /health or GET /api/status.
inline bool wait_port(int port, double seconds) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 200000);
    if (auto r = c.Get("/health")) return true;
    if (auto r = c.Get("/api/status")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// True when nothing answers on 127.0.0.1:port.
inline bool port_free(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(0, 200000);
  return !c.Get("/");
}

// Occurrences of `needle` in `text`.
inline size_t count_lines(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The p-quantile (0..1) of v, nearest rank; 0 for an empty v.
inline double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// Every started process is stopped (SIGTERM, then SIGKILL after 5 s) and waited for, the
// first in the list first; then the temporary directory goes.
struct Cleanup {
  std::vector<pid_t> pids;
  std::filesystem::path root;
  void stop(pid_t pid) {
    kill(pid, SIGTERM);
    if (!zerafin::platform::wait_for_exit(pid, 5)) {
      zerafin::platform::kill_now(pid);
      zerafin::platform::wait_for_exit(pid, 5);
    }
    pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end());
  }
  ~Cleanup() {
    while (!pids.empty()) stop(pids.front());
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

// A fresh program directory <tmp>/a/prog holding copies of build/zerafin and webui.html (so no
// engine directory is found above it), and <tmp>/engine for the fake's files. The temporary
// directory goes with `cleanup`.
struct BenchDirs {
  std::filesystem::path build, root, prog, engine;
};

inline std::optional<BenchDirs> make_dirs(Cleanup& cleanup) {
  namespace fs = std::filesystem;
  BenchDirs d;
  d.build = fs::path(zerafin::program_dir()).parent_path();
  char tmpl[] = "/tmp/zerafin-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return std::nullopt;
  cleanup.root = d.root = tmpl;
  d.prog = d.root / "a" / "prog";
  d.engine = d.root / "engine";
  fs::create_directories(d.prog);
  fs::create_directories(d.engine);
  fs::copy_file(d.build / "zerafin", d.prog / "zerafin");
  fs::copy_file(d.build / "webui.html", d.prog / "webui.html");
  fs::permissions(d.prog / "zerafin", fs::perms::owner_all);
  return d;
}

// build/tests/fake_llama on 5002 in the engine directory; false (with a message) when it
// does not answer.
inline bool start_fake(const BenchDirs& d, Cleanup& cleanup) {
  const zerafin::platform::Fd null_out(zerafin::platform::open_append_or_null("/dev/null"));
  auto fake = zerafin::platform::launch_detached(
      {(d.build / "tests" / "fake_llama").string(), "-m", "m.gguf", "--host", "127.0.0.1", "--port", "5002"},
      d.engine.string(), null_out.fd);
  if (fake.ok()) cleanup.pids.push_back(fake.pid);
  if (!fake.ok() || !wait_port(5002, 10)) {
    std::fprintf(stderr, "fake inference server did not start: %s\n", fake.error.c_str());
    return false;
  }
  return true;
}

// build/tests/fake_cloud on `port`, answering every review with its draft unchanged, and a
// review configuration in the program directory that points at it; false (with a message)
// when it does not answer.
inline bool start_echo_cloud(const BenchDirs& d, Cleanup& cleanup, int port) {
  const std::string script = (d.root / "cloud_script.json").string();
  zerafin::write_file_atomic(script, "[{\"from_draft\": []}]");
  const zerafin::platform::Fd null_out(zerafin::platform::open_append_or_null("/dev/null"));
  auto cloud =
      zerafin::platform::launch_detached({(d.build / "tests" / "fake_cloud").string(), "--port", std::to_string(port),
                                          "--script", script, "--record", (d.root / "cloud_requests.jsonl").string()},
                                         d.root.string(), null_out.fd);
  if (cloud.ok()) cleanup.pids.push_back(cloud.pid);
  if (!cloud.ok() || !wait_port(port, 10)) {
    std::fprintf(stderr, "fake cloud did not start: %s\n", cloud.error.c_str());
    return false;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
  zerafin::write_file_atomic((d.prog / "claude_config.json").string(),
                             "{\n  \"claude_key\": \"sk-bench-review-key\",\n  \"claude_url\": \"" + url + "\"\n}",
                             0600);
  return true;
}

// The service copy on 5001, its output to `log_path` ("/dev/null" for none), stopped before
// the fake; its pid, or -1 (with a message) when it does not answer.
inline pid_t start_service(const BenchDirs& d, Cleanup& cleanup, const std::string& log_path = "/dev/null") {
  const zerafin::platform::Fd out(zerafin::platform::open_append_or_null(log_path));
  auto svc = zerafin::platform::launch_detached({(d.prog / "zerafin").string()}, d.prog.string(), out.fd);
  if (svc.ok()) cleanup.pids.insert(cleanup.pids.begin(), svc.pid);
  if (!svc.ok() || !wait_port(5001, 20)) {
    std::fprintf(stderr, "service did not start\n");
    return -1;
  }
  return svc.pid;
}

}  // namespace bench
