// The service's own time per POST /api/rewrite, with the fake inference server answering at
// once: a 3,000-character article, median and 99th percentile, one client and 8 concurrent;
// then articles of 30,000 and 100,000 characters (median of a few, or the refusal).
//
//   build/bench/bench_rewrite [requests=60]
//
// Needs the ports 5001 and 5002 free. Starts build/tests/fake_llama and a copy of
// build/zerafin in a temporary program directory, and stops both at the end.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "common/files.h"
#include "common/json.h"
#include "platform/fd.h"
#include "platform/launch.h"
#include "bench_util.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using bench::Cleanup;
using bench::pct;
using bench::wait_port;

// Cycles through the five sentences until the count reaches want_chars, so the text ends on a
// whole sentence and may run a little past the target.
std::string article(size_t want_chars = 3000) {
  const std::vector<std::string> sentences = {
      "2023年，这家工厂的年产量达到了1200吨，比上一年多出百分之十五。",
      "厂长说，新生产线投入了4.5亿元，每天能加工80吨原料，能耗却下降了12%。",
      "工人们早上七点进厂，先检查设备，再把原料按批次送进车间。",
      "到了年底，他们又在城东租下了3000平方米的仓库，准备明年把订单再翻一番。",
      "有人担心市场会饱和，但销售部门的数据显示，外地客户的询价一直在增加。",
  };
  std::string out;
  size_t chars = 0, k = 0;
  while (chars < want_chars) {
    const std::string& s = sentences[k % sentences.size()];
    out += s;
    chars += zerafin::cp_len(s);
    // Four sentences to a paragraph against a cycle of five, so neighbouring paragraphs differ:
    // the first takes sentences 0 to 3, the second 4, 0, 1 and 2. The breaks are not counted in
    // chars.
    if (++k % 4 == 0) out += "\n\n";
  }
  return out;
}

// Runs `clients` threads, each sending per_client requests one after another, and returns the
// milliseconds of the successful ones in a single list. Failures are reported on stderr and left
// out, so the list can be shorter than clients * per_client, or empty.
std::vector<double> run_clients(int clients, int per_client, const std::string& body) {
  // Sized before any thread starts and never resized: each thread appends only to its own
  // times[c], so no lock is needed, and the lists are read only after the joins.
  std::vector<std::vector<double>> times(clients);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", 5001);
      cli.set_read_timeout(300, 0);
      for (int i = 0; i < per_client; ++i) {
        const auto t0 = Clock::now();
        auto r = cli.Post("/api/rewrite", body, "application/json");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        // Status 200 alone is not enough: the body must also report success, or a quick error
        // reply would pull the median down.
        if (!r || r->status != 200 || r->body.find("\"success\":true") == std::string::npos) {
          std::fprintf(stderr, "request failed: %s\n", r ? r->body.substr(0, 200).c_str() : "no reply");
          continue;
        }
        times[c].push_back(ms);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
  return all;
}

int run(int requests, Cleanup& cleanup) {
  const auto dirs = bench::make_dirs(cleanup);
  if (!dirs || !bench::start_fake(*dirs, cleanup)) return 1;
  // Set before start_service, because a change to this process's environment cannot reach a child
  // that is already running. The address is on the loopback host.
  setenv("ZERAFIN_CLAUDE_URL", "http://127.0.0.1:9/v1/chat/completions", 1);
  if (bench::start_service(*dirs, cleanup) < 0) return 1;

  zerafin::json b = zerafin::json::object();
  b["content"] = article();
  b["level"] = 3;
  b["skip_review"] = true;
  const std::string body = b.dump();
  run_clients(1, 3, body);  // warm-up

  auto one = run_clients(1, requests, body);
  // The total is shared among the clients, rounded down: the default 60 gives 7 each, 56 in all.
  auto eight = run_clients(8, std::max(1, requests / 8), body);
  if (!one.empty())
    std::printf("rewrite 3000 chars, 1 client : n=%zu median %.1f ms  p99 %.1f ms\n", one.size(), pct(one, 0.5),
                pct(one, 0.99));
  if (!eight.empty())
    std::printf("rewrite 3000 chars, 8 clients: n=%zu median %.1f ms  p99 %.1f ms\n", eight.size(), pct(eight, 0.5),
                pct(eight, 0.99));

  // Long articles: the service's own time grows with the article; one beyond the article
  // limit is refused at once.
  for (size_t chars : {3000u, 30000u, 100000u}) {
    // Only the content is replaced; level and skip_review stay as set above.
    b["content"] = article(chars);
    const std::string long_body = b.dump();
    std::vector<double> times;
    std::string refusal;
    for (int i = 0; i < 3; ++i) {
      httplib::Client cli("127.0.0.1", 5001);
      cli.set_read_timeout(600, 0);
      const auto t0 = Clock::now();
      auto r = cli.Post("/api/rewrite", long_body, "application/json");
      // Timed whatever the outcome, so for a refused article the median is the time taken to
      // refuse it.
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!r) {
        refusal = "no reply";
      } else if (r->body.find("\"success\":true") == std::string::npos) {
        // The object test comes first because looking up a key in a json value of another type
        // throws. Without a string under "error", the start of the raw body is shown instead.
        auto v = zerafin::parse_json(r->body);
        refusal = v && v->is_object() && (*v)["error"].is_string() ? (*v)["error"].get<std::string>()
                                                                   : r->body.substr(0, 120);
      }
    }
    std::printf("rewrite %6zu chars, 1 client: median %.1f ms%s%s\n", chars, pct(times, 0.5),
                refusal.empty() ? "" : "  refused: ", refusal.c_str());
  }
  // Only the single-client run decides the exit code; failures with eight clients or long articles
  // show in the output alone.
  return one.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 8, which leaves each of the eight
  // clients at least one request.
  const int requests = argc > 1 ? std::max(8, atoi(argv[1])) : 60;
  // Declared outside the try block, so it outlives run and is destroyed on both the normal and the
  // error return.
  Cleanup cleanup;
  try {
    return run(requests, cleanup);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_rewrite: %s\n", e.what());
    return 1;
  }
}
