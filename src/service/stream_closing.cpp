// The closing steps of a paragraph-mode stream: wait for the generation units and the reviews
// still running, then send every paragraph not yet sent in order. A cancellation ends them at
// once, also in the middle of a wait.
#include "service/paragraph_stream.h"

#include <stdexcept>
#include <string>

#include "checks/fact_guard.h"
#include "review/review.h"

namespace zerafin::service::streaming {

bool ParagraphStream::closing_steps() {
  std::shared_ptr<Shared> sh = sh_;
  const std::function<bool()> cancelled = [sh] { return sh->check_cancel_evt(); };
  for (auto& [j, fut] : futures_) {
    if (!wait_ready(fut, Clock::now() + kUnitWait, cancelled)) {
      if (cancelled()) return false;
      throw std::runtime_error("generation unit " + std::to_string(j) + " did not finish");
    }
    fut.get();  // a worker that failed outside its own guard ends the stream
  }
  for (auto& job : review_futures_) {
    if (done_parts_.count(job.pi) || job.pi < next_done_) continue;
    std::optional<u32> reviewed;
    const bool ready = wait_ready(job.result, Clock::now() + kReviewWait, cancelled);
    if (ready) {
      try {
        reviewed = job.result.get();
      } catch (...) {
      }
    }
    if (cancelled()) return false;
    if (!ready) sh_->records.review->fail("云端校对超时");
    // A review that failed, came back empty or is still running gives way to the paragraph's
    // current text, post-processed, so that the page never loses a paragraph it showed.
    done_parts_[job.pi] = reviewed_or_current(std::move(reviewed), job.pi, job.text);
  }
  for (long pi = next_done_; pi < total_; ++pi) {
    if (cancelled()) return false;
    u32 t;
    auto it = done_parts_.find(pi);
    if (it != done_parts_.end()) {
      t = std::move(it->second);
      done_parts_.erase(it);
    } else {
      t = rebuild(pi);
      if (!t.empty()) {
        if (!is_low_ && !rq_.skip_review) {
          std::optional<u32> reviewed = wait_unless_cancelled<u32>(
              [orig = sh_->paras[pi], t] { return review::apply_review(orig, t, U"", U"", true); }, cancelled);
          if (!reviewed) return false;
          if (!strip(*reviewed).empty()) t = std::move(*reviewed);
        }
        t = finish_paragraph(std::move(t), sh_->paras[pi]);
      }
    }
    emit_(sse_event(done_event(pi, total_, sh_->paras[pi], guard_paragraph(pi, or_stand_in(pi, std::move(t), true)))));
    done_sent_.insert(pi);
  }
  return true;
}

}  // namespace zerafin::service::streaming
