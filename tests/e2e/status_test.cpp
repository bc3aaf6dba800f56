// Every reply says what really happened: the `status` member of the synchronous rewrite and
// review replies and the status event of the stream, on both routes and in both modes, when
// no engine is there, when it dies during the run, when the guard lets a stand-in take a
// paragraph's place (and the whole-article road asks the model once more first), for each
// outcome of the cloud review and after a cancellation; and the stream's preview keeps every
// character. The fake inference server runs with -ngl 0 (a low-end machine, one worker).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/service_fixture.h"

namespace zerafin::e2e {
namespace {

// Rewrites of the test article's paragraphs that keep every number and read different enough
// from their sources that no repair touches them.
const std::vector<std::string> kGood = {
    "放在2023年来看，厂里一共出货1200吨，和前一年比涨了百分之十五，手底下的工人也多到350人。",
    "按厂长的讲法，为那条新线砸进去4.5亿元，一天吃得下80吨料，用电用水反倒省了12%。",
    "快到年底时，厂里又去城东谈下一处3000平方米的库房，想着来年让订单量翻个倍。",
};
// Paragraph 1 rewritten with a number its source does not have, and without one it has.
const std::string kInvented =
    "按厂长的讲法，为那条新线砸进去4.5亿元，一天吃得下80吨料，用电用水反倒省了12%，还多招了200名工人。";
const std::string kDropped = "按厂长的讲法，为那条新线砸进去4.5亿元，一天吃得下不少料，用电用水反倒省了12%。";
// A phrase of each source paragraph's user part, for the fake's script.
const char* const kMatches[] = {"工厂的年产量", "新生产线", "城东租下"};
// Only the whole article's user part holds this (a paragraph break inside it).
const char* const kWholeMatch = "12%。\n\n到了年底";

// The fake's script: the whole article from `whole` (its paragraphs joined), every single
// paragraph from `paras`.
json script(const std::vector<std::string>& whole, const std::vector<std::string>& paras) {
  json replies = json::array();
  std::string article;
  for (const auto& p : whole) article += (article.empty() ? "" : "\n\n") + p;
  if (!whole.empty()) replies.push_back(json{{"match", kWholeMatch}, {"reply", article}});
  for (size_t i = 0; i < paras.size(); ++i) replies.push_back(json{{"match", kMatches[i]}, {"reply", paras[i]}});
  return json{{"replies", replies}, {"piece_len", 7}};
}

json entry(const char* source, const char* reason) { return json{{"source", source}, {"reason", reason}}; }
json state(const char* s, const char* reason) { return json{{"state", s}, {"reason", reason}}; }
// A JSON value with its object members sorted, so that values compare whatever their order.
std::string norm(const json& v) { return nlohmann::json::parse(v.dump()).dump(); }

// What a stream said at its end: its status event (which must stand right before the end
// marker) and whether the engine's error event came before it.
struct StreamEnd {
  std::vector<StreamEvent> events;
  json status;
  bool engine_error = false;
};

class StatusPort : public ServiceFixture {
 protected:
  testing::HttpReply rewrite(const json& body) {
    return testing::http_call("POST", kService + "/api/rewrite", body.dump(), {{"Content-Type", "application/json"}},
                              120);
  }
  // The status member of a successful synchronous reply (null when there is none).
  static json status_of(const testing::HttpReply& r) {
    auto v = parse_json(r.body);
    if (!v || !v->is_object() || (*v)["success"] != true || !v->contains("status")) {
      ADD_FAILURE() << "no status: " << r.body;
      return json();
    }
    return (*v)["status"];
  }
  StreamEnd stream_end(const json& body) {
    StreamEnd out;
    const testing::HttpReply r = stream(body, 120);
    out.events = parse_events(r.body);
    const auto& evs = out.events;
    if (evs.size() < 2 || !evs.back().done_marker || !is_status(evs[evs.size() - 2])) {
      ADD_FAILURE() << "no status event before the end marker: " << r.body;
      return out;
    }
    out.status = evs[evs.size() - 2].value["status"];
    // The status event's own form: its members in the order paragraphs, review, engine.
    EXPECT_EQ(evs[evs.size() - 2].raw.rfind("data: {\"status\": {\"paragraphs\": [", 0), 0u) << r.body;
    EXPECT_NE(evs[evs.size() - 2].raw.find("], \"review\": {\"state\": "), std::string::npos) << r.body;
    for (const auto& e : evs) out.engine_error = out.engine_error || (e.value.is_object() && e.value.contains("error"));
    if (out.engine_error) {
      const StreamEvent& err = evs[evs.size() - 3];
      EXPECT_EQ(
          err.raw,
          "data: {\"error\": \"推理服务没有返回任何改写，显示的是本地改写的结果，请检查引擎状态\", \"success\": false}")
          << r.body;
    }
    return out;
  }

  // A fake started after the first one ended (a ChildProcess starts once).
  void start_another_fake(const json& config) {
    ASSERT_TRUE(testing::wait_until([] { return testing::port_is_free(5002); }, 10));
    ASSERT_TRUE(testing::write_all(engine_ + "/fake_llama.json", config.dump()));
    auto p = std::make_unique<testing::ChildProcess>();
    testing::ChildOptions o;
    o.cwd = engine_;
    ASSERT_TRUE(p->start({testing::fake_llama_path(), "-m", "m.gguf", "--host", "127.0.0.1", "--port", "5002", "-c",
                          "8192", "-ngl", "0", "-np", "1"},
                         o));
    ASSERT_TRUE(testing::wait_for_port("127.0.0.1", 5002, 10)) << p->output();
    extra_.push_back(std::move(p));
  }
  // A fake cloud with the given script; the review configuration points at it.
  void use_cloud(const json& steps) {
    const int port = testing::free_port();
    const std::string script = root_.file("cloud_" + std::to_string(port) + ".json");
    ASSERT_TRUE(testing::write_all(script, steps.dump()));
    auto p = std::make_unique<testing::ChildProcess>();
    ASSERT_TRUE(p->start({testing::build_path("tests/fake_cloud"), "--port", std::to_string(port), "--script", script,
                          "--record", root_.file("cloud_" + std::to_string(port) + ".jsonl")}));
    ASSERT_TRUE(testing::wait_for_port("127.0.0.1", port, 10)) << p->output();
    extra_.push_back(std::move(p));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    ASSERT_TRUE(testing::write_all(prog_ + "/claude_config.json",
                                   "{\n  \"claude_key\": \"sk-e2e-review-key\",\n  \"claude_url\": \"" + url + "\"\n}",
                                   0600));
  }
  void TearDown() override {
    for (auto& p : extra_) p->stop(2);
  }

  std::vector<std::unique_ptr<testing::ChildProcess>> extra_;
};

// Every paragraph stood in (varied or not) for the same reason.
void expect_stand_ins(const json& status, const char* reason) {
  ASSERT_EQ(status["paragraphs"].size(), 3u) << status.dump();
  for (const auto& p : status["paragraphs"]) {
    EXPECT_TRUE(p["source"] == "local" || p["source"] == "kept") << status.dump();
    EXPECT_EQ(p["reason"], reason) << status.dump();
  }
}

// ---- no engine ----

class EngineMissingPort : public StatusPort {
 protected:
  void run(bool paragraph_mode) {
    start_service(paragraph_mode);
    const json sync = status_of(rewrite(rewrite_request(article())));
    EXPECT_EQ(norm(sync["engine"]), norm(state("missing", "未找到推理引擎")));
    expect_stand_ins(sync, "未找到推理引擎");
    const StreamEnd s = stream_end(rewrite_request(article()));
    EXPECT_EQ(norm(s.status["engine"]), norm(state("missing", "未找到推理引擎")));
    expect_stand_ins(s.status, "未找到推理引擎");
    EXPECT_TRUE(s.engine_error);
    // The status route names the run mode.
    auto st = parse_json(testing::http_call("GET", kService + "/api/status").body);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ((*st)["mode"], paragraph_mode ? "paragraph" : "whole");
  }
};

TEST_F(EngineMissingPort, WholeArticleMode) { run(false); }
TEST_F(EngineMissingPort, ParagraphMode) { run(true); }

// ---- the engine dies during the run ----

// The first completion is answered, then the server is gone: what it wrote is the model's,
// the rest stood in, and the stream sends the engine's error event although one completion
// gave text.
class EngineDiesPort : public StatusPort {
 protected:
  void run(bool paragraph_mode) {
    // The whole article comes back without its middle paragraph, which is then asked for
    // singly: in vain. Paragraph mode gets its first paragraph only.
    json fake = script({kGood[0], kGood[2]}, kGood);
    fake["exit_after_completions"] = 1;
    start_fake(fake);
    start_service(paragraph_mode);
    const json sync = status_of(rewrite(rewrite_request(article())));
    const json want_engine = state("failed", "推理服务中途断开");
    EXPECT_EQ(norm(sync["engine"]), norm(want_engine));
    ASSERT_NO_FATAL_FAILURE(start_another_fake(fake));
    const StreamEnd s = stream_end(rewrite_request(article()));
    EXPECT_EQ(norm(s.status["engine"]), norm(want_engine));
    EXPECT_TRUE(s.engine_error);
    for (const json& status : {sync, s.status}) {
      ASSERT_EQ(status["paragraphs"].size(), 3u) << status.dump();
      EXPECT_EQ(norm(status["paragraphs"][0]), norm(entry("model", ""))) << status.dump();
      if (!paragraph_mode) {
        EXPECT_EQ(norm(status["paragraphs"][2]), norm(entry("model", ""))) << status.dump();
      }
      for (size_t i = 1; i < (paragraph_mode ? 3u : 2u); ++i) {
        const json& lost = status["paragraphs"][i];
        EXPECT_TRUE(lost["source"] == "local" || lost["source"] == "kept") << status.dump();
        EXPECT_EQ(lost["reason"], "推理服务中途断开") << status.dump();
      }
    }
  }
};

TEST_F(EngineDiesPort, WholeArticleMode) { run(false); }
TEST_F(EngineDiesPort, ParagraphMode) { run(true); }

// ---- the guard ----

// Whole-article mode: a paragraph with an invented number is asked of the model once more
// with the forced single-paragraph prompt; a good answer is the model's ("重新生成"), a bad
// one lets the local rewrite stand in. One completion for it either way.
TEST_F(StatusPort, WholeArticleRoadAsksOnceMoreBeforeAStandIn) {
  const std::vector<std::string> whole = {kGood[0], kInvented, kGood[2]};
  start_fake(script(whole, {"", kGood[1]}));
  start_service(/*paragraph_mode=*/false);
  const json asked_again = entry("model", "重新生成（出现原文没有的数字）");
  auto r = rewrite(rewrite_request(article()));
  EXPECT_NE(result_of(r).find(kGood[1].substr(0, 12)), std::string::npos) << r.body;
  EXPECT_EQ(norm(status_of(r)["paragraphs"]), norm(json::array({entry("model", ""), asked_again, entry("model", "")})));
  EXPECT_EQ(norm(status_of(r)["engine"]), norm(state("ok", "")));
  const auto all = prompts();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[1].find("厂长说，新生产线投入了4.5亿元"), std::string::npos) << all[1];
  EXPECT_EQ(all[1].find("城东"), std::string::npos) << all[1];
  const StreamEnd s = stream_end(rewrite_request(article()));
  EXPECT_EQ(norm(s.status["paragraphs"][1]), norm(asked_again)) << s.status.dump();
  EXPECT_FALSE(s.engine_error);

  // The second answer keeps the invented number: the local rewrite stands in.
  ASSERT_TRUE(testing::write_all(engine_ + "/fake_llama.json", script(whole, {"", kInvented}).dump()));
  const size_t before = completions();
  auto bad = rewrite(rewrite_request(article()));
  EXPECT_EQ(completions(), before + 2);
  EXPECT_EQ(result_of(bad).find("200名"), std::string::npos) << bad.body;
  EXPECT_EQ(norm(status_of(bad)["paragraphs"][1]), norm(entry("local", "出现原文没有的数字"))) << bad.body;
  EXPECT_EQ(norm(stream_end(rewrite_request(article())).status["paragraphs"][1]),
            norm(entry("local", "出现原文没有的数字")));
}

// Paragraph mode: a rewrite that lost a number is asked again by the retry test, and when
// every answer loses it the local rewrite stands in on both routes.
TEST_F(StatusPort, ParagraphModeGuardStandIn) {
  start_fake(script({}, {kGood[0], kDropped, kGood[2]}));
  start_service(/*paragraph_mode=*/true);
  const json want = json::array({entry("model", ""), entry("local", "模型的改写与原文事实不符"), entry("model", "")});
  auto r = rewrite(rewrite_request(article()));
  EXPECT_EQ(norm(status_of(r)["paragraphs"]), norm(want)) << r.body;
  const StreamEnd s = stream_end(rewrite_request(article()));
  EXPECT_EQ(norm(s.status["paragraphs"]), norm(want));
  EXPECT_FALSE(s.engine_error);
  EXPECT_EQ(norm(s.status["engine"]), norm(state("ok", "")));
}

// ---- the cloud review ----

// Skipped (asked to, or no key), failed (HTTP 500) and done, on the synchronous and the
// streamed route and on the review route.
class ReviewStatusPort : public StatusPort {
 protected:
  void expect_review(const json& want, bool review_route = true) {
    EXPECT_EQ(norm(status_of(rewrite(rewrite_request(article(), false)))["review"]), norm(want));
    EXPECT_EQ(norm(stream_end(rewrite_request(article(), false)).status["review"]), norm(want));
    if (!review_route) return;
    std::string draft;
    for (const auto& p : kGood) draft += (draft.empty() ? "" : "\n\n") + p;
    auto r = testing::http_call("POST", kService + "/api/review", json{{"content", article()}, {"deai", draft}}.dump(),
                                {{"Content-Type", "application/json"}}, 120);
    EXPECT_EQ(norm(status_of(r)["review"]), norm(want)) << r.body;
  }
  void run(bool paragraph_mode) {
    start_fake(script({kGood[0], kGood[1], kGood[2]}, kGood));
    start_service(paragraph_mode);
    EXPECT_EQ(norm(status_of(rewrite(rewrite_request(article(), true)))["review"]),
              norm(state("skipped", "已跳过校对")));
    EXPECT_EQ(norm(stream_end(rewrite_request(article(), true)).status["review"]),
              norm(state("skipped", "已跳过校对")));
    expect_review(state("skipped", "未设置校对密钥"));
    ASSERT_NO_FATAL_FAILURE(use_cloud(json::array({json{{"status", 500}}})));
    expect_review(state("failed", "云端校对失败：HTTP 500"));
    ASSERT_NO_FATAL_FAILURE(
        use_cloud(json::array({json{{"from_draft", json::array({json::array({"厂里", "厂子里"})})}}})));
    expect_review(state("done", ""));
  }
};

TEST_F(ReviewStatusPort, WholeArticleMode) { run(false); }
TEST_F(ReviewStatusPort, ParagraphMode) { run(true); }

// ---- cancellation ----

// A paragraph-mode stream cancelled after its first paragraph: that one is the model's, the
// others were not reached.
TEST_F(StatusPort, CancelledStreamSaysWhatWasNotReached) {
  json fake = script({}, kGood);
  fake["event_delay_ms"] = 60;
  fake["piece_len"] = 2;
  start_fake(fake);
  start_service(/*paragraph_mode=*/true);
  bool cancelled = false;
  std::vector<StreamEvent> seen;
  stream_events(rewrite_request(article(), true, "rid-status"), [&](const StreamEvent& e) {
    seen.push_back(e);
    if (!cancelled && has_flag(e, "stream") && e.value["index"] == 1) {
      cancelled = true;
      EXPECT_EQ(cancel("rid-status").body, "{\"success\":true}\n");
    }
    return true;
  });
  ASSERT_TRUE(cancelled);
  ASSERT_GE(seen.size(), 2u);
  ASSERT_TRUE(is_status(seen[seen.size() - 2])) << seen[seen.size() - 2].raw;
  const json status = seen[seen.size() - 2].value["status"];
  EXPECT_EQ(norm(status["paragraphs"]),
            norm(json::array({entry("model", ""), entry("kept", "已停止"), entry("kept", "已停止")})));
  EXPECT_EQ(norm(status["review"]), norm(state("skipped", "已跳过校对")));
  for (const auto& e : seen) EXPECT_FALSE(e.value.is_object() && e.value.contains("error")) << e.raw;
}

// ---- the preview ----

// The text held back after the first sentence goes out with the next piece: the previews
// put together are the model's text, not a character missing.
TEST_F(StatusPort, PreviewKeepsEveryCharacter) {
  const std::string source = "苏州的新能源汽车这几年发展很快。2024年全市一共造了120万辆，比上一年多出三成。";
  const std::string reply = "苏州的新能源汽车这两年确实跑得快。2024年全市产量冲到了120万辆，比上一年多出三成。";
  json fake = json{{"replies", json::array({json{{"match", "苏州"}, {"reply", reply}}})}, {"piece_len", 7}};
  start_fake(fake);
  start_service(/*paragraph_mode=*/true);
  const auto evs = parse_events(stream(rewrite_request(source)).body);
  std::string previews;
  for (const auto& e : evs)
    if (has_flag(e, "stream")) previews += e.value["text"].get<std::string>();
  EXPECT_EQ(previews, reply);
}

}  // namespace
}  // namespace zerafin::e2e
