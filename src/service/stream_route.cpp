// POST /api/rewrite/stream: the streamed rewrite, as server-sent events (stream_events.h).
//
// Whole-article mode sends one final event with the finished article. Paragraph mode runs
// a small pool of generation workers (stream_worker.cpp) and turns their messages into
// chunk events (a preview, from the first complete sentence that is no echoed rule on),
// paragraph done events, reviewed paragraph updates in paragraph order, and on a low-end
// machine the reviewed article as a final event (paragraph_stream.cpp). Every complete
// stream ends with "data: [DONE]"; a failure ends it without that marker.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "common/http.h"
#include "common/http_server.h"
#include "common/log.h"
#include "service/paragraph_stream.h"
#include "service/rewrite_roads.h"
#include "service/routes.h"
#include "service/stream_events.h"

namespace zerafin::service {

namespace {

using namespace streaming;

// Whole-article mode: the road runs beside the stream, which watches the cancellation; a
// cancelled stream sends the end marker at once and no final event, and the road asks for no
// further completion.
void whole_article(const StreamRequest& rq, const Emit& emit) {
  auto state = std::make_shared<StreamCancel>();
  state->rid = rq.rid;
  state->client_gone = rq.client_gone;
  const CancelTest cancelled = [state] { return state->check_cancel_evt(); };
  struct CleanUp {
    StreamCancel& st;
    ~CleanUp() {
      st.cancel_evt.store(true);
      if (!st.rid.empty()) cancel_discard(st.rid);
    }
  } clean_up{*state};
  std::optional<guard::GuardResult> full;
  try {
    full = wait_unless_cancelled<guard::GuardResult>(
        [content = rq.content, level = rq.level, skip_review = rq.skip_review, data = rq.data, cancelled] {
          return rewrite_whole_article(content, level, skip_review, data, cancelled);
        },
        cancelled);
  } catch (const RoadCancelled&) {
    full.reset();
  }
  try {
    if (!full && state->client_left()) throw Disconnected{};
    if (full) emit(sse_event(final_event(full->text)));
    // What the page shows: the final event's article, or (stopped) the source untouched.
    const StateReason engine = engine_status(*rq.records.tally);
    std::vector<ParagraphStatus> paragraphs;
    if (full) {
      paragraphs = article_status(*full, rq.content, rq.records.origins.get(), engine, /*paragraph_mode=*/false);
    } else {
      paragraphs.assign(paragraph_list(rq.content).size(), stopped_paragraph());
    }
    if (full && engine_let_down(*rq.records.tally, paragraphs)) emit(sse_event(engine_failure_event()));
    emit(sse_event(status_event(
        status_json(paragraphs, review_status(rq.records.review->counts(), rq.skip_review, !full), engine))));
    emit(SSE_DONE);
  } catch (const Disconnected&) {
    log_print("[stream] 客户端断开(GeneratorExit)，取消全部生成");
    throw;
  }
}

// The stream generator: start checks, then the whole-article chain or paragraph mode.
void gen(const StreamRequest& rq, const Emit& emit) {
  if (rq.content.empty()) {
    emit(SSE_DONE);
    return;
  }
  if (!rq.rid.empty()) cancel_discard(rq.rid);
  // The work for this request notes on its records, on this thread and those it starts.
  const RecordScope record_scope(rq.records);
  if (FULL_MODEL_MODE.load()) {
    whole_article(rq, emit);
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
  // Requests the service will not take get the error reply at once, instead of a stream.
  if (auto too_long = article_too_long(rq->content)) {
    reply_error(res, *too_long);
    return;
  }
  if (rq->rid.size() > kRidLimit) {
    reply_error(res, rid_too_long_message());
    return;
  }
  rq->content = normalise_article(rq->content);
  rq->client_gone = client_gone_probe();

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
