// Hostile requests against the service's routes on an in-process server, byte by byte: each
// is answered (or cut off) as it should be, and after each a status request is still answered
// within a second.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/http.h"
#include "common/log.h"
#include "common/raw_client.h"
#include "service/served_routes.h"
#include "service/service.h"
#include "support/support.h"

namespace svc = zerafin::service;
namespace zt = zerafin::testing;

namespace {

using Clock = std::chrono::steady_clock;
using zt::RawClient;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The status route asks the inference server's fixed port.
class HostileRequestsPort : public zt::ServedRoutes {
 protected:
  void SetUp() override {
    ServedRoutes::SetUp();
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }

  // A status request on a fresh connection: its reply, and how long it took.
  std::pair<std::string, double> status() {
    RawClient r(port);
    const auto t0 = Clock::now();
    r.send("GET /api/status HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    std::string reply = r.read_all(5);
    return {reply, since(t0)};
  }

  std::string host;
};

// Sends `head`, then `unit` again and again until `max_bytes` went out or the server stopped
// taking bytes.
void flood(RawClient& r, const std::string& head, const std::string& unit, size_t max_bytes) {
  if (!r.send(head)) return;
  std::string batch;
  while (batch.size() < 65536) batch += unit;
  for (size_t sent = head.size(); sent < max_bytes; sent += batch.size()) {
    if (!r.send(batch)) return;
  }
}

// Sends `head`, then a byte every `pause_s` until the server answers or `max_s` passed.
void trickle(RawClient& r, const std::string& head, double pause_s, double max_s) {
  const auto t0 = Clock::now();
  if (!r.send(head)) return;
  while (since(t0) < max_s && !r.readable(pause_s)) {
    if (!r.send(" ")) return;
  }
}

// A JSON body for POST /api/cancel, padded with spaces to `bytes`.
std::string cancel_body(const std::string& rid, size_t bytes) {
  std::string b = "{\"rid\": \"" + rid + "\"}";
  if (b.size() < bytes) b.append(bytes - b.size(), ' ');
  return b;
}

// Every byte of body as a chunk of its own, then the last chunk.
std::string one_byte_chunks(const std::string& body) {
  std::string out;
  out.reserve(body.size() * 6 + 5);
  for (char c : body) {
    out += "1\r\n";
    out += c;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST_F(HostileRequestsPort, EachIsAnsweredAndTheServiceStaysResponsive) {
  const std::string chunked_post =
      "POST /api/cancel HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  auto cancel_post = [&](size_t length) {
    return "POST /api/cancel HTTP/1.1\r\n" + host +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  struct Case {
    const char* what;
    std::function<void(RawClient&)> send;
    const char* status;       // the final reply's status line starts with this
    double within;            // seconds from the first byte sent to the end of the reply
    bool closed;              // the server closes the connection after the reply
    const char* body_has;     // the reply holds this ("" for no check)
    bool interim_ok = false;  // a "100 Continue" may come before the reply
  } cases[] = {
      // Chunked bodies are bounded as they travel: trailers, extensions and the raw body.
      {"trailer flood",
       [&](RawClient& r) { flood(r, chunked_post + "0\r\n", "X-Trailer: " + std::string(60, 't') + "\r\n", 64 << 20); },
       "HTTP/1.1 413", 1.5, true, ""},
      {"extension flood",
       [&](RawClient& r) { flood(r, chunked_post, "1;" + std::string(900, 'e') + "\r\nx\r\n", 64 << 20); },
       "HTTP/1.1 413", 1.5, true, ""},
      {"overlong extension line",
       [&](RawClient& r) { r.send(chunked_post + "1;" + std::string(2000, 'e') + "\r\nx\r\n0\r\n\r\n"); },
       "HTTP/1.1 400", 1.5, true, ""},
      {"endless chunk data",
       [&](RawClient& r) { flood(r, chunked_post + "fffffff\r\n", std::string(4096, 'x'), 64 << 20); }, "HTTP/1.1 413",
       1.5, true, ""},
      // Decoding is linear: a body of 1-byte chunks just under the limit is read in time.
      {"one-byte chunks",
       [&](RawClient& r) {
         r.send(chunked_post + one_byte_chunks(cancel_body("chunky", (svc::kMaxBodyBytes - 64) / 6)));
       },
       "HTTP/1.1 200", 1.5, false, "{\"success\":true}"},
      // Extension and trailer lines are checked like the head's lines.
      {"bare LF in an extension", [&](RawClient& r) { r.send(chunked_post + "1;a\nx\r\n0\r\n\r\n"); }, "HTTP/1.1 400",
       1.5, true, ""},
      {"NUL in an extension",
       [&](RawClient& r) { r.send(chunked_post + "1;a" + std::string(1, '\0') + "\r\nx\r\n0\r\n\r\n"); },
       "HTTP/1.1 400", 1.5, true, ""},
      {"bare CR in a trailer", [&](RawClient& r) { r.send(chunked_post + "0\r\nX-T: a\rb\r\n\r\n"); }, "HTTP/1.1 400",
       1.5, true, ""},
      {"NUL in a trailer",
       [&](RawClient& r) { r.send(chunked_post + "0\r\nX-T: a" + std::string(1, '\0') + "\r\n\r\n"); }, "HTTP/1.1 400",
       1.5, true, ""},
      {"trailer without a colon", [&](RawClient& r) { r.send(chunked_post + "0\r\nnonsense\r\n\r\n"); }, "HTTP/1.1 400",
       1.5, true, ""},
      // A body must keep up the minimum rate over every few seconds, not only on average
      // over its declared length.
      {"a body at 2 bytes a second", [&](RawClient& r) { trickle(r, cancel_post(900000), 0.5, 8); }, "HTTP/1.1 408",
       4.5, true, ""},
      {"a fast start, then 2 bytes a second",
       [&](RawClient& r) { trickle(r, cancel_post(900000) + std::string(300000, ' '), 0.5, 8); }, "HTTP/1.1 408", 4.5,
       true, ""},
      {"a chunked body at 2 bytes a second", [&](RawClient& r) { trickle(r, chunked_post + "fffff\r\n", 0.5, 8); },
       "HTTP/1.1 408", 4.5, true, ""},
      // The Host and Origin checks come before "100 Continue": a refused client sends no body.
      {"100-continue from another site's page",
       [&](RawClient& r) {
         r.send("POST /api/rewrite HTTP/1.1\r\n" + host +
                "Origin: https://evil.example\r\nExpect: 100-continue\r\n"
                "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
       },
       "HTTP/1.1 403", 1.0, true, "\\u8bf7\\u6c42\\u6765\\u6e90"},
      {"100-continue to another host name",
       [&](RawClient& r) {
         r.send(
             "POST /api/rewrite HTTP/1.1\r\nHost: evil.example:5001\r\nExpect: 100-continue\r\n"
             "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
       },
       "HTTP/1.1 403", 1.0, true, ""},
      // Connection options are a list: "close" anywhere in it closes at once after the reply.
      {"Connection: keep-alive, close",
       [&](RawClient& r) { r.send("GET /api/status HTTP/1.1\r\n" + host + "Connection: keep-alive, close\r\n\r\n"); },
       "HTTP/1.1 200", 1.0, true, "isModelLoaded"},
      {"Connection: Upgrade,CLOSE",
       [&](RawClient& r) {
         r.send("GET /api/status HTTP/1.1\r\n" + host + "Upgrade: websocket\r\nConnection: Upgrade,CLOSE\r\n\r\n");
       },
       "HTTP/1.1 200", 1.0, true, "isModelLoaded"},
      // An absolute-form target's authority is checked like the Host header, which it replaces.
      {"absolute form naming another host",
       [&](RawClient& r) { r.send("GET http://evil.example/api/status HTTP/1.1\r\n" + host + "\r\n"); }, "HTTP/1.1 403",
       1.0, false, ""},
      {"absolute form in capitals",
       [&](RawClient& r) { r.send("GET HTTP://EVIL.EXAMPLE:5001/api/status HTTP/1.1\r\n" + host + "\r\n"); },
       "HTTP/1.1 403", 1.0, false, ""},
      {"absolute form with user information",
       [&](RawClient& r) {
         r.send("GET http://u@127.0.0.1:" + std::to_string(port) + "/api/status HTTP/1.1\r\n" + host + "\r\n");
       },
       "HTTP/1.1 400", 1.0, true, ""},
      {"absolute form naming the service",
       [&](RawClient& r) {
         r.send("GET http://127.0.0.1:" + std::to_string(port) + "/api/status HTTP/1.1\r\nHost: evil.example\r\n\r\n");
       },
       "HTTP/1.1 200", 1.0, false, "isModelLoaded"},
      // A client that only ends its sending side still gets its answer.
      {"half-closed after a cancel request",
       [&](RawClient& r) {
         r.send(cancel_post(24) + cancel_body("half-closed", 24));
         r.shutdown_write();
       },
       "HTTP/1.1 200", 1.0, false, "{\"success\":true}", true},
      {"half-closed after a stream request",
       [&](RawClient& r) {
         r.send("POST /api/rewrite/stream HTTP/1.1\r\n" + host +
                "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
         r.shutdown_write();
       },
       "HTTP/1.1 200", 1.0, false, "data: [DONE]", true},
      {"garbage after the chunk size", [&](RawClient& r) { r.send(chunked_post + "1 x\r\nx\r\n0\r\n\r\n"); },
       "HTTP/1.1 400", 1.5, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      RawClient r(port);
      ASSERT_TRUE(r.connected());
      const auto t0 = Clock::now();
      c.send(r);
      std::string reply = r.read_replies(1, c.within + 2);
      if (c.interim_ok) {
        while (reply.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0) reply.erase(0, 25);
      }
      EXPECT_LT(since(t0), c.within);
      EXPECT_EQ(reply.substr(0, 12), c.status) << reply.substr(0, 300);
      if (*c.body_has) {
        EXPECT_NE(reply.find(c.body_has), std::string::npos) << reply.substr(0, 300);
      }
      if (c.closed) {
        r.read_all(c.within);
        EXPECT_TRUE(r.closed());
        EXPECT_LT(since(t0), c.within + 0.5);
      }
    }
    const auto [reply, seconds] = status();
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;
    EXPECT_LT(seconds, 1.0);
  }
  svc::cancel_discard(U"chunky");
  svc::cancel_discard(U"half-closed");
  zerafin::log_capture_take();
}

}  // namespace
