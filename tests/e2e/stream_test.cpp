// POST /api/rewrite/stream: the real service over HTTP with the fake inference server
// adopted on 5002. The fake runs with -ngl 0, so the service takes the machine for a
// low-end one with one generation worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/service_fixture.h"
#include "engine/engine_test_util.h"

namespace zerafin::e2e {
namespace {

// The scripted rewrite of each paragraph (two sentences each, so the preview starts
// before the paragraph ends) and a phrase of it that survives the cleanup.
const std::vector<std::string> kReplies = {
    "到了2023年，工厂一年能产出1200吨。比前一年多了百分之十五，工人也涨到了350人。",
    "照厂长的说法，那条新线花了4.5亿元。一天可以处理80吨原料，能耗反倒降了12%。",
    "年底前后，他们在城东又租了3000平方米的库房。打算来年把订单再往上翻一倍。",
};
const std::vector<std::string> kMarks = {"工厂一年能产出", "那条新线", "城东又租了"};

json scripted_fake(long event_delay_ms = 0, long piece_len = 3) {
  json replies = json::array();
  const char* matches[] = {"工厂的年产量", "新生产线", "城东租下"};
  for (size_t i = 0; i < 3; ++i) replies.push_back(json{{"match", matches[i]}, {"reply", kReplies[i]}});
  return json{{"replies", replies}, {"event_delay_ms", event_delay_ms}, {"piece_len", piece_len}};
}

std::string dump_all(const std::vector<StreamEvent>& evs) {
  std::string s;
  for (const auto& e : evs) s += e.raw + "\n";
  return s;
}

using StreamPort = ServiceFixture;

// Chunk events preview each paragraph, its done event follows them, the closing loop sends
// every paragraph's final (locally post-processed) text again, and the end marker closes.
TEST_F(StreamPort, ParagraphEventsArriveInOrder) {
  start_fake(scripted_fake());
  start_service(/*paragraph_mode=*/true);
  auto r = stream(rewrite_request(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*");
  const auto all_evs = parse_events(r.body);
  ASSERT_GE(all_evs.size(), 2u);
  EXPECT_TRUE(is_status(all_evs[all_evs.size() - 2])) << r.body;
  const auto evs = without_status(all_evs);
  const std::string all = dump_all(evs);
  ASSERT_FALSE(evs.empty());
  EXPECT_TRUE(evs.back().done_marker) << all;
  EXPECT_EQ(r.body.substr(r.body.size() - 14), "data: [DONE]\n\n");

  // Events as sent: ", " and ": " between items, non-ASCII raw, keys in the fixed order.
  std::vector<int> chunks(3, 0), dones(3, 0);
  long next_closing = 0;
  bool first_round_over = false;
  for (size_t k = 0; k + 1 < evs.size(); ++k) {
    const StreamEvent& e = evs[k];
    ASSERT_TRUE(e.value.is_object()) << e.raw;
    EXPECT_EQ(e.value["total"], 3) << e.raw;
    EXPECT_FALSE(e.value.contains("final")) << e.raw;
    EXPECT_FALSE(e.value.contains("update")) << e.raw;
    const long i = e.value["index"].get<long>();
    ASSERT_TRUE(i >= 0 && i < 3) << e.raw;
    if (has_flag(e, "stream")) {
      EXPECT_EQ(
          e.raw.rfind("data: {\"index\": " + std::to_string(i) + ", \"total\": 3, \"stream\": true, \"text\": \"", 0),
          0u)
          << e.raw;
      EXPECT_FALSE(first_round_over) << "a preview after the closing loop began: " << all;
      EXPECT_EQ(dones[i], 0) << "a preview after its paragraph was done: " << all;
      if (chunks[i] == 0) {
        const std::string text = e.value["text"].get<std::string>();
        EXPECT_EQ(text.rfind(kReplies[i].substr(0, 6), 0), 0u) << text;
        EXPECT_EQ(text.substr(text.size() - 3), "。") << text;
      }
      ++chunks[i];
      continue;
    }
    ASSERT_TRUE(has_flag(e, "done")) << e.raw;
    EXPECT_EQ(e.raw.rfind("data: {\"index\": " + std::to_string(i) + ", \"total\": 3, \"done\": true, \"orig\": \"", 0),
              0u)
        << e.raw;
    EXPECT_EQ(e.value["orig"], kParas[i]);
    EXPECT_NE(e.value["new"].get<std::string>().find(kMarks[i]), std::string::npos) << e.raw;
    if (dones[i] == 0) {
      EXPECT_GE(chunks[i], 2) << "paragraph " << i << " had no streamed preview: " << all;
      // Paragraphs are generated one after another.
      for (long p = 0; p < i; ++p) EXPECT_EQ(dones[p], 1) << all;
    } else {
      // The closing loop: every paragraph once more, in order.
      first_round_over = true;
      EXPECT_EQ(i, next_closing++) << all;
    }
    ++dones[i];
  }
  EXPECT_EQ(dones, std::vector<int>({2, 2, 2})) << all;
}

TEST_F(StreamPort, EmptyContentGivesOnlyTheEndMarker) {
  start_fake(scripted_fake());
  start_service(/*paragraph_mode=*/true);
  for (const char* body : {R"({"content": ""})", "{\"content\": \" \\u3000 \"}", "{}", "not json"}) {
    auto r = testing::http_call("POST", kService + "/api/rewrite/stream", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 200) << body;
    EXPECT_EQ(r.body, "data: [DONE]\n\n") << body;
    EXPECT_EQ(r.header("Content-Type"), "text/event-stream") << body;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << body;
  }
  EXPECT_EQ(completions(), 0u);
  // A request that cannot be read is the server's plain 500, before any stream.
  for (const char* body : {R"({"content": "正文。", "level": "abc"})", R"({"content": 5})", "[1]"}) {
    auto r = testing::http_call("POST", kService + "/api/rewrite/stream", body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 500) << body;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "*") << body;
  }
}

TEST_F(StreamPort, WholeArticleModeSendsOneFinalEvent) {
  start_fake(json{{"transform", "echo"}});
  start_service(/*paragraph_mode=*/false);
  auto empty = stream(rewrite_request(""));
  EXPECT_EQ(empty.body, "data: [DONE]\n\n");

  auto r = stream(rewrite_request(article()), 120);
  ASSERT_EQ(r.status, 200) << r.error;
  const auto evs = without_status(parse_events(r.body));
  ASSERT_EQ(evs.size(), 2u) << r.body;
  ASSERT_TRUE(has_flag(evs[0], "final")) << r.body;
  EXPECT_EQ(evs[0].raw.rfind("data: {\"final\": true, \"result\": \"", 0), 0u) << evs[0].raw;
  const std::string result = evs[0].value["result"].get<std::string>();
  for (const char* n : {"2023", "1200", "350", "4.5", "80", "12%", "3000"})
    EXPECT_NE(result.find(n), std::string::npos) << n << " lost in " << result;
  EXPECT_TRUE(evs[1].done_marker);
}

TEST_F(StreamPort, CancelEndsTheStreamWithTheEndMarker) {
  start_fake(scripted_fake(/*event_delay_ms=*/80, /*piece_len=*/2));
  start_service(/*paragraph_mode=*/true);

  // A cancellation left over from an earlier stream with the same id does not stop this one.
  auto c = testing::http_call("POST", kService + "/api/cancel", R"({"rid": "stale-id"})");
  ASSERT_EQ(c.status, 200) << c.body;
  auto short_one = stream(rewrite_request("今天天气很好。", true, "stale-id"));
  auto short_evs = without_status(parse_events(short_one.body));
  ASSERT_EQ(short_evs.size(), 3u) << short_one.body;
  EXPECT_TRUE(has_flag(short_evs[0], "done")) << short_one.body;
  EXPECT_EQ(short_evs[0].value["new"], "今天天气很好。");
  EXPECT_TRUE(short_evs[2].done_marker);

  std::vector<StreamEvent> seen;
  bool cancelled = false;
  size_t at_cancel = 0;
  const auto start = std::chrono::steady_clock::now();
  auto r = stream_events(rewrite_request(article(), true, "rid-cancel-1"), [&](const StreamEvent& e) {
    seen.push_back(e);
    if (!cancelled && has_flag(e, "stream")) {
      auto cr = testing::http_call("POST", kService + "/api/cancel", R"({"rid": "rid-cancel-1"})");
      EXPECT_EQ(cr.body, "{\"success\":true}\n");
      cancelled = true;
      at_cancel = seen.size();
    }
    return true;
  });
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(cancelled) << r.body;
  EXPECT_TRUE(r.error.empty()) << r.error;
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().done_marker) << r.body;
  // Nothing but previews of the paragraph in flight after the cancellation, and no
  // paragraph completes; the status comes last, before the end marker.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_TRUE(is_status(seen[seen.size() - 2])) << r.body;
  for (size_t k = at_cancel; k + 2 < seen.size(); ++k) EXPECT_TRUE(has_flag(seen[k], "stream")) << seen[k].raw;
  for (const auto& e : seen)
    EXPECT_FALSE(has_flag(e, "done") || has_flag(e, "update") || has_flag(e, "final")) << e.raw;
  // The stream ended well before the three paragraphs could have been generated, and no
  // further paragraph was started.
  EXPECT_LT(secs, 8.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(completions(), 1u);
  EXPECT_NE(service_.output().find("[stream] 收到前端取消请求 rid= rid-canc"), std::string::npos) << service_.output();

  // The id left the cancelled set when its stream ended: the next stream with it runs.
  auto again = stream(rewrite_request("今天天气很好。", true, "rid-cancel-1"));
  EXPECT_TRUE(has_flag(parse_events(again.body)[0], "done")) << again.body;
}

TEST_F(StreamPort, ClientDisconnectCancelsTheGeneration) {
  start_fake(scripted_fake(/*event_delay_ms=*/60, /*piece_len=*/2));
  start_service(/*paragraph_mode=*/true);
  bool got_chunk = false;
  auto r = stream_events(rewrite_request(article(), true, "rid-gone"), [&](const StreamEvent& e) {
    got_chunk = got_chunk || has_flag(e, "stream");
    return !got_chunk;  // hang up at the first preview
  });
  ASSERT_TRUE(got_chunk) << r.body;
  const std::string line = "[stream] 客户端断开(GeneratorExit)，取消全部生成";
  ASSERT_TRUE(service_.wait_for_output(line, 10)) << service_.output();
  // The paragraph in flight finishes its generation in the background; no other starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(completions(), 1u);
  const std::string out = service_.output();
  EXPECT_EQ(out.find(line), out.rfind(line)) << "logged more than once: " << out;
  EXPECT_TRUE(service_.is_running());
  // The service still streams.
  auto next = stream(rewrite_request("今天天气很好。"));
  EXPECT_TRUE(parse_events(next.body).back().done_marker) << next.body;
}

// On a low-end machine the whole article is reviewed once at the end and sent as the final
// event, after the closing loop's done events and before the end marker.
TEST_F(StreamPort, LowEndMachineSendsTheReviewedArticleLast) {
  const std::string reviewed =
      "那年是2023年，厂里一共产出1200吨货，跟前一年相比多了百分之十五，厂里的工人也涨到350人。\n\n"
      "照厂长的说法，那条新线花掉4.5亿元，一天吃进80吨料，电费水费反倒省下12%。\n\n"
      "年底前后，厂里在城东又谈下一处3000平方米的库房，打算来年把单子再往上翻一倍。";
  start_cloud(reviewed);
  start_fake(scripted_fake());
  start_service(/*paragraph_mode=*/true);
  auto r = stream(rewrite_request(article(), /*skip_review=*/false), 120);
  ASSERT_EQ(r.status, 200) << r.error;
  const auto evs = without_status(parse_events(r.body));
  ASSERT_GE(evs.size(), 3u) << r.body;
  EXPECT_TRUE(evs.back().done_marker) << r.body;
  const StreamEvent& fin = evs[evs.size() - 2];
  ASSERT_TRUE(has_flag(fin, "final")) << r.body;
  EXPECT_EQ(block_list(from_utf8(fin.value["result"].get<std::string>())).size(), 3u) << fin.raw;
  int dones = 0;
  for (const auto& e : evs) dones += has_flag(e, "done");
  EXPECT_EQ(dones, 6) << r.body;
  EXPECT_EQ(cloud_requests(), 1u);
}

// A machine with a usable GPU: a fake driver library, nvidia-smi reporting 12 GB, the CUDA
// libraries in the engine directory beside the program directory, and the fake server
// launched for the GPU there and adopted.
class StreamGpuPort : public ServiceFixture {
 protected:
  void start_gpu_service(const json& fake) {
    const std::string bin = root_.file("bin"), sys = root_.file("sys");
    ASSERT_TRUE(testing::make_dirs(bin));
    ASSERT_TRUE(testing::make_dirs(sys + "/System32"));
    enginetest::PeSpec pe;
    pe.names = {"cuInit", "cuMemAddressReserve"};
    ASSERT_TRUE(testing::write_all(sys + "/System32/nvcuda.dll", enginetest::build_pe(pe)));
    ASSERT_TRUE(enginetest::write_script(bin + "/nvidia-smi", enginetest::smi_script({}, root_.file("smi.log"))));
    engine_ = root_.file("a/ZerafinAPI");
    ASSERT_TRUE(testing::make_dirs(engine_));
    ASSERT_TRUE(testing::copy_file(testing::fake_llama_path(), engine_ + "/ZerafinAPI.exe", 0755));
    for (const char* f : {"Zerafin.lmke", "ggml-cuda.dll", "cudart64_12.dll"})
      ASSERT_TRUE(testing::write_all(engine_ + "/" + f, "x"));
    start_fake(fake, /*ngl=*/"99");
    start_service(/*paragraph_mode=*/true, {{"PATH", bin + ":/usr/bin:/bin"}, {"SystemRoot", sys}});
    // The engine start thread takes the adopted server for a GPU one once its probes ran.
    ASSERT_TRUE(testing::wait_until(
        [] {
          auto st = testing::http_call("GET", kService + "/api/status");
          return st.body.find("\"engineMode\":\"GPU\"") != std::string::npos;
        },
        20, 100))
        << service_.output();
  }

  // The scripted fake with a long last paragraph, so that the reviews of the first two
  // are taken while it is still being generated.
  static json long_last_paragraph() {
    json fake = scripted_fake(/*event_delay_ms=*/30, /*piece_len=*/2);
    fake["replies"][2]["reply"] =
        kReplies[2] +
        "仓库靠近新修的环城公路，货车进出比原来方便得多，装卸一趟能省下不少工夫。"
        "管仓库的老师傅说，这样的地方在城里已经很难找到，租金虽然贵了一点，但算下来还是划得来。";
    return fake;
  }
};

// The paragraphs are generated side by side and each is reviewed beside the generation.
// Reviews taken while the long last paragraph is still being generated go out as update
// events in paragraph order; the last paragraph's review, taken by the closing steps, comes
// as a second done event.
TEST_F(StreamGpuPort, ReviewedUpdatesGoOutInParagraphOrder) {
  start_cloud("审校后的段落，数字都还在原处，句子也改得更顺口了一些。");
  ASSERT_NO_FATAL_FAILURE(start_gpu_service(long_last_paragraph()));
  auto r = stream(rewrite_request(article(), /*skip_review=*/false), 120);
  ASSERT_EQ(r.status, 200) << r.error;
  const auto evs = without_status(parse_events(r.body));
  const std::string all = dump_all(evs);
  ASSERT_FALSE(evs.empty());
  EXPECT_TRUE(evs.back().done_marker) << all;

  std::vector<int> dones(3, 0), updates(3, 0);
  std::vector<long> update_order, chunk_order;
  for (size_t k = 0; k + 1 < evs.size(); ++k) {
    const StreamEvent& e = evs[k];
    ASSERT_TRUE(e.value.is_object()) << e.raw;
    EXPECT_FALSE(e.value.contains("final")) << e.raw;
    const long i = e.value["index"].get<long>();
    ASSERT_TRUE(i >= 0 && i < 3) << e.raw;
    if (has_flag(e, "stream")) {
      chunk_order.push_back(i);
    } else if (has_flag(e, "update")) {
      EXPECT_EQ(
          e.raw.rfind("data: {\"index\": " + std::to_string(i) + ", \"total\": 3, \"update\": true, \"new\": \"", 0),
          0u)
          << e.raw;
      EXPECT_EQ(dones[i], 1) << "update before its done event: " << all;
      ++updates[i];
      update_order.push_back(i);
    } else {
      ASSERT_TRUE(has_flag(e, "done")) << e.raw;
      EXPECT_EQ(updates[i], 0) << all;
      if (dones[i] == 1) {
        EXPECT_EQ(i, 2) << "a second done event for a reviewed paragraph: " << all;
      }
      ++dones[i];
    }
  }
  EXPECT_EQ(dones, std::vector<int>({1, 1, 2})) << all;
  EXPECT_EQ(update_order, std::vector<long>({0, 1})) << all;
  // The cloud's answer has nothing to do with the paragraphs, so the review refused every one
  // of them, and the status says so.
  const auto with_status = parse_events(r.body);
  ASSERT_TRUE(is_status(with_status[with_status.size() - 2])) << r.body;
  const json review = with_status[with_status.size() - 2].value["status"]["review"];
  EXPECT_EQ(review["state"], "failed") << r.body;
  EXPECT_EQ(review["reason"], "云端校对的答复不可用") << r.body;
  // The paragraphs were generated side by side: their previews interleave.
  EXPECT_FALSE(std::is_sorted(chunk_order.begin(), chunk_order.end())) << all;
  EXPECT_EQ(cloud_requests(), 3u);
}

// A paragraph whose generation comes back empty (the stream and every regeneration) is no
// blank paragraph: its source stands in, varied without the model, and it goes through
// generation and review like the others.
TEST_F(StreamGpuPort, EmptyGenerationLetsTheSourceStandIn) {
  start_cloud("审校后的段落，数字都还在原处，句子也改得更顺口了一些。");
  json fake = long_last_paragraph();
  fake["replies"][1]["reply"] = "";
  ASSERT_NO_FATAL_FAILURE(start_gpu_service(fake));
  auto r = stream(rewrite_request(article(), /*skip_review=*/false), 120);
  ASSERT_EQ(r.status, 200) << r.error;
  const auto evs = without_status(parse_events(r.body));
  const std::string all = dump_all(evs);
  ASSERT_FALSE(evs.empty());
  EXPECT_TRUE(evs.back().done_marker) << all;
  bool first_done_of_1 = true;
  for (size_t k = 0; k + 1 < evs.size(); ++k) {
    const StreamEvent& e = evs[k];
    if (has_flag(e, "stream")) continue;
    const std::string text = e.value["new"].get<std::string>();
    EXPECT_FALSE(strip(from_utf8(text)).empty()) << e.raw;
    if (e.value["index"] == 1 && has_flag(e, "done") && first_done_of_1) {
      first_done_of_1 = false;
      for (const char* n : {"4.5", "80", "12%"}) EXPECT_NE(text.find(n), std::string::npos) << n << " lost: " << e.raw;
    }
  }
  EXPECT_FALSE(first_done_of_1) << "no done event for the empty paragraph: " << all;
  EXPECT_EQ(cloud_requests(), 3u);
}

// The cloud answers the first two reviews at once and holds the third (the long last
// paragraph's) for longer than the closing wait.
json third_review_held(const std::string& reviewed) {
  return json::array(
      {json{{"content", reviewed}}, json{{"content", reviewed}}, json{{"delay_ms", 45000}, {"content", reviewed}}});
}

// A review still running when the closing wait for it runs out does not blank its paragraph:
// the paragraph's own post-processed text is sent.
TEST_F(StreamGpuPort, ReviewStillRunningAfterTheWaitKeepsTheParagraph) {
  const std::string reviewed = "审校后的段落，数字都还在原处，句子也改得更顺口了一些。";
  start_cloud_steps(third_review_held(reviewed));
  ASSERT_NO_FATAL_FAILURE(start_gpu_service(long_last_paragraph()));
  const auto start = std::chrono::steady_clock::now();
  auto r = stream(rewrite_request(article(), /*skip_review=*/false), 120);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto evs = without_status(parse_events(r.body));
  const std::string all = dump_all(evs);
  ASSERT_FALSE(evs.empty());
  EXPECT_TRUE(evs.back().done_marker) << all;
  std::vector<std::string> last_dones;
  for (const auto& e : evs)
    if (has_flag(e, "done") && e.value["index"] == 2) last_dones.push_back(e.value["new"].get<std::string>());
  ASSERT_EQ(last_dones.size(), 2u) << all;
  EXPECT_NE(last_dones[1].find("城东又租了"), std::string::npos) << all;
  EXPECT_NE(last_dones[1], reviewed);
  // It came when the 30-second wait ran out, not with the held review.
  EXPECT_GT(secs, 29.0);
  EXPECT_LT(secs, 44.0);
  EXPECT_EQ(cloud_requests(), 3u);
}

// A cancel during a closing wait ends the stream at once with the end marker: no further
// event, and the rid leaves the cancelled set.
TEST_F(StreamGpuPort, CancelDuringTheClosingWaitEndsAtOnce) {
  start_cloud_steps(third_review_held("审校后的段落，数字都还在原处，句子也改得更顺口了一些。"));
  ASSERT_NO_FATAL_FAILURE(start_gpu_service(long_last_paragraph()));
  std::vector<StreamEvent> seen;
  std::atomic<size_t> n_seen{0};
  size_t at_cancel = 0;
  std::chrono::steady_clock::time_point sent;
  std::thread canceller;
  auto r = stream_events(
      rewrite_request(article(), /*skip_review=*/false, "rid-closing"),
      [&](const StreamEvent& e) {
        seen.push_back(e);
        ++n_seen;
        if (!canceller.joinable() && has_flag(e, "done") && e.value["index"] == 2) {
          // Every paragraph is generated; the closing steps now wait for the held review.
          canceller = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            at_cancel = n_seen.load();
            sent = std::chrono::steady_clock::now();
            EXPECT_EQ(cancel("rid-closing").body, "{\"success\":true}\n");
          });
        }
        return true;
      },
      60);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(canceller.joinable()) << r.body;
  canceller.join();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.back().done_marker) << dump_all(seen);
  // Only the status (the last paragraph's review never came) and the end marker follow.
  EXPECT_EQ(seen.size(), at_cancel + 2) << dump_all(seen);
  EXPECT_TRUE(is_status(seen[seen.size() - 2])) << dump_all(seen);
  EXPECT_LT(std::chrono::duration<double>(ended - sent).count(), 1.5);
  auto again = stream(rewrite_request("今天天气很好。", true, "rid-closing"));
  EXPECT_TRUE(has_flag(parse_events(again.body)[0], "done")) << again.body;
}

}  // namespace
}  // namespace zerafin::e2e
