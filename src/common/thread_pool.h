// A fixed pool of worker threads with futures (concurrent.futures.ThreadPoolExecutor).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zerafin {

class ThreadPool {
 public:
  explicit ThreadPool(size_t workers);
  // Waits for every submitted task unless shutdown(false) was called before.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Submits a task; the future carries its result or exception. A task cancelled before it
  // started leaves its future with a broken_promise error.
  template <class F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    push([task] { (*task)(); });
    return fut;
  }

  // shutdown(wait=true): no new tasks; waits for all. shutdown(wait=false, cancel_futures):
  // pending tasks are dropped when cancel_pending, running ones finish in the background and
  // the threads are detached; the pool object may then be destroyed at once.
  void shutdown(bool wait, bool cancel_pending = false);
  size_t size() const { return n_; }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::function<void()>> q;
    bool stop = false;
  };
  void push(std::function<void()> fn);
  std::shared_ptr<State> st_;
  std::vector<std::thread> threads_;
  size_t n_;
  bool joined_ = false;
};

}  // namespace zerafin
