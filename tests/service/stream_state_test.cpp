// The streamed paragraph mode's state without a server: the one message queue its generator
// waits on, and a paragraph's chunk preview.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "service/paragraph_stream.h"
#include "service/stream.h"

namespace zerafin::service {
namespace {

using Kind = StreamMessage::Kind;
using Clock = std::chrono::steady_clock;

// The generator never sleeps between messages: a take waiting with a long timeout returns as
// soon as a message is put, not when its timeout ends.
TEST(MessageQueue, AWaitingTakeWakesAtTheFirstPut) {
  MessageQueue q;
  std::thread writer([&q] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    q.put({Kind::Piece, 3, U"第一句。"});
  });
  const auto t0 = Clock::now();
  const std::optional<StreamMessage> m = q.take(std::chrono::seconds(20));
  const auto waited = Clock::now() - t0;
  writer.join();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind, Kind::Piece);
  EXPECT_EQ(m->index, 3u);
  EXPECT_EQ(m->text, U"第一句。");
  EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(MessageQueue, KeepsTheOrderOfEveryWriterAndTimesOutWhenEmpty) {
  MessageQueue q;
  q.put({Kind::Piece, 0, U"甲"});
  q.put({Kind::Reviewed, 2, U""});
  q.put({Kind::Done, 0, U"甲。"});
  const Kind expected[] = {Kind::Piece, Kind::Reviewed, Kind::Done};
  for (Kind k : expected) {
    const auto m = q.take(std::chrono::milliseconds(0));
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->kind, k);
  }
  const auto t0 = Clock::now();
  EXPECT_FALSE(q.take(std::chrono::milliseconds(30)).has_value());
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(30));
}

// The chunk preview of one paragraph: pieces gather until the last complete sentence, an
// echoed rule in front is dropped, and once the preview started each piece goes out with
// what was held back after that sentence.
TEST(ParagraphPreview, HoldsBackUntilACompleteSentenceThatIsNoEchoedRule) {
  struct Case {
    const char* what;
    std::vector<u32> pieces;
    std::vector<std::optional<u32>> sent;
  };
  const Case cases[] = {
      {"no sentence end", {U"工厂一年", U"能产出1200吨"}, {std::nullopt, std::nullopt}},
      {"two sentences and two characters, then pieces",
       {U"工厂一年能产出", U"1200吨。比前一年多了两成。工人", U"也涨了", U"一些。"},
       {std::nullopt, U"工厂一年能产出1200吨。比前一年多了两成。", U"工人也涨了", U"一些。"}},
      {"the held tail goes with the next piece",
       {U"  第一句写完了。第二", U"句接着写"},
       {U"第一句写完了。", U"第二句接着写"}},
      {"an echoed rule in front is dropped",
       {U"所有数字必须原样保留下来。工厂", U"一年能产出1200吨。", U"工人"},
       {std::nullopt, U"工厂一年能产出1200吨。", U"工人"}},
  };
  for (const Case& c : cases) {
    streaming::ParagraphState st;
    ASSERT_EQ(c.pieces.size(), c.sent.size()) << c.what;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const std::optional<u32> out = st.preview(c.pieces[i]);
      EXPECT_EQ(out.has_value(), c.sent[i].has_value()) << c.what << " #" << i;
      if (out && c.sent[i]) {
        EXPECT_EQ(to_utf8(*out), to_utf8(*c.sent[i])) << c.what << " #" << i;
      }
    }
  }
}

}  // namespace
}  // namespace zerafin::service
