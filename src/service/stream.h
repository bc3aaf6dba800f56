// The streamed paragraph mode's messages: what the generation workers and the review jobs of
// one stream tell its generator, the one queue that carries them, and the generation worker.
// The route itself (api_rewrite_stream) is declared in routes.h, the events the client gets
// in stream_events.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/text.h"

namespace zerafin::service {

// One message to the stream generator. A generation worker sends any number of Piece
// messages for its unit, then exactly one of Done, Cancelled and Failed, and nothing after.
struct StreamMessage {
  enum class Kind {
    Piece,      // `text`: one non-empty piece of raw model output, as the server delivered it
    Done,       // `text`: the unit's finished paragraph text (it may be empty)
    Cancelled,  // the request was cancelled by the time the unit's generation ended
    Failed,     // `text`: the message of the step that failed
    Reviewed,   // the review job of paragraph `index` has its result ready
  };
  Kind kind;
  size_t index = 0;  // the unit (Reviewed: the paragraph)
  u32 text;
};

// Unbounded FIFO queue written by every worker and review job of one stream and read by its
// generator. Putting never blocks and wakes a waiting take at once.
class MessageQueue {
 public:
  void put(StreamMessage m);
  // The oldest message, waiting for one at most `timeout`; nullopt when none came in time.
  std::optional<StreamMessage> take(std::chrono::milliseconds timeout);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<StreamMessage> q_;
};

// Everything one generation worker is given.
struct WorkerInputs {
  size_t unit = 0;  // the unit's index, on each of its messages
  u32 text;         // the unit's text (one paragraph)
  bool strict = true;
  int level = 2;
  const std::vector<u32>* global_terms = nullptr;  // the article's global terms
  MessageQueue* queue = nullptr;                   // the stream's queue
  std::function<bool()> check_cancel;              // true once the request is cancelled
};

// Runs the generation worker of one unit: headings, summary lines and single short sentences
// come back at once as Done; otherwise, unless the request is already cancelled, the
// paragraph is streamed from the inference server (each piece forwarded as Piece while the
// request is not cancelled), freed of lock leftovers and echoed rules, cleaned, checked,
// regenerated without streaming when a check fails, and finished. Every outcome ends with
// one final message; a failing step gives Failed.
void run_stream_worker(const WorkerInputs& in);

}  // namespace zerafin::service
