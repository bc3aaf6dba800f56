// POST /api/rewrite/stream: the streamed rewrite, as server-sent events.
//
// Whole-article mode sends one final event with the finished article. Paragraph mode runs
// a small pool of generation workers (stream_worker.cpp) and turns their messages into
// chunk events (a preview, from the first complete sentence that is no echoed rule on),
// paragraph done events, reviewed paragraph updates in paragraph order, and on a low-end
// machine the reviewed article as a final event. Every complete stream ends with
// "data: [DONE]"; a failure ends it without that marker.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/http.h"
#include "common/log.h"
#include "common/similarity.h"
#include "common/thread_pool.h"
#include "engine/engine.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "review/review.h"
#include "service/machine_flags.h"
#include "service/rewrite_roads.h"
#include "service/routes.h"
#include "service/service.h"
#include "service/stream.h"

namespace zerafin::service {

namespace {

using Clock = std::chrono::steady_clock;

// Generation workers with a usable GPU, and without one (or with ZERAFIN_SERIAL=1).
constexpr size_t kGpuWindow = 4;
constexpr size_t kSerialWindow = 1;
// Review workers of one stream.
constexpr size_t kReviewWorkers = 2;
// Pause of the main loop after a pass that found no message.
constexpr std::chrono::milliseconds kIdlePause{20};
// Waits of the closing steps: per generation unit, per outstanding review.
constexpr std::chrono::seconds kUnitWait{5};
constexpr std::chrono::seconds kReviewWait{30};
// A reviewed article of at most this many characters (trimmed) is no review.
constexpr size_t kMinReviewedArticle = 20;
// A reviewed paragraph this much closer to its source than the local text keeps the local one.
constexpr double kPullBackMargin = 0.15;

// Thrown by the event writer when the client has gone away.
struct Disconnected {};

// Writes one event to the client; throws Disconnected when the write fails.
using Emit = std::function<void(const std::string&)>;

// The request as the handler read it.
struct StreamRequest {
  u32 content;
  json data;
  int level = 2;
  u32 rid;
  bool skip_review = false;
  bool strict = true;
};

// What the workers and review jobs share with the generator; kept alive by them after the
// stream ended.
struct Shared {
  std::vector<u32> paras;
  std::vector<u32> global_terms;
  std::vector<pipeline::ChunkUnit> units;
  std::vector<std::unique_ptr<MessageQueue>> buffers;
  std::atomic<bool> cancel_evt{false};
  u32 rid;
  bool strict = true;
  int level = 2;

  bool check_cancel_evt() const {
    if (cancel_evt.load()) return true;
    if (rid.empty()) return false;
    return cancel_contains(rid);
  }
};

// A paragraph's event: its position, then the flag saying which kind it is.
json paragraph_event(long index, long total, const char* kind) {
  json e = json::object();
  e["index"] = index;
  e["total"] = total;
  e[kind] = true;
  return e;
}

json chunk_event(long index, long total, const u32& text) {
  json e = paragraph_event(index, total, "stream");
  e["text"] = jstr(text);
  return e;
}

json done_event(long index, long total, const u32& orig, const u32& text) {
  json e = paragraph_event(index, total, "done");
  e["orig"] = jstr(orig);
  e["new"] = jstr(text);
  return e;
}

json update_event(long index, long total, const u32& text) {
  json e = paragraph_event(index, total, "update");
  e["new"] = jstr(text);
  return e;
}

json final_event(const u32& result) {
  json e = json::object();
  e["final"] = true;
  e["result"] = jstr(result);
  return e;
}

// The output number form and the final chain every finished paragraph goes through.
u32 finish_paragraph(u32 t) {
  t = numbers::mix_cn_numbers(t);
  t = checks::strip_echo_blocks(t);
  return cleanup::reduce_ai_post_process(t);
}

// The review job of one paragraph: the configured review, then the output number form and
// the final chain. Never fails outward.
u32 review_job(const u32& orig, const u32& text) {
  try {
    u32 fixed = review::apply_review(orig, text, U"", U"", /*allow_regen=*/true);
    if (!fixed.empty()) fixed = finish_paragraph(std::move(fixed));
    return fixed;
  } catch (...) {
    return numbers::mix_cn_numbers(text);
  }
}

// Paragraph mode of one stream: the generator's state and steps.
class ParagraphStream {
 public:
  ParagraphStream(const StreamRequest& rq, const Emit& emit) : rq_(rq), emit_(emit) {}

  void run() {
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
    sh_->strict = rq_.strict;
    sh_->level = rq_.level;

    const char* serial = std::getenv("ZERAFIN_SERIAL");
    window_ = (serial && std::string(serial) == "1") ? kSerialWindow
              : engine::_detect_gpu()                ? kGpuWindow
                                                     : kSerialWindow;
    for (size_t j = 0; j < n_units_; ++j) sh_->buffers.push_back(std::make_unique<MessageQueue>());
    pool_ = std::make_unique<ThreadPool>(window_);
    review_pool_ = std::make_unique<ThreadPool>(std::min(kReviewWorkers, std::max<size_t>(1, sh_->paras.size())));
    is_low_ = _is_low_end();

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

 private:
  void guarded() {
    for (size_t j = 0; j < std::min(window_, n_units_); ++j) submit_unit(j);
    for (size_t j = 0; j < n_units_; ++j) {
      para_units_[sh_->units[j].index].push_back(j);
      pending_.insert(j);
    }
    main_loop();
    if (!sh_->check_cancel_evt()) closing_steps();
    if (!sh_->check_cancel_evt()) low_end_review();
    emit_(SSE_DONE);
  }

  void clean_up() {
    sh_->cancel_evt.store(true);
    pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true);
    review_pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true);
    if (!rq_.rid.empty()) cancel_discard(rq_.rid);
  }

  void submit_unit(size_t j) {
    std::shared_ptr<Shared> sh = sh_;
    futures_[j] = pool_->submit([sh, j] {
      WorkerInputs in;
      in.text = sh->units[j].text;
      in.strict = sh->strict;
      in.level = sh->level;
      in.global_terms = &sh->global_terms;
      in.queue = sh->buffers[j].get();
      in.check_cancel = [sh] { return sh->check_cancel_evt(); };
      run_stream_worker(in);
    });
  }

  // Units not yet started are dropped; running workers finish on their own.
  void cancel_futures() { pool_->shutdown(/*wait=*/false, /*cancel_pending=*/true); }

  void main_loop() {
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

  void handle_message(size_t j, WorkerMessage m) {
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
    if (m.kind != "done") log_print("[stream] 段落生成失败 idx=", pi, to_utf8(m.cell));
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

  void handle_piece(long pi, const u32& piece) {
    if (piece.empty() || sh_->check_cancel_evt()) return;
    if (stream_started_[pi]) {
      emit_(sse_event(chunk_event(pi, total_, piece)));
      return;
    }
    // Until the preview starts, pieces gather here up to their last complete sentence.
    u32& buffer = stream_buf_[pi];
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
  u32 rebuild(long pi) {
    std::vector<SegPart> parts = seg_parts_[pi];
    std::sort(parts.begin(), parts.end(), [](const SegPart& a, const SegPart& b) { return a.unit < b.unit; });
    std::vector<pipeline::SubResult> subs;
    for (const auto& p : parts) subs.push_back({p.text, p.sep});
    return cleanup::clean_english(pipeline::join_subs(subs), sh_->paras[pi], sh_->global_terms);
  }

  void complete_paragraph(long pi) {
    const u32 text = rebuild(pi);
    if (text.empty()) return;  // the closing loop sends it
    if (!done_sent_.count(pi)) {
      const u32 shown =
          cleanup::_clean_punct_overlap(numbers::cn_percent_to_arabic(checks::strip_echoed_rules(text)));
      emit_(sse_event(done_event(pi, total_, sh_->paras[pi], shown)));
      done_sent_.insert(pi);
    }
    final_text_stage(pi, text);
  }

  void final_text_stage(long pi, u32 t) {
    if (is_low_) {
      if (_is_qwen_model()) t = cleanup::_compress_overlong_segment(sh_->paras[pi], t);
      t = finish_paragraph(std::move(t));
      done_parts_[pi] = t;
      low_deai_[pi] = t;
      return;
    }
    if (rq_.skip_review) return;
    std::shared_future<u32> fut =
        review_pool_->submit([orig = sh_->paras[pi], text = std::move(t)] { return review_job(orig, text); }).share();
    review_futures_.push_back({pi, fut});
  }

  void harvest_reviews() {
    const size_t n = review_futures_.size();
    for (size_t k = 0; k < n; ++k) {
      const long r = review_futures_[k].first;
      if (done_parts_.count(r) || r < next_done_) continue;
      const std::shared_future<u32>& fut = review_futures_[k].second;
      if (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) continue;
      try {
        done_parts_[r] = fut.get();
      } catch (...) {
        done_parts_[r] = U"";
      }
      send_in_order();
    }
  }

  void send_in_order() {
    while (done_parts_.count(next_done_) && !sh_->check_cancel_evt()) {
      const u32 t = numbers::cn_percent_to_arabic(done_parts_[next_done_]);
      done_parts_.erase(next_done_);
      if (done_sent_.count(next_done_)) {
        emit_(sse_event(update_event(next_done_, total_, t)));
      } else {
        emit_(sse_event(done_event(next_done_, total_, sh_->paras[next_done_], t)));
      }
      done_sent_.insert(next_done_);
      ++next_done_;
    }
  }

  void closing_steps() {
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
      emit_(sse_event(done_event(pi, total_, sh_->paras[pi], t)));
      done_sent_.insert(pi);
    }
  }

  void low_end_review() {
    if (!is_low_ || rq_.skip_review) return;
    std::optional<u32> result;
    try {
      result = reviewed_article();
    } catch (...) {
      result.reset();
    }
    if (result) emit_(sse_event(final_event(*result)));
  }

  // The whole article reviewed once and merged with the local texts; nullopt when the
  // review gave nothing usable.
  std::optional<u32> reviewed_article() {
    std::vector<u32> local, src;
    for (long i = 0; i < total_; ++i) {
      auto it = low_deai_.find(i);
      local.push_back(it != low_deai_.end() ? it->second : sh_->paras[i]);
    }
    const u32 key = read_text(rq_.data, "claude_key");
    const u32 url = read_text(rq_.data, "claude_url");
    std::optional<u32> fixed =
        review::review_via_claude(join(sh_->paras, U"\n\n"), join(local, U"\n\n"), 180, key, url);
    if (!fixed || fixed->empty() || strip(*fixed).size() <= kMinReviewedArticle) return std::nullopt;
    u32 f = checks::strip_echo_blocks(*fixed);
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

  struct SegPart {
    size_t unit;
    u32 text;
    u32 sep;
  };

  const StreamRequest& rq_;
  const Emit& emit_;
  std::shared_ptr<Shared> sh_;
  long total_ = 0;
  size_t n_units_ = 0;
  size_t window_ = 1;
  bool is_low_ = false;
  std::unique_ptr<ThreadPool> pool_, review_pool_;
  std::map<size_t, std::future<void>> futures_;
  std::vector<std::pair<long, std::shared_future<u32>>> review_futures_;
  std::map<long, std::vector<size_t>> para_units_;
  std::map<long, std::vector<SegPart>> seg_parts_;
  std::set<size_t> pending_;
  size_t completed_ = 0;
  std::map<long, u32> stream_buf_;
  std::map<long, bool> stream_started_;
  std::set<long> done_sent_;
  long next_done_ = 0;
  std::map<long, u32> done_parts_;
  std::map<long, u32> low_deai_;
};

// The stream generator: start checks, then the whole-article chain or paragraph mode.
void gen(const StreamRequest& rq, const Emit& emit) {
  if (rq.content.empty()) {
    emit(SSE_DONE);
    return;
  }
  if (!rq.rid.empty()) cancel_discard(rq.rid);
  if (FULL_MODEL_MODE.load()) {
    const u32 full = rewrite_whole_article(rq.content, rq.level, rq.skip_review, rq.data);
    emit(sse_event(final_event(full)));
    emit(SSE_DONE);
    return;
  }
  ParagraphStream(rq, emit).run();
}

}  // namespace

void api_rewrite_stream(const httplib::Request& req, httplib::Response& res) {
  // Nothing here is guarded: a request that cannot be read is the server's plain 500.
  auto rq = std::make_shared<StreamRequest>();
  rq->data = request_object_or_empty(req);
  rq->content = read_text(rq->data, "content");
  rq->strict = read_flag(rq->data, "strict", true);
  rq->level = _map_level(rq->data.contains("level") ? rq->data["level"] : json(2));
  rq->rid = read_text(rq->data, "rid");
  rq->skip_review = read_flag(rq->data, "skip_review", false);

  // Exactly "text/event-stream": the HTTP layer never compresses (and so never holds back)
  // that type.
  res.set_chunked_content_provider("text/event-stream", [rq](size_t, httplib::DataSink& sink) {
    const Emit emit = [&sink](const std::string& ev) {
      if (!sink.write(ev.data(), ev.size())) throw Disconnected{};
    };
    try {
      gen(*rq, emit);
    } catch (const Disconnected&) {
      return false;
    } catch (const std::exception& e) {
      log_print("[stream] 流式改写异常:", e.what());
      return false;
    } catch (...) {
      log_print("[stream] 流式改写异常");
      return false;
    }
    sink.done();
    return true;
  });
}

}  // namespace zerafin::service
