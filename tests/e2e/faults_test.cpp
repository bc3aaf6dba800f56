// The faults that blanked or cut paragraphs and kept cancelled work running, end to end on
// the synchronous and the streamed route: empty generations, lock leftovers, the separators
// of the request's paragraphs, cancellation at each stage, a client that goes away, and the
// article limit. The fake inference server runs with -ngl 0 (a low-end machine, one worker).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e/service_fixture.h"

namespace zerafin::e2e {
namespace {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

class FaultsPort : public ServiceFixture {
 protected:
  testing::HttpReply rewrite(const json& body, double timeout_s = 120) {
    return testing::http_call("POST", kService + "/api/rewrite", body.dump(), {{"Content-Type", "application/json"}},
                              timeout_s);
  }
  // The `new` texts of a paragraph-mode reply's segments.
  static std::vector<std::string> segments(const testing::HttpReply& r) {
    std::vector<std::string> out;
    auto v = parse_json(r.body);
    if (!v || !v->is_object() || !(*v)["segments"].is_array()) return out;
    for (const auto& s : (*v)["segments"]) out.push_back(s["new"].get<std::string>());
    return out;
  }
  // The paragraph texts of a stream's last done event per paragraph.
  static std::vector<std::string> last_done_texts(const std::vector<StreamEvent>& evs, size_t total) {
    std::vector<std::string> out(total);
    for (const auto& e : evs)
      if (has_flag(e, "done")) out.at(e.value["index"].get<size_t>()) = e.value["new"].get<std::string>();
    return out;
  }
  // The prompts of the completions the fake received, in order.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& r : testing::fake_llama_requests(engine_)) {
      auto b = parse_json(r.body);
      if (r.path == "/completion" && b && b->contains("prompt")) out.push_back((*b)["prompt"].get<std::string>());
    }
    return out;
  }
};

void expect_numbers(const std::string& text, std::initializer_list<const char*> nums) {
  for (const char* n : nums) EXPECT_NE(text.find(n), std::string::npos) << n << " lost in " << text;
}

// ---- empty generations ----

// A paragraph whose model output is empty, every time, gets its source as a local rewrite on
// both roads of paragraph mode; no paragraph is blank or a padded fragment.
TEST_F(FaultsPort, EmptyGenerationLetsTheSourceStandIn) {
  json fake = paragraph_replies();
  fake["replies"][1]["reply"] = "";
  start_fake(fake);
  start_service(/*paragraph_mode=*/true);

  auto r = rewrite(rewrite_request(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  const auto segs = segments(r);
  ASSERT_EQ(segs.size(), 3u) << r.body;
  expect_numbers(segs[1], {"4.5", "80", "12%"});
  EXPECT_NE(segs[0].find("工厂一年能产出"), std::string::npos) << segs[0];
  EXPECT_EQ(block_list(from_utf8(result_of(r))).size(), 3u) << r.body;

  const auto evs = parse_events(stream(rewrite_request(article())).body);
  ASSERT_FALSE(evs.empty());
  EXPECT_TRUE(evs.back().done_marker);
  // The closing loop's output number form writes 80 as a numeral; the rest stays as it was.
  const auto texts = last_done_texts(evs, 3);
  expect_numbers(texts[1], {"新生产线", "4.5", "12%"});
  for (const auto& e : evs)
    if (has_flag(e, "done")) {
      EXPECT_FALSE(strip(from_utf8(e.value["new"].get<std::string>())).empty()) << e.raw;
    }
  EXPECT_TRUE(serving());
}

// With no inference server at all, every paragraph is its own source varied without the
// model.
TEST_F(FaultsPort, NoEngineKeepsEveryParagraph) {
  start_service(/*paragraph_mode=*/true);
  auto r = rewrite(rewrite_request(article()));
  ASSERT_EQ(r.status, 200) << r.error;
  const auto segs = segments(r);
  ASSERT_EQ(segs.size(), 3u) << r.body;
  expect_numbers(segs[0], {"2023", "1200", "350"});
  expect_numbers(segs[1], {"4.5", "80", "12%"});
  expect_numbers(segs[2], {"3000"});
}

TEST_F(FaultsPort, EmptyWholeArticleKeepsEveryParagraph) {
  start_fake(json{{"transform", "empty"}});
  start_service(/*paragraph_mode=*/false);
  const std::string result = result_of(rewrite(rewrite_request(article())));
  EXPECT_EQ(block_list(from_utf8(result)).size(), 3u) << result;
  expect_numbers(result, {"2023", "1200", "350", "4.5", "80", "12%", "3000"});
}

// ---- lock leftovers and the number form of headings ----

// A heading with a line number, and a paragraph whose rewrite carries a copied lock line in
// the middle of its text.
const std::string kLineHeading = "地铁5号线开通运营";
const std::string kLinePara = "地铁5号线的二期工程已经开工，按计划要到2026年才能通车，到时候线路会一直延伸到高铁站。";
const std::string kLineRewrite =
    "地铁5号线二期已经动工，照计划得等到2026年才能通车。[数字锁定：5、2026/数字锁定]到那时线路会一直修到高铁站。";
std::string line_article() { return kLineHeading + "\n\n" + kLinePara + "\n\n" + kParas[1]; }

json leftover_fake() {
  json fake = paragraph_replies();
  // The whole article first (only its user part holds the paragraph break), then paragraphs.
  const std::string whole =
      kLineHeading + "\n\n" + kLineRewrite + "\n\n" + fake["replies"][1]["reply"].get<std::string>();
  fake["replies"].insert(fake["replies"].begin(), json{{"match", "高铁站。\n\n厂长说"}, {"reply", whole}});
  fake["replies"].push_back(json{{"match", "二期工程"}, {"reply", kLineRewrite}});
  return fake;
}

void expect_leftover_gone(const std::string& text) {
  EXPECT_EQ(text.find("数字锁定"), std::string::npos) << text;
  EXPECT_NE(text.find("线路会一直修到高铁站"), std::string::npos)
      << "the sentence after the leftover was lost: " << text;
}

TEST_F(FaultsPort, LockLeftoverTakesNoSentenceOnTheSynchronousRoads) {
  start_fake(leftover_fake());
  start_service(/*paragraph_mode=*/false);
  const std::string whole = result_of(rewrite(rewrite_request(line_article())));
  expect_leftover_gone(whole);
  EXPECT_NE(whole.find("5号线"), std::string::npos) << whole;
}

TEST_F(FaultsPort, LockLeftoverTakesNoSentenceOnTheParagraphRoads) {
  start_fake(leftover_fake());
  start_service(/*paragraph_mode=*/true);
  auto r = rewrite(rewrite_request(line_article()));
  const auto segs = segments(r);
  ASSERT_EQ(segs.size(), 3u) << r.body;
  expect_leftover_gone(segs[1]);
  expect_leftover_gone(result_of(r));

  // The streamed route, its closing loop putting the texts into the output number form: the
  // line number of the heading stays in digits.
  const auto evs = parse_events(stream(rewrite_request(line_article())).body);
  ASSERT_FALSE(evs.empty());
  EXPECT_TRUE(evs.back().done_marker);
  const auto texts = last_done_texts(evs, 3);
  EXPECT_EQ(texts[0], kLineHeading);
  expect_leftover_gone(texts[1]);
  EXPECT_NE(texts[1].find("5号线"), std::string::npos) << texts[1];
}

// ---- the request's paragraphs ----

// However the request separates its paragraphs, each route sees three of them.
TEST_F(FaultsPort, EverySeparatorFormGivesThreeParagraphs) {
  start_fake(paragraph_replies());
  start_service(/*paragraph_mode=*/true);
  for (const std::string sep : {"\r\n\r\n", "\n", "\n   \n", "\n\u3000\u3000", "\r\r", "\r\n"}) {
    const std::string content = kParas[0] + sep + kParas[1] + sep + kParas[2];
    auto r = rewrite(rewrite_request(content));
    EXPECT_EQ(segments(r).size(), 3u) << testing::http_call("GET", kService + "/api/status").body << r.body;
    EXPECT_EQ(block_list(from_utf8(result_of(r))).size(), 3u) << r.body;
    auto evs = parse_events(stream(rewrite_request(content)).body);
    ASSERT_FALSE(evs.empty());
    EXPECT_EQ(evs[0].value["total"], 3) << evs[0].raw;
  }
}

TEST_F(FaultsPort, WholeArticlePromptCountsEverySeparatorForm) {
  start_fake(json{{"transform", "echo"}});
  start_service(/*paragraph_mode=*/false);
  for (const std::string sep : {"\r\n\r\n", "\n", "\n   \n", "\n\u3000\u3000"}) {
    const size_t before = prompts().size();
    rewrite(rewrite_request(kParas[0] + sep + kParas[1] + sep + kParas[2]));
    const auto all = prompts();
    ASSERT_GT(all.size(), before);
    EXPECT_NE(all[before].find("原文共3段"), std::string::npos) << all[before];
    EXPECT_NE(all[before].find(kParas[0] + "\n\n" + kParas[1] + "\n\n" + kParas[2]), std::string::npos) << all[before];
    // The streamed route's whole-article mode takes the same three paragraphs.
    const size_t before_stream = prompts().size();
    stream(rewrite_request(kParas[0] + sep + kParas[1] + sep + kParas[2]));
    const auto streamed = prompts();
    ASSERT_GT(streamed.size(), before_stream);
    EXPECT_NE(streamed[before_stream].find("原文共3段"), std::string::npos) << streamed[before_stream];
  }
}

// ---- cancellation and clients that go away ----

// Five paragraphs, so that the forced rounds of whole-article mode make many generations.
std::string five_paragraphs() {
  return article() + "\n\n第二年春天，工厂又招了120名新工人，培训用了整整6周，人均工资涨到每月5800元。" +
         "\n\n到了第三年，他们的产品卖到了14个国家，出口额第一次超过2亿美元，占总营收的三成左右。";
}

// A fake that takes its time over every completion and echoes the text (so the whole-article
// quality check keeps failing and forces rewrites of every paragraph).
json slow_echo(long delay_ms) { return json{{"transform", "echo"}, {"completion_delay_ms", delay_ms}}; }

struct StreamRun {
  testing::HttpReply reply;
  SteadyClock::time_point ended;
};

// Runs a stream on its own thread so that the test can cancel it meanwhile.
std::thread stream_in_background(const json& body, StreamRun& run) {
  return std::thread([body, &run] {
    run.reply = testing::http_call("POST", kService + "/api/rewrite/stream", body.dump(),
                                   {{"Content-Type", "application/json"}}, 120);
    run.ended = SteadyClock::now();
  });
}

// Whole-article mode, cancelled during its first generation and during a forced round: the
// end marker follows the cancel at once, no final event comes, no completion starts after it,
// and the rid leaves the cancelled set.
TEST_F(FaultsPort, CancelStopsWholeArticleModeAtEachStage) {
  start_fake(slow_echo(1500));
  start_service(/*paragraph_mode=*/false);
  struct Stage {
    const char* rid;
    size_t cancel_after;  // completions the fake has received when the cancel goes out
  } stages[] = {{"rid-first-generation", 1}, {"rid-forced-round", 3}};
  for (const auto& st : stages) {
    const size_t base = completions();
    StreamRun run;
    std::thread t = stream_in_background(rewrite_request(five_paragraphs(), true, st.rid), run);
    ASSERT_TRUE(testing::wait_until([&] { return completions() >= base + st.cancel_after; }, 30)) << st.rid;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // that completion is running
    const size_t at_cancel = completions();
    const auto sent = SteadyClock::now();
    EXPECT_EQ(cancel(st.rid).body, "{\"success\":true}\n");
    t.join();
    EXPECT_LT(Seconds(run.ended - sent).count(), 1.5) << st.rid;
    // Only the status follows: every paragraph stays as the source has it.
    const auto evs = parse_events(run.reply.body);
    ASSERT_EQ(evs.size(), 2u) << run.reply.body;
    EXPECT_TRUE(evs[1].done_marker) << run.reply.body;
    ASSERT_TRUE(is_status(evs[0])) << run.reply.body;
    EXPECT_EQ(evs[0].value["status"]["paragraphs"].size(), 5u) << evs[0].raw;
    for (const auto& p : evs[0].value["status"]["paragraphs"])
      EXPECT_EQ(p, json({{"source", "kept"}, {"reason", "已停止"}}));
    // Longer than one completion: nothing after the one that was running.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(completions(), at_cancel) << st.rid;
  }
  EXPECT_NE(service_.output().find("[stream] 收到前端取消请求 rid= rid-firs"), std::string::npos);
  // The ids left the set: a new stream with one of them runs to its final event.
  ASSERT_TRUE(testing::write_all(engine_ + "/fake_llama.json", json{{"transform", "echo"}}.dump()));
  const auto evs = without_status(parse_events(stream(rewrite_request(kParas[0], true, "rid-forced-round")).body));
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_TRUE(has_flag(evs[0], "final")) << evs[0].raw;
}

// The synchronous route stops its work when the client goes away: no completion starts after
// the disconnect, and the service keeps serving.
class GoneClientPort : public FaultsPort {
 protected:
  void run(bool paragraph_mode) {
    start_fake(slow_echo(1200));
    start_service(paragraph_mode);
    // The client gives up while the second completion runs.
    auto r = rewrite(rewrite_request(five_paragraphs()), /*timeout_s=*/1.8);
    EXPECT_NE(r.status, 200) << r.body;
    const size_t at_disconnect = completions();
    EXPECT_GE(at_disconnect, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(completions(), at_disconnect);
    EXPECT_TRUE(serving());
    EXPECT_NE(service_.output().find("[rewrite] 客户端断开，停止改写"), std::string::npos) << service_.output();
  }
};

TEST_F(GoneClientPort, WholeArticleRoad) { run(/*paragraph_mode=*/false); }
TEST_F(GoneClientPort, ParagraphRoad) { run(/*paragraph_mode=*/true); }

// A whole-article stream whose client goes away stops the same way.
TEST_F(FaultsPort, ClientThatGoesAwayStopsAWholeArticleStream) {
  start_fake(slow_echo(1200));
  start_service(/*paragraph_mode=*/false);
  auto r = testing::http_call("POST", kService + "/api/rewrite/stream", rewrite_request(five_paragraphs()).dump(),
                              {{"Content-Type", "application/json"}}, 1.8);
  EXPECT_EQ(r.body.find("final"), std::string::npos) << r.body;
  EXPECT_TRUE(service_.wait_for_output("[stream] 客户端断开(GeneratorExit)，取消全部生成", 5)) << service_.output();
  const size_t at_disconnect = completions();
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(completions(), at_disconnect);
  EXPECT_TRUE(serving());
}

// ---- the article limit ----

TEST_F(FaultsPort, ArticleLimitIsToldAtOnceAndAnArticleBelowItIsRewritten) {
  start_fake(json{{"transform", "echo"}});
  start_service(/*paragraph_mode=*/false);
  // Paragraphs of 100 characters, one line each, cut at exactly the limit (line breaks count).
  const std::string para =
      "这一段写的是工厂在某一年的生产情况，产量、工人和订单都在涨，厂长对明年的计划很有信心，准备再添条线。";
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += (i ? "\n" : "") + para + para;
  const std::string at_limit = to_utf8(from_utf8(lines).substr(0, 5000));
  ASSERT_EQ(from_utf8(para).size(), 50u);
  const std::string above = at_limit + "多";

  for (const char* path : {"/api/rewrite", "/api/rewrite/stream", "/api/review"}) {
    json body = rewrite_request(above);
    body["deai"] = above;
    const auto start = SteadyClock::now();
    auto r = testing::http_call("POST", kService + path, body.dump(), {{"Content-Type", "application/json"}}, 30);
    EXPECT_LT(Seconds(SteadyClock::now() - start).count(), 2.0) << path;
    auto v = parse_json(r.body);
    ASSERT_TRUE(v && v->is_object()) << path << r.body;
    EXPECT_EQ((*v)["success"], false) << path;
    EXPECT_EQ((*v)["error"].get<std::string>().rfind("文章过长", 0), 0u) << r.body;
    EXPECT_NE((*v)["error"].get<std::string>().find("5000"), std::string::npos) << r.body;
  }
  EXPECT_EQ(completions(), 0u);

  auto ok = rewrite(rewrite_request(at_limit));
  EXPECT_NE(result_of(ok).find("工厂"), std::string::npos) << ok.body.substr(0, 300);
  EXPECT_GT(completions(), 0u);
}

}  // namespace
}  // namespace zerafin::e2e
