// Paragraph mode of the streamed rewrite. A small pool of generation workers writes the
// paragraphs; their messages, taken from one queue as they come, become chunk previews and
// paragraph done events. Each completed paragraph then gets its final text: on a machine that
// is not low-end its review, run in a pool of its own and sent in paragraph order as update
// events while generation goes on; on a low-end machine its local post-processing, and at the
// end one review of the whole article, sent as the final event. After the generation the
// closing steps wait for what is still running and send every paragraph not sent yet.
#include "service/paragraph_stream.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/http.h"
#include "common/log.h"
#include "common/similarity.h"
#include "engine/engine.h"
#include "pipeline/machine_flags.h"
#include "review/review.h"
#include "service/stream_events.h"

namespace zerafin::service::streaming {

namespace {

// Waits for a future until it is ready (true), the deadline passes or the request is cancelled
// (false), looking at the cancellation every kStreamCancelPoll.
template <class F>
bool wait_ready(const F& fut, Clock::time_point deadline, const std::function<bool()>& cancelled) {
  while (fut.wait_for(kStreamCancelPoll) != std::future_status::ready) {
    if (cancelled() || Clock::now() >= deadline) return false;
  }
  return true;
}

// The review job of one paragraph: the configured review, then the output number form and
// the final chain. Never fails outward.
u32 review_job(const u32& orig, const u32& text) {
  try {
    u32 fixed = review::apply_review(orig, text, U"", U"", /*allow_regen=*/true);
    if (!fixed.empty()) fixed = apply_chain(STREAM_FINISHED, std::move(fixed), {orig});
    return fixed;
  } catch (...) {
    return apply_chain(STREAM_REVIEW_FAILED, text, {orig});
  }
}

}  // namespace

std::optional<u32> ParagraphState::preview(const u32& piece) {
  if (preview_started) {
    // What was held back after the first sentence goes out in front of the piece, so the
    // preview never drops a character.
    u32 text = std::move(held) + piece;
    held.clear();
    return text;
  }
  held += piece;
  const size_t last = held.find_last_of(U"。！？");
  if (last == u32::npos) return std::nullopt;
  const u32 head = strip(u32v(held).substr(0, last + 1));
  held = held.substr(last + 1);
  if (checks::_is_echo_sentence(head) || checks::_is_echo_sentence_strong(head)) return std::nullopt;
  preview_started = true;
  return head;
}

// ---- set-up, the guarded section and the clean-up ----

void ParagraphStream::run() {
  sh_ = std::make_shared<Shared>();
  sh_->paras = pipeline::split_paragraphs(rq_.content);
  total_ = static_cast<long>(sh_->paras.size());
  if (total_ == 0) {
    emit_(SSE_DONE);
    return;
  }
  sh_->global_terms = cleanup::extract_global_terms(sh_->paras);
  for (size_t pi = 0; pi < sh_->paras.size(); ++pi) {
    for (auto& sub : pipeline::split_dense(sh_->paras[pi])) {
      sh_->units.push_back({static_cast<long>(pi), std::move(sub.text), std::move(sub.sep)});
    }
  }
  n_units_ = sh_->units.size();
  sh_->rid = rq_.rid;
  sh_->records = rq_.records;
  sh_->client_gone = rq_.client_gone;
  sh_->strict = rq_.strict;
  sh_->level = rq_.level;
  paras_.resize(sh_->paras.size());
  units_.resize(n_units_);

  const char* serial = std::getenv("ZERAFIN_SERIAL");
  window_ = (serial && std::string(serial) == "1") ? kSerialWindow
            : engine::engine_is_gpu()              ? kGpuWindow
                                                   : kSerialWindow;
  pool_ = std::make_unique<ThreadPool>(window_);
  review_pool_ = std::make_unique<ThreadPool>(std::min(kStreamReviewWorkers, std::max<size_t>(1, sh_->paras.size())));
  is_low_ = pipeline::_is_low_end();

  try {
    guarded();
  } catch (const Disconnected&) {
    log_print("[stream] 客户端断开(GeneratorExit)，取消全部生成");
    sh_->cancel_evt.store(true);
    cancel_futures();
    clean_up();
    throw;
  } catch (...) {
    clean_up();
    throw;
  }
  clean_up();
}

void ParagraphStream::guarded() {
  for (size_t j = 0; j < std::min(window_, n_units_); ++j) submit_unit(j);
  for (size_t j = 0; j < n_units_; ++j) paras_[static_cast<size_t>(sh_->units[j].index)].units.push_back(j);
  main_loop();
  if (!sh_->check_cancel_evt() && closing_steps() && !sh_->check_cancel_evt()) low_end_review();
  // A client that went away ends the stream as a disconnect, with nobody to send the marker to.
  if (sh_->client_left()) throw Disconnected{};
  send_status();
  emit_(SSE_DONE);
}

void ParagraphStream::clean_up() {
  sh_->cancel_evt.store(true);
  pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true);
  review_pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true);
  if (!rq_.rid.empty()) cancel_discard(rq_.rid);
}

ChainInput ParagraphStream::paragraph_input(long pi) const {
  ChainInput in{sh_->paras[static_cast<size_t>(pi)]};
  in.global_terms = &sh_->global_terms;
  return in;
}

u32 ParagraphStream::guarded_text(long pi, const Chain& chain, u32 text) {
  guard::GuardResult g = run_chain(chain, std::move(text), paragraph_input(pi));
  ParagraphState& st = paras_[static_cast<size_t>(pi)];
  st.sent = true;
  st.verdict = g.paragraphs.empty() ? guard::ParagraphVerdict{} : g.paragraphs[0];
  st.sent_text = g.text;
  return std::move(g.text);
}

void ParagraphStream::send_status() {
  const bool stopped = sh_->check_cancel_evt();
  const RunRecords& rec = sh_->records;
  const StateReason engine = engine_status(*rec.tally);
  std::vector<ParagraphStatus> paragraphs;
  for (size_t pi = 0; pi < paras_.size(); ++pi) {
    const ParagraphState& st = paras_[pi];
    const u32& orig = sh_->paras[pi];
    paragraphs.push_back(st.sent ? paragraph_status(st.verdict, orig, st.sent_text, rec.origins.get(), engine,
                                                    pipeline::passes_through(orig))
                                 : stopped_paragraph());
  }
  if (!stopped && engine_let_down(*rec.tally, paragraphs)) emit_(sse_event(engine_failure_event()));
  emit_(sse_event(
      status_event(status_json(paragraphs, review_status(rec.review->counts(), rq_.skip_review, stopped), engine))));
}

// ---- the generation window ----

void ParagraphStream::submit_unit(size_t j) {
  std::shared_ptr<Shared> sh = sh_;
  units_[j].future = pool_->submit([sh, j] {
    WorkerInputs in;
    in.unit = j;
    in.text = sh->units[j].text;
    in.strict = sh->strict;
    in.level = sh->level;
    in.global_terms = &sh->global_terms;
    in.queue = &sh->queue;
    in.check_cancel = [sh] { return sh->check_cancel_evt(); };
    // A regeneration after a cancellation asks the engine for nothing.
    pipeline::set_thread_cancel(in.check_cancel);
    {
      const RecordScope record_scope(sh->records);
      run_stream_worker(in);
    }
    pipeline::set_thread_cancel({});
  });
}

void ParagraphStream::cancel_futures() { pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true); }

void ParagraphStream::main_loop() {
  while (completed_ < n_units_) {
    if (sh_->check_cancel_evt()) {
      sh_->cancel_evt.store(true);
      cancel_futures();
      break;
    }
    // The wait ends as soon as a message comes; it is bounded only so that the cancellation
    // is looked at while nothing comes.
    if (std::optional<StreamMessage> m = sh_->queue.take(kStreamCancelPoll)) handle_message(std::move(*m));
    harvest_reviews();
  }
}

void ParagraphStream::handle_message(StreamMessage m) {
  using Kind = StreamMessage::Kind;
  // A finished review is taken by the harvest that follows every message.
  if (m.kind == Kind::Reviewed) return;
  const size_t j = m.index;
  if (j >= n_units_ || !units_[j].pending) return;
  const long pi = sh_->units[j].index;
  if (m.kind == Kind::Piece) {
    handle_piece(pi, m.text);
    return;
  }
  units_[j].pending = false;
  ++completed_;
  if (m.kind == Kind::Cancelled) return;
  // Done, or Failed: a failed unit contributes its source text, never the failure's message.
  u32 unit_text = m.kind == Kind::Done ? std::move(m.text) : sh_->units[j].text;
  if (m.kind == Kind::Failed) {
    log_print("[stream] 段落生成失败 idx=", pi, to_utf8(m.text));
    sh_->records.origins->note(sh_->units[j].text, {"local", "error"});
  }
  ParagraphState& st = paras_[static_cast<size_t>(pi)];
  st.finished.push_back({j, std::move(unit_text), sh_->units[j].sep});
  if (j + window_ < n_units_) submit_unit(j + window_);
  if (sh_->check_cancel_evt()) return;
  for (size_t u : st.units) {
    if (units_[u].pending) return;
  }
  complete_paragraph(pi);
}

void ParagraphStream::handle_piece(long pi, const u32& piece) {
  if (piece.empty() || sh_->check_cancel_evt()) return;
  if (std::optional<u32> text = paras_[static_cast<size_t>(pi)].preview(piece)) {
    emit_(sse_event(chunk_event(pi, total_, *text)));
  }
}

u32 ParagraphStream::joined_units(long pi) const {
  std::vector<ParagraphState::UnitText> parts = paras_[static_cast<size_t>(pi)].finished;
  std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.unit < b.unit; });
  std::vector<pipeline::SubResult> subs;
  for (const auto& p : parts) subs.push_back({p.text, p.sep});
  return pipeline::join_subs(subs);
}

void ParagraphStream::complete_paragraph(long pi) {
  // Nothing usable came for the paragraph: its source stands in rather than a blank.
  const u32 text = apply_chain(STREAM_COMPLETED, joined_units(pi), paragraph_input(pi));
  ParagraphState& st = paras_[static_cast<size_t>(pi)];
  if (!st.announced) {
    const u32 shown = guarded_text(pi, STREAM_SHOWN, text);
    emit_(sse_event(done_event(pi, total_, sh_->paras[static_cast<size_t>(pi)], shown)));
    st.announced = true;
  }
  final_text_stage(pi, text);
}

// ---- final texts: reviews, or the low-end machine's local post-processing ----

void ParagraphStream::final_text_stage(long pi, u32 t) {
  ParagraphState& st = paras_[static_cast<size_t>(pi)];
  if (is_low_) {
    t = apply_chain(STREAM_LOW_END_LOCAL, std::move(t), paragraph_input(pi));
    st.final_text = t;
    st.local_text = std::move(t);
    return;
  }
  if (!rq_.skip_review) submit_review(pi, std::move(t));
}

void ParagraphStream::submit_review(long pi, u32 t) {
  std::shared_ptr<Shared> sh = sh_;
  // The result is set before the generator is told, so the harvest that follows the
  // message finds it ready. A job the pool drops leaves the future broken.
  auto result = std::make_shared<std::promise<u32>>();
  std::shared_future<u32> fut = result->get_future().share();
  review_pool_->submit([sh, result, pi, orig = sh_->paras[static_cast<size_t>(pi)], text = t] {
    pipeline::set_thread_cancel([sh] { return sh->check_cancel_evt(); });
    {
      const RecordScope record_scope(sh->records);
      try {
        result->set_value(review_job(orig, text));
      } catch (...) {
        result->set_exception(std::current_exception());
      }
    }
    pipeline::set_thread_cancel({});
    sh->queue.put({StreamMessage::Kind::Reviewed, static_cast<size_t>(pi), U""});
  });
  paras_[static_cast<size_t>(pi)].review = ParagraphState::Review{std::move(t), std::move(fut)};
  review_order_.push_back(pi);
}

u32 ParagraphStream::reviewed_or_current(std::optional<u32> reviewed, long pi, const u32& text) const {
  if (reviewed && !strip(*reviewed).empty()) return std::move(*reviewed);
  return apply_chain(STREAM_FINISHED, text, paragraph_input(pi));
}

void ParagraphStream::harvest_reviews() {
  const size_t n = review_order_.size();
  for (size_t k = 0; k < n; ++k) {
    const long r = review_order_[k];
    ParagraphState& st = paras_[static_cast<size_t>(r)];
    if (st.final_text || r < next_done_) continue;
    const std::shared_future<u32>& fut = st.review->result;
    if (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
    std::optional<u32> reviewed;
    try {
      reviewed = fut.get();
    } catch (...) {
    }
    st.final_text = reviewed_or_current(std::move(reviewed), r, st.review->text);
    send_in_order();
  }
}

void ParagraphStream::send_in_order() {
  while (next_done_ < total_ && paras_[static_cast<size_t>(next_done_)].final_text && !sh_->check_cancel_evt()) {
    const long pi = next_done_;
    ParagraphState& st = paras_[static_cast<size_t>(pi)];
    const u32 t = guarded_text(pi, STREAM_IN_ORDER, std::move(*st.final_text));
    st.final_text.reset();
    if (st.announced) {
      emit_(sse_event(update_event(pi, total_, t)));
    } else {
      emit_(sse_event(done_event(pi, total_, sh_->paras[static_cast<size_t>(pi)], t)));
    }
    st.announced = true;
    ++next_done_;
  }
}

// ---- after the generation: the closing steps and the low-end article review ----

bool ParagraphStream::closing_steps() {
  std::shared_ptr<Shared> sh = sh_;
  const std::function<bool()> cancelled = [sh] { return sh->check_cancel_evt(); };
  for (size_t j = 0; j < n_units_; ++j) {
    std::future<void>& fut = units_[j].future;
    if (!fut.valid()) continue;
    if (!wait_ready(fut, Clock::now() + kClosingUnitWait, cancelled)) {
      if (cancelled()) return false;
      throw std::runtime_error("generation unit " + std::to_string(j) + " did not finish");
    }
    fut.get();  // a worker that failed outside its own guard ends the stream
  }
  for (const long r : review_order_) {
    ParagraphState& st = paras_[static_cast<size_t>(r)];
    if (st.final_text || r < next_done_) continue;
    std::optional<u32> reviewed;
    const bool ready = wait_ready(st.review->result, Clock::now() + kClosingReviewWait, cancelled);
    if (ready) {
      try {
        reviewed = st.review->result.get();
      } catch (...) {
      }
    }
    if (cancelled()) return false;
    if (!ready) sh_->records.review->fail("云端校对超时");
    // A review that failed, came back empty or is still running gives way to the paragraph's
    // current text, finished, so that the page never loses a paragraph it showed.
    st.final_text = reviewed_or_current(std::move(reviewed), r, st.review->text);
  }
  for (long pi = next_done_; pi < total_; ++pi) {
    if (cancelled()) return false;
    ParagraphState& st = paras_[static_cast<size_t>(pi)];
    const u32& orig = sh_->paras[static_cast<size_t>(pi)];
    u32 t;
    if (st.final_text) {
      t = std::move(*st.final_text);
      st.final_text.reset();
    } else {
      t = apply_chain(STREAM_REBUILT, joined_units(pi), paragraph_input(pi));
      if (!t.empty()) {
        if (!is_low_ && !rq_.skip_review) {
          std::optional<u32> reviewed = wait_unless_cancelled<u32>(
              [orig, t] { return review::apply_review(orig, t, U"", U"", true); }, cancelled);
          if (!reviewed) return false;
          if (!strip(*reviewed).empty()) t = std::move(*reviewed);
        }
        t = apply_chain(STREAM_FINISHED, std::move(t), paragraph_input(pi));
      }
    }
    emit_(sse_event(done_event(pi, total_, orig, guarded_text(pi, STREAM_CLOSING, std::move(t)))));
    st.announced = true;
  }
  return true;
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
  const u32 source = join(sh_->paras, U"\n\n");
  const guard::GuardResult g = run_chain(STREAM_LOW_END_ARTICLE, std::move(*result), {source});
  // The final event's article is what the page shows last: its paragraphs' verdicts stand.
  const std::vector<u32> texts = split(g.text, U"\n\n");
  for (size_t i = 0; i < paras_.size() && i < g.paragraphs.size(); ++i) {
    paras_[i].sent = true;
    paras_[i].verdict = g.paragraphs[i];
    paras_[i].sent_text = i < texts.size() ? texts[i] : u32();
  }
  emit_(sse_event(final_event(g.text)));
}

std::optional<u32> ParagraphStream::reviewed_article() {
  std::vector<u32> local;
  for (long i = 0; i < total_; ++i) {
    const ParagraphState& st = paras_[static_cast<size_t>(i)];
    local.push_back(st.local_text ? *st.local_text : sh_->paras[static_cast<size_t>(i)]);
  }
  const u32 key = read_text(rq_.data, "claude_key");
  const u32 url = read_text(rq_.data, "claude_url");
  const u32 source = join(sh_->paras, U"\n\n");
  std::shared_ptr<Shared> sh = sh_;
  // The review runs beside the stream, so that a cancellation ends the stream at once.
  std::optional<std::optional<u32>> call = wait_unless_cancelled<std::optional<u32>>(
      [source, draft = join(local, U"\n\n"), key, url] {
        return review::review_via_claude(source, draft, review::kReviewAttemptTimeout, key, url);
      },
      [sh] { return sh->check_cancel_evt(); });
  if (!call) return std::nullopt;
  std::optional<u32> fixed = std::move(*call);
  if (!fixed || fixed->empty() || strip(*fixed).size() <= kMinReviewedArticle) return std::nullopt;
  const u32 f = apply_chain(STREAM_LOW_END_REVIEWED, std::move(*fixed), {source});
  const std::vector<u32> reviewed = pipeline::split_paragraphs(f);
  if (static_cast<long>(reviewed.size()) != total_) return f;
  std::vector<u32> merged;
  for (long i = 0; i < total_; ++i) {
    const u32& o = sh_->paras[static_cast<size_t>(i)];
    const ParagraphState& st = paras_[static_cast<size_t>(i)];
    const u32 d = st.local_text ? strip(*st.local_text) : u32();
    const u32& r = reviewed[static_cast<size_t>(i)];
    if (!d.empty() && similarity_ratio(o, r) > similarity_ratio(o, d) + kLowEndMergeMargin) {
      merged.push_back(d);
    } else {
      merged.push_back(r);
    }
  }
  return join(merged, U"\n\n");
}

}  // namespace zerafin::service::streaming
