// The completion client: request bodies, the stream event parser, and exchanges with a
// scripted server on the inference server's port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.h"
#include "engine/internal.h"
#include "engine_test_util.h"

namespace eng = zerafin::engine;
namespace zt = zerafin::testing;
using zerafin::u32;
using zerafin::enginetest::EnvGuard;

// Checks the completion client at three levels: exact request bytes, the event parser fed byte by
// byte, and whole exchanges over a real socket with a local server whose replies each test
// scripts. The socket tests share a fixture that starts the server in a fresh temporary directory
// and captures the log, so returned text, log lines, lock files and engine mode can be checked
// together. A script has to be set before the call that triggers it, because the server looks it
// up when a request has arrived. The last test checks directly which kinds of exchange error count
// as an engine crash.
TEST(CompletionBody, ExactBytes) {
  eng::GenerateOptions o;
  EXPECT_EQ(eng::completion_body(U"<|im_start|>你好\n\"x\"\x7f😀", o, false),
            "{\"prompt\": \"<|im_start|>\\u4f60\\u597d\\n\\\"x\\\"\\u007f\\ud83d\\ude00\", \"n_predict\": 200, "
            "\"temperature\": 0.0, \"repeat_penalty\": 1.12, \"seed\": 1337, \"cache_prompt\": false, "
            "\"stop\": [\"<|eot_id|>\", \"<|end_of_text|>\"]}");
  o.max_new = 512;
  o.temperature = 0.5;
  // Plain: temperature alone does not add the sampling fields.
  EXPECT_EQ(eng::completion_body(U"p", o, false),
            "{\"prompt\": \"p\", \"n_predict\": 512, \"temperature\": 0.5, \"repeat_penalty\": 1.12, \"seed\": 1337, "
            "\"cache_prompt\": false, \"stop\": [\"<|eot_id|>\", \"<|end_of_text|>\"]}");
  // Streamed: a temperature above 0 does.
  EXPECT_EQ(eng::completion_body(U"p", o, true),
            "{\"prompt\": \"p\", \"n_predict\": 512, \"temperature\": 0.5, \"repeat_penalty\": 1.12, \"seed\": 1337, "
            "\"cache_prompt\": false, \"stream\": true, \"stop\": [\"<|eot_id|>\", \"<|end_of_text|>\"], "
            "\"top_p\": 1.0, \"top_k\": 0}");
  o.temperature = 0.0;
  // Streaming alone does not add the sampling fields either; at temperature 0.0 they stay out.
  EXPECT_EQ(eng::completion_body(U"p", o, true).find("top_p"), std::string::npos);
  // The sample flag adds top_p and top_k by itself, even for a plain request at temperature 0.0.
  o.sample = true;
  EXPECT_EQ(eng::completion_body(U"p", o, false),
            "{\"prompt\": \"p\", \"n_predict\": 512, \"temperature\": 0.0, \"repeat_penalty\": 1.12, \"seed\": 1337, "
            "\"cache_prompt\": false, \"stop\": [\"<|eot_id|>\", \"<|end_of_text|>\"], \"top_p\": 1.0, \"top_k\": 0}");
}

namespace {
struct Parsed {
  u32 full;
  std::vector<u32> pieces;
  bool ended;  // the parser asked to stop reading
  bool failed;
};
// Feeds one byte at a time, so no case can depend on how the network would have cut the data. It
// stops at the first refused byte and does not call finish(), so a character still incomplete at
// the end shows up in neither pieces nor full.
Parsed parse(const std::string& body) {
  Parsed p;
  std::function<void(const u32&)> cb = [&](const u32& s) { p.pieces.push_back(s); };
  eng::EventParser parser(cb);
  p.ended = false;
  for (char c : body)
    if (!parser.feed(c)) {
      p.ended = true;
      break;
    }
  p.full = parser.full();
  p.failed = parser.failure().has_value();
  return p;
}
}  // namespace

TEST(StreamEvents, ParserCases) {
  struct Case {
    const char* name;
    std::string body;
    u32 full;
    bool ended, failed;
  } cases[] = {
      {"pieces kept as sent", "data: {\"content\": \" a \"}\n\ndata: {\"content\": \"b\\n\"}\n\n", U" a b\n", false,
       false},
      {"stop ends the read, its content unused",
       "data: {\"content\": \"a\"}\n\ndata: {\"content\": \"zz\", \"stop\": true}\n\ndata: {\"content\": \"c\"}\n\n",
       U"a", true, false},
      {"stop 1 or \"true\" does not end",
       "data: {\"content\": \"a\", \"stop\": 1}\n\ndata: {\"content\": \"b\", \"stop\": \"true\"}\n\n", U"ab", false,
       false},
      {"other field names and data: without blank are skipped",
       "data:{\"content\": \"x\"}\n\nevent: {\"content\": \"y\"}\n\ndata: {\"content\": \"z\"}\n\n", U"z", false,
       false},
      {"unparsable JSON skipped", "data: {nope\n\ndata: {\"content\": \"z\"}\n\n", U"z", false, false},
      {"CR LF events never end", "data: {\"content\": \"x\"}\r\n\r\ndata: {\"content\": \"y\"}\r\n\r\n", U"", false,
       false},
      {"empty and missing content dropped", "data: {\"content\": \"\"}\n\ndata: {}\n\ndata: {\"content\": \"q\"}\n\n",
       U"q", false, false},
      {"a list ends the read with a failure",
       "data: {\"content\": \"a\"}\n\ndata: [1]\n\ndata: {\"content\": \"b\"}\n\n", U"a", true, true},
      {"a number too", "data: 5\n\n", U"", true, true},
      {"trailing bytes after the last event discarded", "data: {\"content\": \"a\"}\n\ndata: {\"content\": \"b\"}",
       U"a", false, false},
      {"invalid UTF-8 becomes U+FFFD",
       "data: {\"content\": \"a\xff"
       "b\"}\n\n",
       U"a\uFFFDb", false, false},
      {"white space around the event", "  \n data: {\"content\": \"k\"}  \n\n", U"k", false, false},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.body);
    EXPECT_EQ(p.full, c.full) << c.name;
    EXPECT_EQ(p.ended, c.ended) << c.name;
    EXPECT_EQ(p.failed, c.failed) << c.name;
  }
  Parsed p = parse("data: {\"content\": \"a\"}\n\ndata: {\"content\": \"b\"}\n\n");
  EXPECT_EQ(p.pieces, (std::vector<u32>{U"a", U"b"}));
}

TEST(StreamEvents, CharacterSplitAcrossEventsArrivesWhole) {
  // "写" is E5 86 99 and "😀" F0 9F 98 80; the server cut them between events.
  struct Case {
    const char* name;
    std::string body;
    std::vector<u32> pieces;
  } cases[] = {
      {"three-byte character, two bytes first",
       "data: {\"content\": \"改\xe5\x86\"}\n\ndata: {\"content\": \"\x99后的第一段。\"}\n\n",
       {U"改", U"写后的第一段。"}},
      {"one byte first, the rest with nothing else",
       "data: {\"content\": \"\xe5\"}\n\ndata: {\"content\": \"\x86\x99\"}\n\n",
       {U"写"}},
      {"four-byte character over three events",
       "data: {\"content\": \"a\xf0\x9f\"}\n\ndata: {\"content\": \"\x98\"}\n\ndata: {\"content\": \"\x80"
       "b\"}\n\n",
       {U"a", U"😀b"}},
      {"a byte that starts nothing is still replaced",
       "data: {\"content\": \"a\x99\"}\n\ndata: {\"content\": \"b\"}\n\n",
       {U"a\uFFFD", U"b"}},
      {"a character begun and then abandoned",
       "data: {\"content\": \"a\xe5\x86\"}\n\ndata: {\"content\": \"b\"}\n\n",
       {U"a", U"\uFFFDb"}},
      {"an event that itself holds private-use code points",
       "data: {\"content\": \"\xf4\x8f\xbf\xbd\xe5\x86\"}\n\ndata: {\"content\": \"\x99\"}\n\n",
       {U"\U0010FFFD\uFFFD", U"\uFFFD"}},  // replaced as before
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.body);
    EXPECT_EQ(p.pieces, c.pieces) << c.name;
    EXPECT_FALSE(p.failed) << c.name;
  }

  // The stream ends while a character is begun: it is passed on as U+FFFD.
  std::vector<u32> got;
  std::function<void(const u32&)> cb = [&](const u32& s) { got.push_back(s); };
  eng::EventParser parser(cb);
  for (char ch : std::string("data: {\"content\": \"末\xe5\x86\"}\n\n")) parser.feed(ch);
  parser.finish();
  EXPECT_EQ(got, (std::vector<u32>{U"末", U"\uFFFD"}));
  EXPECT_EQ(parser.full(), U"末\uFFFD");
}

TEST(StreamEvents, FailingCallbackKeepsItsPiece) {
  // Throws on the second of three pieces. The parser has to catch this, keep "b" in the full text,
  // refuse further bytes so that "c" is never added, and carry the exception's message in
  // failure().
  std::function<void(const u32&)> cb = [](const u32& s) {
    if (s == U"b") throw std::runtime_error("boom");
  };
  eng::EventParser parser(cb);
  std::string body = "data: {\"content\": \"a\"}\n\ndata: {\"content\": \"b\"}\n\ndata: {\"content\": \"c\"}\n\n";
  size_t i = 0;
  while (i < body.size() && parser.feed(body[i])) ++i;
  EXPECT_EQ(parser.full(), U"ab");
  ASSERT_TRUE(parser.failure());
  EXPECT_NE(parser.failure()->find("boom"), std::string::npos);
}

// ---- exchanges over the inference server's port ----

namespace {

// A scripted HTTP server on 127.0.0.1:5002: /health answers 200; /completion runs the
// current script on the raw connection.
class ScriptServer {
 public:
  using Script = std::function<void(int fd, const std::string& request)>;
  // Returns false if the port stays taken for all 100 tries, about ten seconds, or if listen
  // fails. Listening begins before the accept thread starts, so a client may connect as soon as
  // this returns true; the connection waits in the backlog.
  bool start() {
    lfd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // The server closes its connections itself, which can leave them in TIME_WAIT on this port;
    // without this option the next test's bind could be refused because of them.
    setsockopt(lfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5002);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Exclusive, like the service's own servers; a port still held by a closing server is
    // retried for a moment.
    bool bound = false;
    for (int i = 0; i < 100 && !bound; ++i) {
      bound = bind(lfd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (!bound) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!bound || listen(lfd_, 16) != 0) return false;
    thread_ = std::thread([this] { loop(); });
    return true;
  }
  // The order matters. shutdown wakes the accept call that loop() is blocked in, and the accept
  // thread is joined before workers_ is walked, because loop() appends to that vector without a
  // lock. Joining the workers then waits for any script still running.
  ~ScriptServer() {
    stop_ = true;
    shutdown(lfd_, SHUT_RDWR);
    close(lfd_);
    if (thread_.joinable()) thread_.join();
    for (auto& t : workers_) t.join();
  }
  // Affects requests whose script has not been looked up yet; a worker already running keeps its
  // own copy. Whatever a script captures by reference must therefore outlive its last use in that
  // worker.
  void set_script(Script s) {
    std::lock_guard<std::mutex> g(mu_);
    script_ = std::move(s);
  }
  // Returns a copy, in order of arrival, of the bodies of all complete requests other than health
  // checks. The list is not cleared when the script changes.
  std::vector<std::string> completions() {
    std::lock_guard<std::mutex> g(mu_);
    return bodies_;
  }
  // Loops because send may accept only part of the data. MSG_NOSIGNAL turns a write to a closed
  // connection into an error instead of a SIGPIPE that would kill the test process; on an error
  // the rest is dropped silently.
  static void send_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      ssize_t w = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return;
      done += size_t(w);
    }
  }
  // Only arms the reset: with a linger time of zero, the close at the end of serve() sends RST
  // instead of an orderly end of stream. A script should call it last.
  static void reset(int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }

 private:
  // Gives each connection its own thread, so a script that blocks does not hold up health checks.
  // A failed accept, including the one forced by the destructor, ends the loop.
  void loop() {
    while (!stop_) {
      int fd = accept4(lfd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }
  // Reads one request, answers it and closes. The request is complete once the header, its
  // four-byte blank line and the announced body are in: with the header ending at offset 100 and a
  // length of 20, that is 124 bytes.
  void serve(int fd) {
    std::string req;
    char buf[4096];
    size_t header_end = std::string::npos;
    size_t need = 0;
    for (;;) {
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) break;
      req.append(buf, size_t(r));
      if (header_end == std::string::npos && (header_end = req.find("\r\n\r\n")) != std::string::npos) {
        auto cl = req.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". The position check keeps the same words inside a
        // body from being taken for the header; without the header the body counts as empty.
        need = cl != std::string::npos && cl < header_end ? std::stoul(req.substr(cl + 16)) : 0;
      }
      if (header_end != std::string::npos && req.size() >= header_end + 4 + need) break;
    }
    if (header_end == std::string::npos || req.size() < header_end + 4 + need) {
      // A bare connect (someone probing the port) or a broken request: no script, no record.
    } else if (req.rfind("GET /health", 0) == 0) {
      send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n{\"status\":\"ok\"}");
    } else {
      Script s;
      {
        // The lock covers only the record and the copy. Running the script under it would block
        // set_script() and completions() for as long as the script waits.
        std::lock_guard<std::mutex> g(mu_);
        bodies_.push_back(req.substr(header_end + 4));
        s = script_;
      }
      if (s) s(fd, req);
    }
    // Also marks the end of a streamed reply, which carries no length.
    close(fd);
  }

  int lfd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Touched by the accept thread alone until that thread has been joined.
  std::vector<std::thread> workers_;
  // Guards script_ and bodies_, which the test thread and the workers share.
  std::mutex mu_;
  Script script_;
  std::vector<std::string> bodies_;
};

// Has no Content-Length, so the client can learn the end of the body only from a stop event or
// from the connection closing.
const char* const STREAM_HEAD = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

std::string json_reply(const std::string& body, int status = 200) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

class CompletionPort : public ::testing::Test {
 protected:
  void SetUp() override {
    zt::make_dirs(base);
    zt::write_all(base + "/ZerafinAPI.exe", "x", 0755);
    zt::write_all(base + "/Zerafin.lmke", "x");
    env.set("PATH", "/usr/bin:/bin");
    env.set("SystemRoot", dir.file("nosys"));
    eng::reset_for_tests(base);
    ASSERT_TRUE(server.start());
    zerafin::log_capture_start();
    eng::_detect_gpu();  // the machine's GPU decision, logged once
    // Throws away what start-up logged, so tests can compare the whole log with an empty string.
    zerafin::enginetest::take_log();
  }
  void TearDown() override { zerafin::log_capture_take(); }  // stops capture
  zt::TempDir dir{"zerafin-client"};
  // Must stay below dir, whose path it uses during initialisation. As server is declared last it
  // is destroyed first, which joins its threads before the environment and the directory go away.
  std::string base = dir.file("app");
  EnvGuard env;
  ScriptServer server;
};

}  // namespace

TEST_F(CompletionPort, PlainCompletionTrimsContentAndSendsTheBody) {
  server.set_script([](int fd, const std::string&) {
    // The content is wrapped in an ideographic space, U+3000, and a newline, so trimming has to
    // cover more than ASCII blanks.
    ScriptServer::send_all(fd, json_reply("{\"content\": \"\\u3000 改写结果 \\n\", \"tokens\": 3}"));
  });
  eng::GenerateOptions o;
  o.max_new = 64;
  EXPECT_EQ(eng::generate(U"提示", o), U"改写结果");
  auto bodies = server.completions();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], eng::completion_body(U"提示", o, false));
  EXPECT_EQ(zerafin::enginetest::take_log(), "");

  // Each of these yields empty text; the difference is the log. Null or missing content is a quiet
  // empty answer, while a reply of the wrong shape, a content of the wrong type, broken JSON or an
  // error status is logged. The status 500 case holds valid content, which must still be ignored.
  struct Case {
    std::string reply;
    bool logged;
  } cases[] = {
      {json_reply("{\"content\": null}"), false},
      {json_reply("{\"other\": 1}"), false},
      {json_reply("[1, 2]"), true},
      {json_reply("{\"content\": 5}"), true},
      {json_reply("not json"), true},
      {json_reply("{\"content\": \"x\"}", 500), true},
  };
  for (const auto& c : cases) {
    // By value: a worker may still be sending when the loop has moved on.
    server.set_script([reply = c.reply](int fd, const std::string&) { ScriptServer::send_all(fd, reply); });
    EXPECT_EQ(eng::generate(U"p"), U"") << c.reply;
    std::string l = zerafin::enginetest::take_log();
    EXPECT_EQ(l.rfind("[ZerafinAPI] 生成异常: ", 0) == 0, c.logged) << c.reply << " -> " << l;
  }
}

TEST_F(CompletionPort, StreamedPiecesArriveWhileTheReplyIsOpen) {
  std::mutex mu;
  std::condition_variable cv;
  bool first_seen = false;
  bool second_sent_after_first = false;
  server.set_script([&](int fd, const std::string&) {
    ScriptServer::send_all(fd, STREAM_HEAD);
    ScriptServer::send_all(fd, "data: {\"content\": \"第一\"}\n\n");
    {
      std::unique_lock<std::mutex> l(mu);
      // This wait is the proof of streaming. A client that held pieces back until the reply closed
      // would never set first_seen, so the wait would give up after five seconds and return false.
      second_sent_after_first = cv.wait_for(l, std::chrono::seconds(5), [&] { return first_seen; });
    }
    ScriptServer::send_all(fd, "data: {\"content\": \" 二\"}\n\ndata: {\"content\": \"\", \"stop\": true}\n\n");
  });
  std::vector<u32> got;
  eng::GenerateOptions o;
  o.temperature = 0.3;
  u32 full = eng::generate_stream(U"p", o, [&](const u32& s) {
    got.push_back(s);
    std::lock_guard<std::mutex> l(mu);
    first_seen = true;
    cv.notify_all();
  });
  // The blank before the second piece survives: streamed text is not trimmed the way a plain
  // completion is. The empty stop event adds no piece.
  EXPECT_EQ(full, U"第一 二");
  EXPECT_EQ(got, (std::vector<u32>{U"第一", U" 二"}));
  EXPECT_TRUE(second_sent_after_first);
  EXPECT_EQ(server.completions().back(), eng::completion_body(U"p", o, true));
  EXPECT_EQ(zerafin::enginetest::take_log(), "");
}

TEST_F(CompletionPort, StreamFailuresKeepTheTextSoFar) {
  // A stream that ends without a stop event is no failure.
  server.set_script([](int fd, const std::string&) {
    ScriptServer::send_all(fd, std::string(STREAM_HEAD) + "data: {\"content\": \"a\"}\n\ndata: {\"content\": \"b\"}");
  });
  EXPECT_EQ(eng::generate_stream(U"p"), U"a");
  EXPECT_EQ(zerafin::enginetest::take_log(), "");

  // An HTTP error status: empty text, the line, no crash rule even in GPU mode.
  eng::ENGINE_MODE.store(eng::EngineMode::GPU);
  server.set_script([](int fd, const std::string&) { ScriptServer::send_all(fd, json_reply("{}", 503)); });
  EXPECT_EQ(eng::generate_stream(U"p"), U"");
  EXPECT_EQ(zerafin::enginetest::take_log().rfind("[ZerafinAPI] 流式异常: ", 0), 0u);
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::GPU);

  // A failing callback: the line, the text including the piece it was given.
  server.set_script([](int fd, const std::string&) {
    ScriptServer::send_all(fd,
                           std::string(STREAM_HEAD) + "data: {\"content\": \"a\"}\n\ndata: {\"content\": \"b\"}\n\n");
  });
  EXPECT_EQ(eng::generate_stream(U"p", {},
                                 [](const u32& s) {
                                   if (s == U"a") throw std::runtime_error("callback broke");
                                 }),
            U"a");
  std::string l = zerafin::enginetest::take_log();
  EXPECT_EQ(l.rfind("[ZerafinAPI] 流式异常: ", 0), 0u) << l;
  EXPECT_FALSE(zt::path_exists(base + "/nogpu.txt"));
}

TEST_F(CompletionPort, ResetDuringGpuStreamLocksCpu) {
  ASSERT_TRUE(eng::ensure_started());  // adopts the scripted server
  eng::ENGINE_MODE.store(eng::EngineMode::GPU);
  server.set_script([](int fd, const std::string&) {
    ScriptServer::send_all(fd, std::string(STREAM_HEAD) + "data: {\"content\": \"半\"}\n\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ScriptServer::reset(fd);
  });
  EXPECT_EQ(eng::generate_stream(U"p"), U"半");
  EXPECT_EQ(zt::read_all(base + "/nogpu.txt"), "auto-fallback: GPU 运行时 CUDA 崩溃，锁死 CPU 推理");
  EXPECT_EQ(zt::read_all(base + "/nogpu.auto"), "auto");
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  EXPECT_FALSE(eng::engine_ready());
  std::string l = zerafin::enginetest::take_log();
  EXPECT_NE(l.find("[ZerafinAPI] 流式异常: "), std::string::npos) << l;
  EXPECT_NE(l.find("[ZerafinAPI] GPU 运行时崩溃，已写 nogpu.txt 锁死 CPU（避免崩溃-重启死循环）\n"), std::string::npos)
      << l;

  // The same in CPU mode: no files, no crash line.
  unlink((base + "/nogpu.txt").c_str());
  EXPECT_EQ(eng::generate_stream(U"p"), U"半");
  EXPECT_FALSE(zt::path_exists(base + "/nogpu.txt"));
  EXPECT_EQ(zerafin::enginetest::take_log().find("GPU 运行时崩溃"), std::string::npos);

  // A plain completion whose connection is reset before the reply, in GPU mode.
  eng::ENGINE_MODE.store(eng::EngineMode::GPU);
  server.set_script([](int fd, const std::string&) { ScriptServer::reset(fd); });
  EXPECT_EQ(eng::generate(U"p"), U"");
  EXPECT_TRUE(zt::path_exists(base + "/nogpu.txt"));
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
}

TEST_F(CompletionPort, CrashRuleThatCannotWriteKeepsGpu) {
  // A directory in the lock file's place makes the write fail for every user.
  zt::make_dirs(base + "/nogpu.txt");
  eng::ENGINE_MODE.store(eng::EngineMode::GPU);
  // Called directly, without an exchange. The mode stays GPU when the lock file cannot be written,
  // so the switch to CPU depends on the write succeeding.
  eng::_mark_gpu_crashed();
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::GPU);
  EXPECT_EQ(zerafin::enginetest::take_log().rfind("[ZerafinAPI] 写 nogpu.txt 失败: ", 0), 0u);
}

TEST(EngineCrash, Classification) {
  using K = eng::ExchangeError::Kind;
  for (auto [k, want] :
       {std::pair{K::Lost, true}, {K::Request, false}, {K::Timeout, false}, {K::Status, false}, {K::Reply, false}})
    EXPECT_EQ(eng::_is_engine_crashed({k, ""}), want);
}
