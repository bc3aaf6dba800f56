// The events of the streamed rewrite.
#include "service/stream_events.h"

#include <utility>

namespace zerafin::service {

std::string sse_event(const json& event) { return "data: " + dump_event(event) + "\n\n"; }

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

json engine_failure_event() {
  json e = json::object();
  e["error"] = to_utf8(ENGINE_GAVE_NOTHING);
  e["success"] = false;
  return e;
}

json status_event(json status) {
  json e = json::object();
  e["status"] = std::move(status);
  return e;
}

}  // namespace zerafin::service
