// Pieces of the streamed rewrite that need no inference server: the event format, the
// pass-through of the generation worker.
#include <gtest/gtest.h>

#include <vector>

#include "service/stream.h"
#include "service/stream_events.h"

namespace zerafin::service {
namespace {

TEST(StreamEvents, RawUtf8AndSpacedSeparators) {
  json e = json::object();
  e["index"] = 0;
  e["total"] = 2;
  e["done"] = true;
  e["orig"] = "原文";
  e["new"] = "新\"文";
  EXPECT_EQ(sse_event(e),
            "data: {\"index\": 0, \"total\": 2, \"done\": true, \"orig\": \"原文\", \"new\": \"新\\\"文\"}\n\n");
  EXPECT_STREQ(SSE_DONE, "data: [DONE]\n\n");
}

TEST(StreamWorker, PassThroughParagraphsNeedNoGeneration) {
  const std::vector<u32> terms;
  for (const u32& text : {u32(U"第一章 总则"), u32(U"摘要：本文讨论工厂的产量。"), u32(U"今天天气很好。")}) {
    MessageQueue q;
    int cancel_checks = 0;
    WorkerInputs in;
    in.text = text;
    in.global_terms = &terms;
    in.queue = &q;
    in.check_cancel = [&] { return ++cancel_checks, false; };
    in.unit = 7;
    run_stream_worker(in);
    auto m = q.take(std::chrono::milliseconds(0));
    ASSERT_TRUE(m.has_value()) << to_utf8(text);
    EXPECT_EQ(m->kind, StreamMessage::Kind::Done);
    EXPECT_EQ(m->index, 7u);
    EXPECT_EQ(to_utf8(m->text), to_utf8(text));
    EXPECT_FALSE(q.take(std::chrono::milliseconds(0)).has_value());
    EXPECT_EQ(cancel_checks, 0);
  }
}

}  // namespace
}  // namespace zerafin::service
