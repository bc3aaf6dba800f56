// The streamed rewrite: worker messages, the per-unit queues and the generation worker of
// paragraph mode. The route itself (api_rewrite_stream) is declared in routes.h.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"

namespace zerafin::service {

// What a generation worker puts on its unit's queue: any number of "d" messages (one raw
// piece of model output each), then exactly one of "done" (the finished text), "cancelled"
// (empty) or "err" (the failure's message).
struct WorkerMessage {
  std::string kind;
  u32 cell;
};

// Unbounded FIFO queue written by one worker and read by the stream generator; putting
// never blocks and taking never waits.
class MessageQueue {
 public:
  void put(WorkerMessage m);
  std::optional<WorkerMessage> get_nowait();

 private:
  std::mutex mu_;
  std::deque<WorkerMessage> q_;
};

// Everything one generation worker is given.
struct WorkerInputs {
  u32 text;                          // the unit's text (one paragraph)
  bool strict = true;
  int level = 2;
  const std::vector<u32>* global_terms = nullptr;  // the article's global terms
  MessageQueue* queue = nullptr;     // the unit's queue, the only one the worker writes
  std::function<bool()> check_cancel;  // true once the request is cancelled
};

// Runs the generation worker of one unit: headings, summary lines and single short sentences
// come back at once as "done"; otherwise, unless the request is already cancelled, the
// paragraph is streamed from the inference server (each piece forwarded as "d" while the
// request is not cancelled), freed of lock leftovers and echoed rules, cleaned, checked,
// regenerated without streaming when a check fails, and finished. Every outcome ends with
// one final message; a failing step gives "err".
void run_stream_worker(const WorkerInputs& in);

// "data: " + the event object (", " and ": ", non-ASCII raw) + "\n\n".
std::string sse_event(const json& event);
// The closing marker of every complete stream.
inline constexpr const char* SSE_DONE = "data: [DONE]\n\n";

}  // namespace zerafin::service
