// The reviews of a paragraph-mode stream: one review job per finished paragraph in a pool of
// its own, the reviewed paragraphs sent in paragraph order, and on a low-end machine the local
// texts post-processed and the whole article reviewed once.
#include "service/paragraph_stream.h"

#include <optional>

#include "checks/checks.h"
#include "checks/fact_guard.h"
#include "cleanup/cleanup.h"
#include "common/http.h"
#include "common/similarity.h"
#include "numbers/numbers.h"
#include "pipeline/machine_flags.h"
#include "review/review.h"

namespace zerafin::service::streaming {

// Runs on a review pool thread. An empty result means the review gave no text and is passed on as
// it is, because reviewed_or_current turns it into the paragraph's current text. An exception ends
// here too, and then only the number pass is applied to the unreviewed text.
u32 review_job(const u32& orig, const u32& text) {
  try {
    u32 fixed = review::apply_review(orig, text, U"", U"", /*allow_regen=*/true);
    if (!fixed.empty()) fixed = finish_paragraph(std::move(fixed), orig);
    return fixed;
  } catch (...) {
    return numbers::mix_cn_numbers(text);
  }
}

void ParagraphStream::final_text_stage(long pi, u32 t) {
  if (is_low_) {
    if (pipeline::_is_qwen_model()) t = cleanup::_compress_overlong_segment(sh_->paras[pi], t);
    t = finish_paragraph(std::move(t), sh_->paras[pi]);
    done_parts_[pi] = t;
    low_deai_[pi] = t;
    return;
  }
  if (rq_.skip_review) return;
  std::shared_ptr<Shared> sh = sh_;
  std::shared_future<u32> fut = review_pool_
                                    ->submit([sh, orig = sh_->paras[pi], text = t] {
                                      pipeline::set_thread_cancel([sh] { return sh->check_cancel_evt(); });
                                      u32 fixed;
                                      {
                                        const RecordScope record_scope(sh->records);
                                        fixed = review_job(orig, text);
                                      }
                                      pipeline::set_thread_cancel({});
                                      return fixed;
                                    })
                                    .share();
  review_futures_.push_back({pi, std::move(t), fut});
}

u32 ParagraphStream::reviewed_or_current(std::optional<u32> reviewed, long pi, const u32& text) {
  if (reviewed && !strip(*reviewed).empty()) return std::move(*reviewed);
  return finish_paragraph(text, sh_->paras[pi]);
}

// Polled once per round of main_loop, so it must not block: a review still running is skipped and
// looked at again in the next round.
void ParagraphStream::harvest_reviews() {
  const size_t n = review_futures_.size();
  for (size_t k = 0; k < n; ++k) {
    const long r = review_futures_[k].pi;
    // A result already held or already sent is passed over; storing a sent one again would leave
    // an entry below next_done_ that send_in_order never reaches.
    if (done_parts_.count(r) || r < next_done_) continue;
    const std::shared_future<u32>& fut = review_futures_[k].result;
    if (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    std::optional<u32> reviewed;
    try {
      reviewed = fut.get();
    } catch (...) {
    }
    done_parts_[r] = reviewed_or_current(std::move(reviewed), r, review_futures_[k].text);
    send_in_order();
  }
}

void ParagraphStream::send_in_order() {
  while (done_parts_.count(next_done_) && !sh_->check_cancel_evt()) {
    const u32 t = or_stand_in(next_done_, numbers::cn_percent_to_arabic(done_parts_[next_done_]), true);
    const u32 t_guarded = guard_paragraph(next_done_, t);
    done_parts_.erase(next_done_);
    if (done_sent_.count(next_done_)) {
      emit_(sse_event(update_event(next_done_, total_, t_guarded)));
    } else {
      emit_(sse_event(done_event(next_done_, total_, sh_->paras[next_done_], t_guarded)));
    }
    done_sent_.insert(next_done_);
    ++next_done_;
  }
}

void ParagraphStream::low_end_review() {
  if (!is_low_ || rq_.skip_review) return;
  std::optional<u32> result;
  try {
    result = reviewed_article();
  } catch (...) {
    result.reset();
  }
  if (!result || sh_->check_cancel_evt()) return;
  checks::GuardResult g = checks::guard_facts(join(sh_->paras, U"\n\n"), *result);
  checks::log_guard(g);
  // The final event's article is what the page shows last: its paragraphs' verdicts stand.
  const std::vector<u32> texts = split(g.text, U"\n\n");
  for (size_t i = 0; i < sent_.size() && i < g.paragraphs.size(); ++i) {
    sent_[i].sent = true;
    sent_[i].verdict = g.paragraphs[i];
    sent_[i].text = i < texts.size() ? texts[i] : u32();
  }
  emit_(sse_event(final_event(g.text)));
}

// The whole article reviewed once and merged with the local texts; nullopt when the
// review gave nothing usable or the stream was cancelled while it ran.
std::optional<u32> ParagraphStream::reviewed_article() {
  std::vector<u32> local, src;
  for (long i = 0; i < total_; ++i) {
    auto it = low_deai_.find(i);
    local.push_back(it != low_deai_.end() ? it->second : sh_->paras[i]);
  }
  const u32 key = read_text(rq_.data, "claude_key");
  const u32 url = read_text(rq_.data, "claude_url");
  std::shared_ptr<Shared> sh = sh_;
  // The review runs beside the stream, so that a cancellation ends the stream at once.
  std::optional<std::optional<u32>> call = wait_unless_cancelled<std::optional<u32>>(
      [source = join(sh_->paras, U"\n\n"), draft = join(local, U"\n\n"), key, url] {
        return review::review_via_claude(source, draft, 180, key, url);
      },
      [sh] { return sh->check_cancel_evt(); });
  if (!call) return std::nullopt;
  std::optional<u32> fixed = std::move(*call);
  if (!fixed || fixed->empty() || strip(*fixed).size() <= kMinReviewedArticle) return std::nullopt;
  u32 f = checks::strip_echo_blocks(*fixed, join(sh_->paras, U"\n\n"));
  f = cleanup::clean_english_punctuation(f);
  f = numbers::mix_cn_numbers(f);
  f = cleanup::_clean_punct_overlap(f);
  const std::vector<u32> reviewed = pipeline::split_paragraphs(f);
  if (static_cast<long>(reviewed.size()) != total_) return f;
  std::vector<u32> merged;
  for (long i = 0; i < total_; ++i) {
    const u32& o = sh_->paras[i];
    auto it = low_deai_.find(i);
    const u32 d = it != low_deai_.end() ? strip(it->second) : u32();
    const u32& r = reviewed[i];
    if (!d.empty() && similarity_ratio(o, r) > similarity_ratio(o, d) + kPullBackMargin) {
      merged.push_back(d);
    } else {
      merged.push_back(r);
    }
  }
  return join(merged, U"\n\n");
}

}  // namespace zerafin::service::streaming
