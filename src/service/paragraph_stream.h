// Paragraph mode of the streamed rewrite: the generator's state and its steps, shared by the
// route (stream_route.cpp), the generation window (stream_window.cpp), the reviews
// (stream_reviews.cpp) and the closing steps (stream_closing.cpp). Internal to the service.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "checks/fact_guard.h"
#include "common/json.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"
#include "service/service.h"
#include "service/run_status.h"
#include "service/stream.h"

namespace zerafin::service::streaming {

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
  std::function<bool()> client_gone;  // true once the client went away (or the request is over)
  // What the work for this stream notes on; every thread working for it installs them.
  RunRecords records;
};

// The error event a stream sends before its status event when the page must be told that
// what it shows is not the model's (engine_let_down): the inference server gave no text for
// any completion, or a paragraph stood in because the engine failed.
json engine_failure_event();
inline constexpr u32v ENGINE_GAVE_NOTHING = U"推理服务没有返回任何改写，显示的是本地改写的结果，请检查引擎状态";
// {"status": status}: what really happened, the last event before the end marker.
json status_event(json status);

// The cancellation state of one stream, shared with everything that works for it and kept
// alive by it after the stream ended.
struct StreamCancel {
  std::atomic<bool> cancel_evt{false};
  u32 rid;
  std::function<bool()> client_gone;  // the request's client-gone probe; may be empty

  // True once the stream ended or was cancelled through its rid, or its client went away.
  bool check_cancel_evt() const {
    if (cancel_evt.load()) return true;
    if (client_left()) return true;
    if (rid.empty()) return false;
    return cancel_contains(rid);
  }
  // True once the request's client has gone away.
  bool client_left() const { return client_gone && client_gone(); }
};

// What the workers and review jobs share with the generator; kept alive by them after the
// stream ended.
struct Shared : StreamCancel {
  std::vector<u32> paras;
  std::vector<u32> global_terms;
  std::vector<pipeline::ChunkUnit> units;
  std::vector<std::unique_ptr<MessageQueue>> buffers;
  bool strict = true;
  int level = 2;
  RunRecords records;
};

// How often a wait of the stream looks at its cancellation.
constexpr std::chrono::milliseconds kCancelPoll{20};

// Runs fn on a thread of its own, with `cancelled` as that thread's pipeline cancellation,
// and waits for it while `cancelled` answers false. Its result, or nullopt when the request
// was cancelled first: fn then ends in the background (asking for no further completion) and
// its result is dropped. A failure of fn is thrown here.
template <class T>
std::optional<T> wait_unless_cancelled(std::function<T()> fn, std::function<bool()> cancelled) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  std::thread([promise, fn = std::move(fn), cancelled, records = thread_records()] {
    pipeline::set_thread_cancel(cancelled);
    {
      const RecordScope record_scope(records);
      try {
        promise->set_value(fn());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    }
    pipeline::set_thread_cancel({});
  }).detach();
  while (result.wait_for(kCancelPoll) != std::future_status::ready) {
    if (cancelled()) return std::nullopt;
  }
  return result.get();
}

// Waits for a future until it is ready (true), the deadline passes or the request is cancelled
// (false), looking at the cancellation every kCancelPoll.
template <class F>
bool wait_ready(const F& fut, Clock::time_point deadline, const std::function<bool()>& cancelled) {
  while (fut.wait_for(kCancelPoll) != std::future_status::ready) {
    if (cancelled() || Clock::now() >= deadline) return false;
  }
  return true;
}

// A paragraph's event: its position, then the flag saying which kind it is.
json paragraph_event(long index, long total, const char* kind);
// {"index", "total", "stream": true, "text"}: a piece of a paragraph being written.
json chunk_event(long index, long total, const u32& text);
// {"index", "total", "done": true, "orig", "new"}: a finished paragraph.
json done_event(long index, long total, const u32& orig, const u32& text);
// {"index", "total", "update": true, "new"}: a paragraph's reviewed text.
json update_event(long index, long total, const u32& text);
// {"final": true, "result"}: the whole article.
json final_event(const u32& result);

// The output number form and the final chain every finished paragraph goes through; a
// heading, summary line or short single sentence that came through as its source `orig` stays
// exactly as the source has it.
u32 finish_paragraph(u32 t, u32v orig);
// The review job of one paragraph: the configured review, then the output number form and
// the final chain. Never fails outward.
u32 review_job(const u32& orig, const u32& text);

// Paragraph mode of one stream: the generator's state and steps.
class ParagraphStream {
 public:
  ParagraphStream(const StreamRequest& rq, const Emit& emit) : rq_(rq), emit_(emit) {}
  // Sends every event of the stream through the emitter, the end marker last; a client
  // that went away ends it with Disconnected.
  void run();

 private:
  void guarded();
  void clean_up();
  void submit_unit(size_t j);
  // Units not yet started are dropped; running workers finish on their own.
  void cancel_futures();
  void main_loop();
  void handle_message(size_t j, WorkerMessage m);
  void handle_piece(long pi, const u32& piece);
  // The paragraph's finished unit texts in unit order, joined and cleaned.
  u32 rebuild(long pi);
  void complete_paragraph(long pi);
  // `t`, or when it is blank the paragraph's source standing in (post-processed like a final
  // text when `finished`), so that no event blanks a paragraph.
  u32 or_stand_in(long pi, u32 t, bool finished);
  void final_text_stage(long pi, u32 t);
  void harvest_reviews();
  void send_in_order();
  // False when the stream was cancelled before they ended.
  bool closing_steps();
  void low_end_review();
  // The guard on the text `text` sent for paragraph pi, its verdict kept for the status.
  u32 guard_paragraph(long pi, const u32& text);
  // The error event when the engine let the stream down, then the status event.
  void send_status();
  // The whole article reviewed once and merged with the local texts; nullopt when the
  // review gave nothing usable.
  std::optional<u32> reviewed_article();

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
  // A paragraph's review job and the cleaned text it reviews.
  struct ReviewJob {
    long pi;
    u32 text;
    std::shared_future<u32> result;
  };
  // The review's result; a missing or empty one gives the paragraph's current text, post-processed.
  u32 reviewed_or_current(std::optional<u32> reviewed, long pi, const u32& text);
  std::vector<ReviewJob> review_futures_;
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
  // What was last sent for each paragraph, as the guard judged it.
  struct Sent {
    bool sent = false;
    checks::ParagraphVerdict verdict;
    u32 text;
  };
  std::vector<Sent> sent_;
};

}  // namespace zerafin::service::streaming
