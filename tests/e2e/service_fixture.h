// The real service over HTTP for end-to-end tests: the service copied into a fresh program
// directory <tmp>/a/prog (so no engine directory is found above it), the fake inference
// server on 5002 adopted, an optional fake cloud review; and the reading of event streams.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "support/support.h"

namespace zerafin::e2e {

inline const std::string kService = "http://127.0.0.1:5001";

// The three paragraphs of the test article: numbers, units and a percentage.
inline const std::vector<std::string> kParas = {
    "2023年，这家工厂的年产量达到了1200吨，比上一年多出百分之十五，工人也增加到了350人。",
    "厂长说，新生产线投入了4.5亿元，每天能加工80吨原料，能耗却下降了12%。",
    "到了年底，他们又在城东租下了3000平方米的仓库，准备明年把订单再翻一番。",
};
// The test article: its paragraphs joined by blank lines.
inline std::string article() { return kParas[0] + "\n\n" + kParas[1] + "\n\n" + kParas[2]; }

// The fake inference server's script: one rewrite per paragraph of the test article, with its
// numbers kept (some in other forms).
inline json paragraph_replies() {
  json replies = json::array();
  replies.push_back(json{{"match", "工厂的年产量"},
                         {"reply", "到了2023年，工厂一年能产出1200吨，比前一年多了百分之十五，工人也涨到了350人。"}});
  replies.push_back(json{{"match", "新生产线"},
                         {"reply", "照厂长的说法，那条新线花了4.5亿元，一天可以处理80吨原料，能耗反倒降了12%。"}});
  replies.push_back(json{{"match", "城东租下"},
                         {"reply", "年底前后，他们在城东又租了3000平方米的库房，打算来年把订单再往上翻一倍。"}});
  return json{{"replies", replies}};
}

// A rewrite request at level 3 (the review skipped unless asked for), with a stream id when
// one is given.
inline json rewrite_request(const std::string& content, bool skip_review = true, const std::string& rid = "") {
  json b = json::object();
  b["content"] = content;
  b["level"] = 3;
  b["skip_review"] = skip_review;
  if (!rid.empty()) b["rid"] = rid;
  return b;
}

// The result text of a successful reply, or a marker holding the reply body.
inline std::string result_of(const testing::HttpReply& r) {
  auto v = parse_json(r.body);
  if (!v || !v->is_object() || (*v)["success"] != true || !(*v)["result"].is_string())
    return "<no result: " + r.body + ">";
  return (*v)["result"].get<std::string>();
}

// One event of a stream: the JSON object, or `done_marker` for "data: [DONE]".
struct StreamEvent {
  bool done_marker = false;
  json value;
  std::string raw;  // the event as sent, without its final blank line
};

// Cuts a stream body into its events. A trailing piece without the closing blank line is
// returned too (raw only), so a cut-off stream shows.
inline std::vector<StreamEvent> parse_events(const std::string& body) {
  std::vector<StreamEvent> out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t end = body.find("\n\n", pos);
    StreamEvent ev;
    ev.raw = body.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (ev.raw == "data: [DONE]") {
      ev.done_marker = true;
    } else if (ev.raw.rfind("data: ", 0) == 0) {
      if (auto v = parse_json(ev.raw.substr(6))) ev.value = *v;
    }
    out.push_back(std::move(ev));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return out;
}

inline bool has_flag(const StreamEvent& e, const char* key) {
  return e.value.is_object() && e.value.contains(key) && e.value[key] == true;
}

// The final text of a paragraph-mode stream: its final result, else per paragraph its last
// done or update event.
inline std::string streamed_article(const std::vector<StreamEvent>& events) {
  std::map<long, std::string> last;
  std::string final_result;
  for (const auto& e : events) {
    if (has_flag(e, "final")) final_result = e.value["result"].get<std::string>();
    if (has_flag(e, "done") || has_flag(e, "update"))
      last[e.value["index"].get<long>()] = e.value["new"].get<std::string>();
  }
  if (!final_result.empty()) return final_result;
  std::string out;
  for (const auto& [i, t] : last) out += (out.empty() ? "" : "\n\n") + t;
  return out;
}

inline bool is_status(const StreamEvent& e) { return e.value.is_object() && e.value.contains("status"); }

// The events of a stream without its status event (for tests about the other events).
inline std::vector<StreamEvent> without_status(std::vector<StreamEvent> evs) {
  std::vector<StreamEvent> out;
  for (auto& e : evs)
    if (!is_status(e)) out.push_back(std::move(e));
  return out;
}

// Streams a request, calling on_event for every complete event as it arrives; a false
// return closes the connection.
inline testing::HttpReply stream_events(const json& body, const std::function<bool(const StreamEvent&)>& on_event,
                                        double timeout_s = 30) {
  std::string pending;
  return testing::http_stream(
      "POST", kService + "/api/rewrite/stream", body.dump(),
      [&](std::string_view chunk) {
        pending.append(chunk);
        size_t end;
        while ((end = pending.find("\n\n")) != std::string::npos) {
          auto evs = parse_events(pending.substr(0, end + 2));
          pending.erase(0, end + 2);
          if (!evs.empty() && !on_event(evs[0])) return false;
        }
        return true;
      },
      {{"Content-Type", "application/json"}}, timeout_s);
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::wait_until([] { return testing::port_is_free(5001) && testing::port_is_free(5002); }, 30));
    prog_ = root_.file("a/prog");
    engine_ = root_.file("engine");
    ASSERT_TRUE(testing::make_dirs(prog_));
    ASSERT_TRUE(testing::make_dirs(engine_));
    ASSERT_TRUE(testing::copy_file(testing::build_path("zerafin"), prog_ + "/zerafin", 0755));
    ASSERT_TRUE(testing::copy_file(testing::build_path("webui.html"), prog_ + "/webui.html", 0644));
  }

  // The fake inference server in engine_ (its files and request log live there); `ngl`
  // other than "0" makes it a GPU launch.
  void start_fake(const json& config, const std::string& ngl = "0") {
    ASSERT_TRUE(testing::write_all(engine_ + "/fake_llama.json", config.dump()));
    testing::ChildOptions o;
    o.cwd = engine_;
    ASSERT_TRUE(fake_.start({testing::fake_llama_path(), "-m", "m.gguf", "--host", "127.0.0.1", "--port", "5002", "-c",
                             "8192", "-ngl", ngl, "-np", "1"},
                            o));
    ASSERT_TRUE(testing::wait_for_port("127.0.0.1", 5002, 10)) << fake_.output();
  }

  // Starts the fake cloud review with one scripted reply text (repeated for every request)
  // and writes a review configuration that points at it.
  void start_cloud(const std::string& reply) {
    json steps = json::array();
    steps.push_back(json{{"content", reply}});
    start_cloud_steps(steps);
  }

  // The same with a script of steps, one per request, the last repeated (see fake_cloud).
  void start_cloud_steps(const json& steps) {
    const int port = testing::free_port();
    cloud_record_ = root_.file("cloud_requests.jsonl");
    const std::string script = root_.file("cloud_script.json");
    ASSERT_TRUE(testing::write_all(script, steps.dump()));
    ASSERT_TRUE(cloud_.start({testing::build_path("tests/fake_cloud"), "--port", std::to_string(port), "--script",
                              script, "--record", cloud_record_}));
    ASSERT_TRUE(testing::wait_for_port("127.0.0.1", port, 10)) << cloud_.output();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
    ASSERT_TRUE(testing::write_all(prog_ + "/claude_config.json",
                                   "{\n  \"claude_key\": \"sk-e2e-review-key\",\n  \"claude_url\": \"" + url + "\"\n}",
                                   0600));
  }

  // Review requests the fake cloud received.
  size_t cloud_requests() const {
    size_t n = 0;
    for (const u32& line : split(from_utf8(testing::read_all(cloud_record_)), U"\n"))
      if (!line.empty()) ++n;
    return n;
  }

  void start_service(bool paragraph_mode, std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back({"ZERAFIN_CLAUDE_URL", "http://127.0.0.1:9/v1/chat/completions"});
    testing::ChildOptions opts;
    opts.env = env;
    opts.env_unset = {"ZERAFIN_DRIVE_C", "ZERAFIN_DRIVE_D", "ZERAFIN_SERIAL"};
    if (paragraph_mode) {
      opts.env.push_back({"ZERAFIN_FULL_MODEL", "0"});
    } else {
      opts.env_unset.push_back("ZERAFIN_FULL_MODEL");
    }
    opts.cwd = prog_;
    ASSERT_TRUE(service_.start({prog_ + "/zerafin"}, opts)) << service_.error();
    ASSERT_TRUE(testing::wait_for_port("127.0.0.1", 5001, 20)) << service_.output();
  }

  // Completion requests the fake received.
  size_t completions() const {
    size_t n = 0;
    for (const auto& r : testing::fake_llama_requests(engine_))
      if (r.path == "/completion") ++n;
    return n;
  }

  // Cancels a stream through POST /api/cancel.
  testing::HttpReply cancel(const std::string& rid) {
    return testing::http_call("POST", kService + "/api/cancel", json{{"rid", rid}}.dump(),
                              {{"Content-Type", "application/json"}});
  }

  // The status route answers: the service still serves.
  bool serving() const { return testing::http_call("GET", kService + "/api/status", "", {}, 10).status == 200; }

  // The prompts the fake received, in order.
  std::vector<std::string> prompts() const {
    std::vector<std::string> out;
    for (const auto& r : testing::fake_llama_requests(engine_)) {
      auto body = parse_json(r.body);
      if (body && body->contains("prompt")) out.push_back((*body)["prompt"].get<std::string>());
    }
    return out;
  }

  testing::HttpReply stream(const json& body, double timeout_s = 60) {
    return testing::http_call("POST", kService + "/api/rewrite/stream", body.dump(),
                              {{"Content-Type", "application/json"}}, timeout_s);
  }

  testing::TempDir root_{"zerafin-e2e"};
  std::string prog_, engine_, cloud_record_;
  testing::ChildProcess fake_, service_, cloud_;
};

}  // namespace zerafin::e2e
