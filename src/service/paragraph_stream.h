// The streamed rewrite's generator: the request as the handler read it, the cancellation it
// shares with everything that works for it, and paragraph mode's state machine
// (paragraph_stream.cpp), one state per paragraph. Internal to the service.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "guard/fact_guard.h"
#include "common/json.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "pipeline/pipeline.h"
#include "service/chains.h"
#include "service/run_status.h"
#include "service/service.h"
#include "service/stream.h"

namespace zerafin::service::streaming {

using Clock = std::chrono::steady_clock;

// Generation workers with a usable GPU, and without one (or with ZERAFIN_SERIAL=1).
constexpr size_t kGpuWindow = 4;
constexpr size_t kSerialWindow = 1;
// Review workers of one stream. (The paragraph road's pool also has 2: a separate rule.)
constexpr size_t kStreamReviewWorkers = 2;
// How often a wait of the stream looks at its cancellation: the generator's wait for the
// next message included.
constexpr std::chrono::milliseconds kStreamCancelPoll{20};
// Waits of the closing steps: per generation unit, per outstanding review. (The paragraph road
// waits 180 s per review job: another rule.)
constexpr std::chrono::seconds kClosingUnitWait{5};
constexpr std::chrono::seconds kClosingReviewWait{30};
// A reviewed article of at most this many characters (trimmed) is no review.
constexpr size_t kMinReviewedArticle = 20;
// Low-end merge: a reviewed paragraph this much closer to its source than the local text keeps
// the local one. (The review's pull-back guard also uses 0.15: a separate rule.)
constexpr double kLowEndMergeMargin = 0.15;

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
  while (result.wait_for(kStreamCancelPoll) != std::future_status::ready) {
    if (cancelled()) return std::nullopt;
  }
  return result.get();
}

// What the workers and review jobs share with the generator; kept alive by them after the
// stream ended.
struct Shared : StreamCancel {
  std::vector<u32> paras;
  std::vector<u32> global_terms;
  std::vector<pipeline::ChunkUnit> units;
  MessageQueue queue;  // every worker's and review job's messages to the generator
  bool strict = true;
  int level = 2;
  RunRecords records;
};

// Everything the generator holds for one paragraph.
struct ParagraphState {
  // A finished unit's text, with its unit index and separator.
  struct UnitText {
    size_t unit;
    u32 text;
    u32 sep;
  };
  // The review job of the paragraph: the text it reviews, and its result.
  struct Review {
    u32 text;
    std::shared_future<u32> result;
  };

  std::vector<size_t> units;       // its units, ascending
  std::vector<UnitText> finished;  // the texts of its finished units, as they finished
  // The chunk preview: until it starts, the pieces gather up to their last complete
  // sentence; once started, what was held back after that sentence goes out with the next
  // piece.
  u32 held;
  bool preview_started = false;
  bool announced = false;         // a done or update event went out for it
  std::optional<Review> review;   // its review job, once submitted
  std::optional<u32> final_text;  // taken and waiting for the in-order sender
  std::optional<u32> local_text;  // low-end machine: the input of the article review
  // What was last sent for it, as the guard judged it: its entry in the status.
  bool sent = false;
  guard::ParagraphVerdict verdict;
  u32 sent_text;

  // One piece of the paragraph's model output: the text of the chunk event to send, or
  // nullopt while it is held back (no complete sentence yet, or one that is an echoed rule,
  // which is dropped).
  std::optional<u32> preview(const u32& piece);
};

// Paragraph mode of one stream.
class ParagraphStream {
 public:
  ParagraphStream(const StreamRequest& rq, const Emit& emit) : rq_(rq), emit_(emit) {}
  // Sends every event of the stream through the emitter, the end marker last; a client
  // that went away ends it with Disconnected.
  void run();

 private:
  // A generation unit: waiting for its final message, and its worker once submitted.
  struct Unit {
    bool pending = true;
    std::future<void> future;
  };

  void guarded();
  void clean_up();
  void submit_unit(size_t j);
  // Units not yet started are dropped; running workers finish on their own.
  void cancel_futures();
  void main_loop();
  void handle_message(StreamMessage m);
  void handle_piece(long pi, const u32& piece);
  // The paragraph's finished unit texts in unit order, joined.
  u32 joined_units(long pi) const;
  void complete_paragraph(long pi);
  void final_text_stage(long pi, u32 t);
  void submit_review(long pi, u32 t);
  void harvest_reviews();
  // The review's result; a missing or blank one gives the paragraph's current text, finished.
  u32 reviewed_or_current(std::optional<u32> reviewed, long pi, const u32& text) const;
  void send_in_order();
  // False when the stream was cancelled before they ended.
  bool closing_steps();
  void low_end_review();
  // The whole article reviewed once and merged with the local texts; nullopt when the
  // review gave nothing usable or the stream was cancelled while it ran.
  std::optional<u32> reviewed_article();
  // The text of paragraph pi through the guarded chain `chain`, its verdict kept for the status.
  u32 guarded_text(long pi, const Chain& chain, u32 text);
  // What a chain of paragraph pi reads besides its text.
  ChainInput paragraph_input(long pi) const;
  // The error event when the engine let the stream down, then the status event.
  void send_status();

  const StreamRequest& rq_;
  const Emit& emit_;
  std::shared_ptr<Shared> sh_;
  long total_ = 0;
  size_t n_units_ = 0;
  size_t window_ = 1;
  bool is_low_ = false;
  std::unique_ptr<ThreadPool> pool_, review_pool_;
  std::vector<Unit> units_;
  size_t completed_ = 0;  // units with their final message
  std::vector<ParagraphState> paras_;
  std::vector<long> review_order_;  // paragraphs whose review was submitted, in that order
  long next_done_ = 0;              // first paragraph whose final text has not been sent
};

}  // namespace zerafin::service::streaming
