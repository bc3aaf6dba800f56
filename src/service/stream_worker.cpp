// The generation worker of the streamed paragraph mode and the queue it writes to.
#include <exception>
#include <utility>

#include "checks/checks.h"
#include "guard/retry.h"
#include "cleanup/cleanup.h"
#include "engine/engine.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "service/stream.h"

namespace zerafin::service {

namespace {

// Temperature of the streamed generation for a level missing from the table.
constexpr double kFallbackTemperature = 0.5;

}  // namespace

void MessageQueue::put(StreamMessage m) {
  {
    std::lock_guard<std::mutex> g(mu_);
    q_.push_back(std::move(m));
  }
  cv_.notify_one();
}

std::optional<StreamMessage> MessageQueue::take(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(mu_);
  if (!cv_.wait_for(g, timeout, [this] { return !q_.empty(); })) return std::nullopt;
  StreamMessage m = std::move(q_.front());
  q_.pop_front();
  return m;
}

void run_stream_worker(const WorkerInputs& in) {
  using Kind = StreamMessage::Kind;
  const u32& text = in.text;
  MessageQueue& queue = *in.queue;
  const auto send = [&](Kind kind, u32 cell) { queue.put({kind, in.unit, std::move(cell)}); };
  if (pipeline::_is_heading(text) || pipeline::_is_summary(text) || pipeline::_is_single_short_sentence(text)) {
    send(Kind::Done, text);
    return;
  }
  try {
    const std::vector<u32>& terms = *in.global_terms;
    const u32 prompt = pipeline::build_prompt(text, in.strict, in.level, U"");
    const int max_new = pipeline::max_new_for(static_cast<long>(text.size()), in.level);

    engine::GenerateOptions opts;
    opts.max_new = max_new;
    opts.temperature = pipeline::temperature_for(in.level, kFallbackTemperature);

    // Pieces forwarded so far; the callback runs on this thread inside the generation.
    std::vector<u32> buf;
    auto on_chunk = [&](const u32& c) {
      if (in.check_cancel()) return;
      buf.push_back(c);
      send(Kind::Piece, c);
    };
    // A request cancelled before its stream began asks the engine for nothing.
    if (in.check_cancel()) {
      send(Kind::Cancelled, U"");
      return;
    }
    u32 raw = engine::generate_stream(prompt, opts, on_chunk);

    if (in.check_cancel()) {
      send(Kind::Cancelled, U"");
      return;
    }
    if (raw.empty() && !buf.empty()) raw = join(buf, U"");
    // Lock leftovers go first, so that the echo filter never takes the sentence they sit in
    // for an echoed rule.
    raw = pipeline::strip_lock_leftovers(raw);
    raw = checks::strip_echoed_rules(raw, text);

    u32 clean = pipeline::clean_generation(raw, text, terms);
    if (checks::is_bad(clean, text, terms, in.strict) || guard::_need_retry(clean, text, terms) ||
        numbers::check_number_mutation(text, clean)) {
      clean = pipeline::generate_with_retry(prompt, max_new, text, terms, in.strict, in.level);
    }
    clean = cleanup::post_correct_text(text, clean);
    clean = pipeline::finalize_segment(clean, text);
    send(Kind::Done, std::move(clean));
  } catch (const std::exception& e) {
    send(Kind::Failed, from_utf8(e.what()));
  } catch (...) {
    send(Kind::Failed, U"unknown failure");
  }
}

}  // namespace zerafin::service
