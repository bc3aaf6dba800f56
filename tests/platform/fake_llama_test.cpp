// The fake inference server that the engine and end-to-end tests launch.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/support.h"

namespace zerafin::testing {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::string chatml(const std::string& user) {
  return "<|im_start|>system\nsys<|im_end|>\n<|im_start|>user\n" + user + "<|im_end|>\n<|im_start|>assistant\n";
}

// The stream key is left out altogether when false, so plain requests also cover a body without
// it.
std::string completion_body(const std::string& prompt, bool stream) {
  json b = json::object();
  b["prompt"] = prompt;
  b["n_predict"] = 200;
  if (stream) b["stream"] = true;
  return b.dump();
}

// One fake in its own engine directory, on an ephemeral port.
class FakeLlama : public ::testing::Test {
 protected:
  void start(const json& config, std::vector<std::string> extra = {"-ngl", "0"}) {
    ASSERT_TRUE(copy_file(fake_llama_path(), exe(), 0755)) << fake_llama_path();
    set_config(config);
    port_ = free_port();
    argv_ = {exe(), "-m", dir_.file("model.gguf"), "--host", "127.0.0.1", "--port", std::to_string(port_), "-c", "8192",
             "-np", "2"};
    argv_.insert(argv_.end(), extra.begin(), extra.end());
    ChildOptions opt;
    opt.cwd = dir_.path();
    ASSERT_TRUE(fake_.start(argv_, opt)) << fake_.error();
    ASSERT_TRUE(wait_for_port("127.0.0.1", port_, 10)) << fake_.output();
  }
  void set_config(const json& config) { ASSERT_TRUE(write_all(dir_.file("fake_llama.json"), config.dump())); }
  std::string exe() const { return dir_.file("ZerafinAPI.exe"); }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  HttpReply complete(const std::string& user, bool stream = false) {
    return http_call("POST", url("/completion"), completion_body(chatml(user), stream), {}, 10);
  }
  std::string content_of(const HttpReply& r) {
    json j = json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("content") ? j["content"].get<std::string>() : "<none>";
  }

  // Declared before fake_ and therefore destroyed after it: the directory outlives the object for
  // the process that runs in it.
  TempDir dir_;
  ChildProcess fake_;
  int port_ = -1;
  std::vector<std::string> argv_;
};

// Event texts ("data: ...") of an event-stream body, and the bytes after the last event.
std::vector<std::string> events_of(const std::string& body, std::string* rest = nullptr) {
  // "data: a\n\ndata: b\n\nxy" gives the two events "data: a" and "data: b" and leaves "xy" in
  // rest. A body without a blank line gives no events and is returned whole in rest.
  std::vector<std::string> out;
  size_t start = 0, pos;
  while ((pos = body.find("\n\n", start)) != std::string::npos) {
    out.push_back(body.substr(start, pos - start));
    start = pos + 2;
  }
  if (rest) *rest = body.substr(start);
  return out;
}

TEST_F(FakeLlama, RecordsItsStartAndIsUnhealthyWhileLoading) {
  auto t0 = Clock::now();
  start({{"load_delay_ms", 700}}, {"-ngl", "0", "-t", "4", "--unknown-flag", "x"});
  HttpReply early = http_call("GET", url("/health"));
  EXPECT_EQ(early.status, 503) << early.error;
  json err = json::parse(early.body, nullptr, false);
  EXPECT_TRUE(err.is_object() && err.contains("error")) << early.body;

  ASSERT_TRUE(wait_until([&] { return http_call("GET", url("/health")).status == 200; }, 5));
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), 0.65);
  HttpReply ok = http_call("GET", url("/health"));
  EXPECT_EQ(ok.body, "{\"status\":\"ok\"}");

  json args = json::parse(read_all(dir_.file("fake_llama_args.json")), nullptr, false);
  EXPECT_EQ(args, json(argv_));
  EXPECT_EQ(read_pid_file(dir_.file("fake_llama.pid")), fake_.pid());
  EXPECT_NE(fake_.output().find("fake_llama: started pid=" + std::to_string(fake_.pid())), std::string::npos)
      << fake_.output();
}

// Uses no fixture because the working directory and the directory of the fake's files must differ
// here. Neither holds a fake_llama.json, so this also shows that the fake starts without one.
TEST(FakeLlamaFiles, DirectoryFromTheEnvironment) {
  TempDir engine, files;
  ASSERT_TRUE(copy_file(fake_llama_path(), engine.file("ZerafinAPI.exe")));
  int port = free_port();
  ChildProcess fake;
  ChildOptions opt;
  opt.cwd = engine.path();
  opt.env = {{"FAKE_LLAMA_DIR", files.path()}};
  ASSERT_TRUE(fake.start({engine.file("ZerafinAPI.exe"), "--port", std::to_string(port)}, opt));
  ASSERT_TRUE(wait_for_port("127.0.0.1", port, 10));
  EXPECT_EQ(read_pid_file(files.file("fake_llama.pid")), fake.pid());
  EXPECT_FALSE(path_exists(engine.file("fake_llama.pid")));
  // The files directory alone is enough to stop the fake; the caller needs no process handle.
  EXPECT_TRUE(stop_fake_llama(files.path()));
  EXPECT_FALSE(fake.is_running());
}

TEST(FakeLlamaHealth, NeverHealthyModes) {
  // A GPU launch is one with -ngl other than "0"; "when_gpu"/"when_cpu" keys apply per mode.
  const json gpu_only = {{"when_gpu", {{"never_healthy", "always"}}}};
  const json cpu_only = {{"when_cpu", {{"never_healthy", "always"}}}};
  struct Case {
    json config;
    const char* ngl;
    int status;
  } cases[] = {
      {{{"never_healthy", "always"}}, "0", 503},
      {{{"never_healthy", "gpu"}}, "0", 200},
      {{{"never_healthy", "gpu"}}, "33", 503},
      {{{"never_healthy", ""}}, "33", 200},
      {gpu_only, "33", 503},
      {gpu_only, "0", 200},
      {cpu_only, "0", 503},
      {cpu_only, "33", 200},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_TRUE(copy_file(fake_llama_path(), dir.file("ZerafinAPI.exe")));
    ASSERT_TRUE(write_all(dir.file("fake_llama.json"), c.config.dump()));
    int port = free_port();
    ChildProcess fake;
    ChildOptions opt;
    opt.cwd = dir.path();
    ASSERT_TRUE(fake.start({dir.file("ZerafinAPI.exe"), "--port", std::to_string(port), "-ngl", c.ngl}, opt));
    ASSERT_TRUE(wait_for_port("127.0.0.1", port, 10));
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(http_call("GET", base + "/health").status, c.status) << c.config.dump() << " " << c.ngl;
    EXPECT_EQ(http_call("POST", base + "/completion", completion_body("x", false)).status, c.status);
  }
}

TEST_F(FakeLlama, PlainRepliesEchoScriptAndTransform) {
  start({});
  HttpReply r = complete("第一段\n\n第二段");
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(content_of(r), "第一段\n\n第二段");
  // Without the ChatML markers the whole prompt is the user part.
  HttpReply bare = http_call("POST", url("/completion"), completion_body("plain", false));
  EXPECT_EQ(content_of(bare), "plain");

  // The file is read again at every request.
  set_config({{"replies",
               {{{"match", "苹果"}, {"reply", "APPLE once"}, {"times", 1}},
                {{"match", "苹果"}, {"reply", "APPLE"}},
                {{"match", "果"}, {"reply", "never: an earlier entry matches"}},
                {{"match", "system"}, {"reply", "never: the system part is not matched"}}}}});
  // Entries are tried in order. The first one is used up by this request because of its times of
  // 1, so the identical request after it falls through to the second.
  EXPECT_EQ(content_of(complete("我爱苹果")), "APPLE once");
  EXPECT_EQ(content_of(complete("我爱苹果")), "APPLE");
  EXPECT_EQ(content_of(complete("sys")), "sys");  // no match: echo

  // Paragraphs are the parts between blank lines and their index starts at 0: drop_paragraph:1
  // removes B, and 9 is out of range and changes nothing. The prefix and suffix go around the
  // whole reply, not around each paragraph.
  struct Case {
    json config;
    std::string want;
  } cases[] = {
      {{{"transform", "reverse_paragraphs"}}, "C\n\nB\n\nA"},
      {{{"transform", "drop_paragraph:1"}}, "A\n\nC"},
      {{{"transform", "drop_paragraph:9"}}, "A\n\nB\n\nC"},
      {{{"transform", "empty"}}, ""},
      {{{"default_reply", "固定"}}, "固定"},
      {{{"prefix", "<"}, {"suffix", ">"}}, "<A\n\nB\n\nC>"},
  };
  for (const auto& c : cases) {
    set_config(c.config);
    EXPECT_EQ(content_of(complete("A\n\nB\n\nC")), c.want) << c.config.dump();
  }
}

TEST_F(FakeLlama, StreamArrivesEventByEvent) {
  // Five pieces of 3 code points (a 4-byte emoji among them), 200 ms apart.
  start({{"event_delay_ms", 200}});
  std::string reply = "一二三四五六七八九😀abc十";
  std::string buf;
  std::vector<std::pair<std::string, Clock::time_point>> got;
  HttpReply r =
      http_stream("POST", url("/completion"), completion_body(chatml(reply), true), [&](std::string_view chunk) {
        buf += chunk;
        size_t pos;
        while ((pos = buf.find("\n\n")) != std::string::npos) {
          got.emplace_back(buf.substr(0, pos), Clock::now());
          buf.erase(0, pos + 2);
        }
        return true;
      });
  ASSERT_TRUE(r.ok()) << r.status << " " << r.error;
  EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
  ASSERT_EQ(got.size(), 6u);
  std::vector<std::string> want = {"一二三", "四五六", "七八九", "😀ab", "c十"};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i].first, "data: {\"content\": \"" + want[i] + "\", \"stop\": false}") << i;
  EXPECT_EQ(got.back().first, "data: {\"content\": \"\", \"stop\": true}");
  // The first event was in the client's hands long before the last one was sent.
  double spread = std::chrono::duration<double>(got.back().second - got.front().second).count();
  EXPECT_GE(spread, 0.8);
  EXPECT_TRUE(buf.empty());
}

TEST_F(FakeLlama, StreamOptionsPieceLengthNoStopAndRawBytes) {
  // One code point per piece makes three events of "ab中"; with stop_event off no fourth one
  // follows.
  start({{"piece_len", 1}, {"stop_event", false}});
  HttpReply r = complete("ab中", true);
  ASSERT_TRUE(r.ok()) << r.error;
  auto ev = events_of(r.body);
  ASSERT_EQ(ev.size(), 3u) << r.body;
  EXPECT_EQ(ev[2], "data: {\"content\": \"中\", \"stop\": false}");

  // The parts are sent one after another with no framing added. The hex form is needed for the
  // byte ff, which is not valid UTF-8 and so cannot stand in a JSON string.
  set_config({{"stream_raw", {"data: {\"content\": \"x\"}\r\n\r\n", {{"hex", "ff0a0a"}}}}});
  HttpReply raw = complete("ignored", true);
  ASSERT_TRUE(raw.ok()) << raw.error;
  EXPECT_EQ(raw.body, std::string("data: {\"content\": \"x\"}\r\n\r\n\xff\n\n"));

  set_config({{"plain_raw", "{\"content\": null}"}});
  EXPECT_EQ(complete("x").body, "{\"content\": null}");
}

TEST_F(FakeLlama, RawRequestBodiesAreLogged) {
  start({});
  std::string b1 = completion_body(chatml("中文 \"quoted\"\n"), false);
  std::string b2 = "{\"prompt\": \"\\u4e2d\", \"stream\": true, \"stop\": [\"<|eot_id|>\"]}";
  ASSERT_TRUE(http_call("POST", url("/completion"), b1).ok());
  ASSERT_TRUE(http_call("POST", url("/completion"), b2).ok());
  http_call("GET", url("/health"));  // health checks are not logged

  auto entries = fake_llama_requests(dir_.path());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].method, "POST");
  EXPECT_EQ(entries[0].path, "/completion");
  EXPECT_EQ(entries[0].body, b1);
  EXPECT_EQ(entries[1].body, b2);
  std::string log = read_all(dir_.file("fake_llama_requests.log"));
  // One newline per entry, so the log can be read line by line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  // The answer equals the file as read just before, so the request for the log does not show up in
  // it.
  EXPECT_EQ(http_call("GET", url("/log")).body, log);
}

TEST_F(FakeLlama, Http500AlwaysOrForTheFirstRequests) {
  start({{"http_500", true}});
  EXPECT_EQ(complete("x").status, 500);
  EXPECT_EQ(complete("x", true).status, 500);
  // The setting affects completions and leaves the health check alone.
  EXPECT_EQ(http_call("GET", url("/health")).status, 200);
  set_config({{"http_500", 3}});  // requests are counted from the start: two were made
  // This is the third completion and still fails; the next is the fourth and passes. The health
  // check in between is not counted, or this one would already have passed.
  EXPECT_EQ(complete("x").status, 500);
  HttpReply after = complete("x");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(content_of(after), "x");
}

TEST_F(FakeLlama, ResetAfterEventsCutsTheStreamWithAnError) {
  start({{"reset_after_events", 2}, {"piece_len", 1}});
  std::string seen;
  HttpReply r =
      http_stream("POST", url("/completion"), completion_body(chatml("abcdef"), true), [&](std::string_view c) {
        seen += c;
        return true;
      });
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.error.empty());
  std::string rest;
  auto ev = events_of(seen, &rest);
  ASSERT_EQ(ev.size(), 2u) << seen;
  EXPECT_EQ(ev[1], "data: {\"content\": \"b\", \"stop\": false}");
  EXPECT_TRUE(rest.empty());
  EXPECT_TRUE(fake_.is_running());

  // Fewer pieces than k: the reset takes the place of the stop event.
  HttpReply short_reply = complete("a", true);
  EXPECT_FALSE(short_reply.error.empty());
  EXPECT_EQ(short_reply.body.find("\"stop\": true"), std::string::npos);

  // A plain completion reset after its headers, and a server that dies with the reset.
  set_config({{"reset_plain", true}, {"exit_on_reset", true}});
  HttpReply plain = complete("x");
  EXPECT_FALSE(plain.error.empty());
  EXPECT_NE(fake_.wait(5), -1);
  EXPECT_EQ(fake_.exit_code(), 3);
}

}  // namespace
}  // namespace zerafin::testing
