// Fixed worker pool with futures.
#include "common/thread_pool.h"

namespace zerafin {

ThreadPool::ThreadPool(size_t workers) : st_(std::make_shared<State>()), n_(workers) {
  if (n_ == 0) n_ = 1;
  for (size_t i = 0; i < n_; ++i) {
    // Each worker holds the shared state, so detached workers outlive the pool safely.
    std::shared_ptr<State> st = st_;
    threads_.emplace_back([st] {
      while (true) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> lock(st->mu);
          st->cv.wait(lock, [&] { return st->stop || !st->q.empty(); });
          if (st->q.empty()) return;  // stopped and drained
          task = std::move(st->q.front());
          st->q.pop_front();
        }
        task();
      }
    });
  }
}

ThreadPool::~ThreadPool() { shutdown(true); }

void ThreadPool::push(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(st_->mu);
    if (st_->stop) return;  // dropped: its future reports a broken promise
    st_->q.push_back(std::move(fn));
  }
  st_->cv.notify_one();
}

void ThreadPool::shutdown(bool wait, bool cancel_pending) {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->stop = true;
    if (cancel_pending) dropped.swap(st_->q);
  }
  st_->cv.notify_all();
  // Destroying the dropped tasks outside the lock breaks their promises.
  dropped.clear();
  if (joined_) return;
  joined_ = true;
  for (auto& t : threads_) {
    if (!t.joinable()) continue;
    if (wait && t.get_id() != std::this_thread::get_id())
      t.join();
    else
      t.detach();
  }
}

}  // namespace zerafin
