// The closing steps of a paragraph-mode stream: wait for the generation units and the reviews
// still running, then send every paragraph not yet sent in order.
#include "service/paragraph_stream.h"

#include <stdexcept>
#include <string>

#include "checks/fact_guard.h"
#include "review/review.h"

namespace zerafin::service::streaming {

void ParagraphStream::closing_steps() {
  for (auto& [j, fut] : futures_) {
    if (fut.wait_for(kUnitWait) != std::future_status::ready) {
      throw std::runtime_error("generation unit " + std::to_string(j) + " did not finish");
    }
    fut.get();  // a worker that failed outside its own guard ends the stream
  }
  for (auto& [r, fut] : review_futures_) {
    if (done_parts_.count(r) || r < next_done_) continue;
    u32 t;
    if (fut.wait_for(kReviewWait) == std::future_status::ready) {
      try {
        t = fut.get();
      } catch (...) {
        t.clear();
      }
    }
    done_parts_[r] = std::move(t);
  }
  for (long pi = next_done_; pi < total_; ++pi) {
    u32 t;
    auto it = done_parts_.find(pi);
    if (it != done_parts_.end()) {
      t = std::move(it->second);
      done_parts_.erase(it);
    } else {
      t = rebuild(pi);
      if (!t.empty()) {
        if (!is_low_ && !rq_.skip_review) t = review::apply_review(sh_->paras[pi], t, U"", U"", true);
        t = finish_paragraph(std::move(t));
      }
    }
    emit_(sse_event(done_event(pi, total_, sh_->paras[pi], checks::guard_facts_logged(sh_->paras[pi], t))));
    done_sent_.insert(pi);
  }
}

}  // namespace zerafin::service::streaming
