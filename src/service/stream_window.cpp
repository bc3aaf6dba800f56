// The generation window of a paragraph-mode stream: a small pool of generation workers, their
// messages turned into chunk previews and paragraph done events, and each finished paragraph
// handed on to its final stage.
#include "service/paragraph_stream.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "checks/checks.h"
#include "checks/fact_guard.h"
#include "cleanup/cleanup.h"
#include "common/log.h"
#include "engine/engine.h"
#include "numbers/numbers.h"
#include "pipeline/machine_flags.h"
#include "service/rewrite_roads.h"

namespace zerafin::service::streaming {

u32 finish_paragraph(u32 t, u32v orig) {
  if (t == orig && pipeline::passes_through(orig)) return t;
  t = numbers::mix_cn_numbers(t);
  t = checks::strip_echo_blocks(t, orig);
  return cleanup::reduce_ai_post_process(t, orig);
}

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
  sent_.resize(sh_->paras.size());
  sh_->client_gone = rq_.client_gone;
  sh_->strict = rq_.strict;
  sh_->level = rq_.level;

  const char* serial = std::getenv("ZERAFIN_SERIAL");
  window_ = (serial && std::string(serial) == "1") ? kSerialWindow
            : engine::engine_is_gpu()              ? kGpuWindow
                                                   : kSerialWindow;
  for (size_t j = 0; j < n_units_; ++j) sh_->buffers.push_back(std::make_unique<MessageQueue>());
  pool_ = std::make_unique<ThreadPool>(window_);
  review_pool_ = std::make_unique<ThreadPool>(std::min(kReviewWorkers, std::max<size_t>(1, sh_->paras.size())));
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
  for (size_t j = 0; j < n_units_; ++j) {
    para_units_[sh_->units[j].index].push_back(j);
    pending_.insert(j);
  }
  main_loop();
  if (!sh_->check_cancel_evt() && closing_steps() && !sh_->check_cancel_evt()) low_end_review();
  // A client that went away ends the stream as a disconnect, with nobody to send the marker to.
  if (sh_->client_left()) throw Disconnected{};
  send_status();
  emit_(SSE_DONE);
}

u32 ParagraphStream::guard_paragraph(long pi, const u32& text) {
  checks::GuardResult g = checks::guard_facts(sh_->paras[pi], text);
  checks::log_guard(g);
  Sent& s = sent_[static_cast<size_t>(pi)];
  s.sent = true;
  s.verdict = g.paragraphs.empty() ? checks::ParagraphVerdict{} : g.paragraphs[0];
  s.text = g.text;
  return std::move(g.text);
}

void ParagraphStream::send_status() {
  const bool stopped = sh_->check_cancel_evt();
  const RunRecords& rec = sh_->records;
  const StateReason engine = engine_status(*rec.tally);
  std::vector<ParagraphStatus> paragraphs;
  for (size_t pi = 0; pi < sent_.size(); ++pi) {
    const Sent& s = sent_[pi];
    const u32& orig = sh_->paras[pi];
    paragraphs.push_back(s.sent ? paragraph_status(s.verdict, orig, s.text, rec.origins.get(), engine,
                                                   pipeline::passes_through(orig))
                                : stopped_paragraph());
  }
  if (!stopped && engine_let_down(*rec.tally, paragraphs)) emit_(sse_event(engine_failure_event()));
  emit_(sse_event(status_event(
      status_json(paragraphs, review_status(rec.review->counts(), rq_.skip_review, stopped), engine))));
}

void ParagraphStream::clean_up() {
  sh_->cancel_evt.store(true);
  pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true);
  review_pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true);
  if (!rq_.rid.empty()) cancel_discard(rq_.rid);
}

void ParagraphStream::submit_unit(size_t j) {
  std::shared_ptr<Shared> sh = sh_;
  futures_[j] = pool_->submit([sh, j] {
    WorkerInputs in;
    in.text = sh->units[j].text;
    in.strict = sh->strict;
    in.level = sh->level;
    in.global_terms = &sh->global_terms;
    in.queue = sh->buffers[j].get();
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

// Units not yet started are dropped; running workers finish on their own.
void ParagraphStream::cancel_futures() { pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true); }

void ParagraphStream::main_loop() {
  while (completed_ < n_units_) {
    if (sh_->check_cancel_evt()) {
      sh_->cancel_evt.store(true);
      cancel_futures();
      break;
    }
    bool progressed = false;
    const std::vector<size_t> snapshot(pending_.begin(), pending_.end());
    for (size_t j : snapshot) {
      std::optional<WorkerMessage> m = sh_->buffers[j]->get_nowait();
      if (!m) continue;
      progressed = true;
      handle_message(j, std::move(*m));
    }
    harvest_reviews();
    if (!progressed) std::this_thread::sleep_for(kIdlePause);
  }
}

void ParagraphStream::handle_message(size_t j, WorkerMessage m) {
  const long pi = sh_->units[j].index;
  if (m.kind == "d") {
    handle_piece(pi, m.cell);
    return;
  }
  if (m.kind == "cancelled") {
    ++completed_;
    pending_.erase(j);
    return;
  }
  // "done", or "err": a failed unit contributes its source text, never the failure's
  // message.
  u32 unit_text = m.kind == "done" ? std::move(m.cell) : sh_->units[j].text;
  if (m.kind != "done") {
    log_print("[stream] 段落生成失败 idx=", pi, to_utf8(m.cell));
    sh_->records.origins->note(sh_->units[j].text, {"local", "error"});
  }
  seg_parts_[pi].push_back({j, std::move(unit_text), sh_->units[j].sep});
  ++completed_;
  pending_.erase(j);
  if (j + window_ < n_units_) submit_unit(j + window_);
  if (sh_->check_cancel_evt()) return;
  for (size_t u : para_units_[pi]) {
    if (pending_.count(u)) return;
  }
  complete_paragraph(pi);
}

void ParagraphStream::handle_piece(long pi, const u32& piece) {
  if (piece.empty() || sh_->check_cancel_evt()) return;
  u32& buffer = stream_buf_[pi];
  if (stream_started_[pi]) {
    // What was held back after the first sentence goes out in front of the next piece, so
    // the preview never drops a character.
    u32 text = std::move(buffer) + piece;
    buffer.clear();
    emit_(sse_event(chunk_event(pi, total_, text)));
    return;
  }
  // Until the preview starts, pieces gather here up to their last complete sentence.
  buffer += piece;
  const size_t last = buffer.find_last_of(U"。！？");
  if (last == u32::npos) return;
  const u32 head = strip(u32v(buffer).substr(0, last + 1));
  u32 tail = buffer.substr(last + 1);
  if (!checks::_is_echo_sentence(head) && !checks::_is_echo_sentence_strong(head)) {
    stream_started_[pi] = true;
    buffer = std::move(tail);
    emit_(sse_event(chunk_event(pi, total_, head)));
  } else {
    buffer = std::move(tail);
  }
}

// The paragraph's finished unit texts in unit order, joined and cleaned.
u32 ParagraphStream::rebuild(long pi) {
  std::vector<SegPart> parts = seg_parts_[pi];
  std::sort(parts.begin(), parts.end(), [](const SegPart& a, const SegPart& b) { return a.unit < b.unit; });
  std::vector<pipeline::SubResult> subs;
  for (const auto& p : parts) subs.push_back({p.text, p.sep});
  const u32 text = pipeline::clean_generation(pipeline::join_subs(subs), sh_->paras[pi], sh_->global_terms);
  return cleanup::fix_leader_words(text, sh_->paras[pi]);
}

u32 ParagraphStream::or_stand_in(long pi, u32 t, bool finished) {
  if (!strip(t).empty()) return t;
  const u32& orig = sh_->paras[pi];
  const auto was = sh_->records.origins->find(orig);
  sh_->records.origins->note(orig, {"local", was && was->source == "local" ? was->cause : "empty"});
  u32 s = source_stand_in(sh_->paras[pi]);
  if (finished) s = finish_paragraph(s, sh_->paras[pi]);
  return strip(s).empty() ? sh_->paras[pi] : s;
}

void ParagraphStream::complete_paragraph(long pi) {
  // Nothing usable came for the paragraph: its source stands in rather than a blank.
  const u32 text = or_stand_in(pi, rebuild(pi), /*finished=*/false);
  if (!done_sent_.count(pi)) {
    const u32 shown = or_stand_in(
        pi, cleanup::_clean_punct_overlap(numbers::cn_percent_to_arabic(checks::strip_echoed_rules(text, sh_->paras[pi]))), false);
    emit_(sse_event(done_event(pi, total_, sh_->paras[pi], guard_paragraph(pi, shown))));
    done_sent_.insert(pi);
  }
  final_text_stage(pi, text);
}

}  // namespace zerafin::service::streaming
