// Thread pool futures and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "common/thread_pool.h"

namespace zerafin {
namespace {

TEST(ThreadPool, FuturesCarryResultsAndExceptions) {
  ThreadPool pool(2);
  EXPECT_EQ(pool.size(), 2u);
  auto a = pool.submit([] { return 6 * 7; });
  // The explicit return type makes this a future<int>; the exception is kept in the future and
  // rethrown by get().
  auto b = pool.submit([]() -> int { throw std::runtime_error("boom"); });
  auto c = pool.submit([] {});
  EXPECT_EQ(a.get(), 42);
  EXPECT_THROW(b.get(), std::runtime_error);
  c.get();
}

TEST(ThreadPool, AtMostNWorkersRunAtOnce) {
  ThreadPool pool(2);
  std::atomic<int> running{0}, peak{0};
  std::vector<std::future<void>> fs;
  for (int i = 0; i < 8; ++i)
    fs.push_back(pool.submit([&] {
      int now = ++running;
      int p = peak.load();
      // A failed exchange reloads p with the current peak, so the loop ends once another task has
      // recorded a value at least as high as now.
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      // Holding the slot for a while lets the two workers overlap; with instant tasks the peak
      // could stay at 1.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --running;
    }));
  for (auto& f : fs) f.get();
  EXPECT_EQ(peak.load(), 2);
}

TEST(ThreadPool, ShutdownWithoutWaitReturnsAtOnceAndCancelsPending) {
  // Shared ownership, because the running task still uses both flags after the pool is gone.
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::future<int> running, pending;
  auto t0 = std::chrono::steady_clock::now();
  {
    ThreadPool pool(1);
    running = pool.submit([release, finished] {
      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      *finished = true;
      return 1;
    });
    pending = pool.submit([] { return 2; });
    // Gives the only worker time to take the first task, so that the shutdown cancels just the
    // second.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pool.shutdown(false, true);
    // New work after shutdown is refused.
    auto late = pool.submit([] { return 3; });
    EXPECT_THROW(late.get(), std::future_error);
  }  // destroyed while its task still runs
  // release is still false here, so a destructor that joined the worker would never get this far.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  EXPECT_THROW(pending.get(), std::future_error);
  *release = true;
  EXPECT_EQ(running.get(), 1);  // the running task finished in the background
  EXPECT_TRUE(*finished);
}

TEST(ThreadPool, ShutdownWaitRunsEverything) {
  std::atomic<int> done{0};
  {
    ThreadPool pool(3);
    for (int i = 0; i < 30; ++i) pool.submit([&] { ++done; });
    pool.shutdown(true);
    EXPECT_EQ(done.load(), 30);
  }
  // Declared outside the block so that it outlives the tasks the destructor waits for.
  std::atomic<int> done2{0};
  {
    ThreadPool pool(2);
    for (int i = 0; i < 10; ++i) pool.submit([&] { ++done2; });
  }  // the destructor waits
  EXPECT_EQ(done2.load(), 10);
}

}  // namespace
}  // namespace zerafin
