// POST /api/rewrite/stream: the streamed rewrite, as server-sent events.
//
// Whole-article mode sends one final event with the finished article. Paragraph mode runs
// a small pool of generation workers (stream_worker.cpp) and turns their messages into
// chunk events (a preview, from the first complete sentence that is no echoed rule on),
// paragraph done events, reviewed paragraph updates in paragraph order, and on a low-end
// machine the reviewed article as a final event (paragraph_stream.h). Every complete stream
// ends with "data: [DONE]"; a failure ends it without that marker.
#include <exception>
#include <memory>
#include <string>

#include "common/http.h"
#include "common/log.h"
#include "service/paragraph_stream.h"
#include "service/rewrite_roads.h"
#include "service/routes.h"

namespace zerafin::service {

namespace streaming {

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

}  // namespace streaming

namespace {

using namespace streaming;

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
