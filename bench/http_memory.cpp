// The service's memory under request bodies at the body limit: bursts of 8, 32 and 64
// concurrent POST /api/rewrite requests, each a JSON body of exactly the limit (an article far
// above the article limit, so the route reads it and refuses it without the engine). After
// each burst, and a second's rest, it prints the service's resident memory (VmRSS) and its
// peak so far (VmHWM).
//
//   build/bench/bench_http_memory [body_bytes=the service's body limit]
//
// Needs the ports 5001 and 5002 free. Starts a copy of build/zerafin in a temporary program
// directory (no inference server: nothing here needs one), and stops it at the end.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_util.h"
#include "service/service.h"

using Clock = std::chrono::steady_clock;

namespace {

// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// {"content":"…"} of exactly `bytes` bytes: ASCII letters with a line break now and then (the
// largest text a body of that size can carry once decoded).
std::string body_of(size_t bytes) {
  const std::string head = "{\"content\":\"", tail = "\"}";
  std::string b = head;
  const size_t text = bytes > head.size() + tail.size() ? bytes - head.size() - tail.size() : 0;
  b.reserve(bytes);
  for (size_t i = 0; i < text; ++i) b += (i % 200 == 199 && i + 2 < text) ? ' ' : static_cast<char>('a' + i % 26);
  return b + tail;
}

// `clients` requests at once; returns how many got a reply, and the statuses seen.
int burst(int clients, const std::string& body, std::string& statuses) {
  std::vector<int> got(clients, -1);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", 5001);
      cli.set_read_timeout(120, 0);
      cli.set_write_timeout(120, 0);
      auto r = cli.Post("/api/rewrite", body, "application/json");
      got[c] = r ? r->status : -1;
    });
  }
  for (auto& t : threads) t.join();
  int ok = 0;
  std::vector<std::pair<int, int>> counts;
  for (int s : got) {
    if (s > 0) ++ok;
    bool found = false;
    for (auto& [status, n] : counts)
      if (status == s) ++n, found = true;
    if (!found) counts.push_back({s, 1});
  }
  statuses.clear();
  for (auto& [status, n] : counts) statuses += std::to_string(n) + "x" + std::to_string(status) + " ";
  return ok;
}

int run(size_t body_bytes, bench::Cleanup& cleanup) {
  const auto dirs = bench::make_dirs(cleanup);
  if (!dirs) return 1;
  const pid_t svc = bench::start_service(*dirs, cleanup);
  if (svc < 0) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::printf("body %zu bytes; service idle: RSS %.1f MiB\n", body_bytes, status_kib(svc, "VmRSS") / 1024.0);
  const std::string body = body_of(body_bytes);
  for (int clients : {8, 32, 64}) {
    std::string statuses;
    const auto t0 = Clock::now();
    burst(clients, body, statuses);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("burst of %2d: %.2f s, replies %s; after: RSS %.1f MiB, peak %.1f MiB\n", clients, s, statuses.c_str(),
                status_kib(svc, "VmRSS") / 1024.0, status_kib(svc, "VmHWM") / 1024.0);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t body_bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : zerafin::service::kMaxBodyBytes;
  bench::Cleanup cleanup;
  try {
    return run(body_bytes, cleanup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_http_memory: %s\n", e.what());
    return 1;
  }
}
