// The events of the streamed rewrite as the client gets them: "data: " and one JSON object
// (", " and ": " between items, non-ASCII written as itself, keys in the order given here),
// then a blank line. Internal to the service.
#pragma once

#include <string>

#include "common/json.h"
#include "common/text.h"

namespace zerafin::service {

// "data: " + the event object + "\n\n".
std::string sse_event(const json& event);
// The closing marker of every complete stream.
inline constexpr const char* SSE_DONE = "data: [DONE]\n\n";

// {"index", "total", kind: true}: a paragraph's event, its position first.
json paragraph_event(long index, long total, const char* kind);
// {"index", "total", "stream": true, "text"}: a piece of a paragraph being written.
json chunk_event(long index, long total, const u32& text);
// {"index", "total", "done": true, "orig", "new"}: a finished paragraph.
json done_event(long index, long total, const u32& orig, const u32& text);
// {"index", "total", "update": true, "new"}: a paragraph's reviewed text.
json update_event(long index, long total, const u32& text);
// {"final": true, "result"}: the whole article.
json final_event(const u32& result);

// The error a stream sends before its status event when the page must be told that what it
// shows is not the model's (engine_let_down): the inference server gave no text for any
// completion, or a paragraph stood in because the engine failed.
inline constexpr u32v ENGINE_GAVE_NOTHING = U"推理服务没有返回任何改写，显示的是本地改写的结果，请检查引擎状态";
// {"error": ENGINE_GAVE_NOTHING, "success": false}.
json engine_failure_event();
// {"status": status}: what really happened, the last event before the end marker.
json status_event(json status);

}  // namespace zerafin::service
