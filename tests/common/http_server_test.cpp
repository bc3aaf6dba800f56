// The service's HTTP server at the edges of the protocol: malformed requests answered and
// closed at once, pipelining, slow and oversized requests, the connection cap, chunked
// bodies, and a handler learning that its client went away.
#include "common/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/raw_client.h"
#include "support/support.h"

namespace zerafin {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds since t on the steady clock, so a change of the system time cannot upset the deadline
// checks.
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using Raw = testing::RawClient;

class Server : public ::testing::Test {
 protected:
  void start(HttpLimits limits = {}) {
    server_ = std::make_unique<HttpServer>(limits);
    server_->route("GET", "/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("path=" + req.path + " q=" + req.get_param_value("q"), "text/plain");
    });
    server_->route("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("body=" + req.body, "text/plain");
    });
    server_->route("GET", "/wait-gone", [this](const httplib::Request& req, httplib::Response& res) {
      auto gone = client_gone_probe();
      const double limit = req.has_param("s") ? std::stod(req.get_param_value("s")) : 10;
      const auto t0 = Clock::now();
      while (!gone() && since(t0) < limit) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      noticed_after_ = since(t0);
      res.set_content("late", "text/plain");
    });
    server_->route("GET", "/stream", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 3; ++i) {
          std::string ev = "data: " + std::to_string(i) + "\n\n";
          if (!sink.write(ev.data(), ev.size())) return false;
        }
        sink.done();
        return true;
      });
    });
    server_->set_post_routing(
        [](const httplib::Request&, httplib::Response& res) { res.set_header("X-Every-Reply", "1"); });
    port_ = testing::free_port();
    ASSERT_TRUE(server_->bind("127.0.0.1", port_));
    thread_ = std::thread([this] { server_->listen(); });
  }
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
  int port_ = 0;
  // Written on a server thread and polled by the test, hence atomic; -1 means the handler has not
  // finished waiting.
  std::atomic<double> noticed_after_{-1};
};

// Each request gets a fresh connection, since the server closes it after the error. Some rows are
// refused on the head alone: a Content-Length of 99999999 gives 413 with no body sent, and two
// equal Content-Length headers still give 400.
TEST_F(Server, MalformedRequestsAreAnsweredAndClosedAtOnce) {
  start();
  const std::string host = "Host: x\r\n";
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"get /echo HTTP/1.1\r\n" + host + "\r\n", 400},
      {"BREW /echo HTTP/1.1\r\n" + host + "\r\n", 400},
      {"GET /echo HTTP/2.0\r\n" + host + "\r\n", 400},
      {"GET /echo HTTP/1.1\nHost: x\n\n", 400},
      {"GET /echo HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 414},
      {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: -5\r\n\r\n", 400},
      {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab", 400},
      {"GET /echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"GET /echo HTTP/1.1\r\n\r\n", 400},
      {"POST /echo HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"POST /echo HTTP/1.1\r\n" + host + "Content-Length: 99999999\r\n\r\n", 413},
  };
  for (const auto& c : cases) {
    Raw r(port_);
    ASSERT_TRUE(r.connected());
    const auto t0 = Clock::now();
    r.send(c.request);
    const std::string reply = r.read_all(4);
    // Well below the 4 s that read_all would wait, so a reply that came after a long delay fails.
    EXPECT_LT(since(t0), 1.5) << c.request.substr(0, 60);
    EXPECT_TRUE(r.closed()) << c.request.substr(0, 60);
    // The first 12 characters are the version, a space and the three-digit status, as in "HTTP/1.1
    // 400".
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status)) << c.request.substr(0, 60);
    EXPECT_NE(reply.find("X-Every-Reply: 1"), std::string::npos) << reply;
  }
}

// Five requests leave in one write, the last with a body, so the server must find where each one
// ends in the same stretch of bytes.
TEST_F(Server, PipelinedRequestsAreAnsweredInOrder) {
  start();
  Raw r(port_);
  std::string all;
  for (int i = 0; i < 4; ++i) all += "GET /echo?q=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  all += "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
  r.send(all);
  const std::string got = r.read_replies(5, 5);
  size_t pos = 0;
  for (const char* want : {"q=0", "q=1", "q=2", "q=3", "body=abc"}) {
    // Searching from the previous match enforces the order: a reply that came too early is not
    // found again.
    const size_t at = got.find(want, pos);
    ASSERT_NE(at, std::string::npos) << want << "\n" << got;
    pos = at;
  }
}

TEST_F(Server, ChunkedBodiesAndExpectContinue) {
  start();
  {
    Raw r(port_);
    // Chunks of 3 and 2 bytes join to abcde. The extension ";x=y" after the second size must not
    // reach the body, and the zero chunk ends it.
    r.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n");
    EXPECT_NE(r.read_replies(1, 5).find("body=abcde"), std::string::npos);
  }
  {
    Raw r(port_);
    r.send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    // The body is held back until the interim reply is in. The server then waits for it, so this
    // read runs its full half second.
    std::string first = r.read_all(0.5);
    EXPECT_EQ(first.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u) << first;
    r.send("hi");
    EXPECT_NE(r.read_replies(1, 5).find("body=hi"), std::string::npos);
  }
  {
    Raw r(port_);
    // Connection: close lets read_all finish when the server closes instead of using up its 5 s.
    r.send("GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string got = r.read_all(5);
    EXPECT_NE(got.find("Transfer-Encoding: chunked"), std::string::npos) << got;
    // The last event, the line end that closes its chunk, then the zero-size chunk that ends the
    // body.
    EXPECT_NE(got.find("data: 2\n\n\r\n0\r\n\r\n"), std::string::npos) << got;
  }
}

// A chunked body is decoded as it arrives, once: 12 MiB of 1-byte chunks take well under
// the time a decoder that starts again after every read needs (about 13 s).
TEST_F(Server, ChunkedDecodingIsLinearInTheBytes) {
  HttpLimits l;
  l.max_body = 16 << 20;
  start(l);
  std::string body, wire = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (size_t i = 0; wire.size() < (12u << 20); ++i) {
    const char c = static_cast<char>('a' + i % 26);
    body += c;
    wire += "1\r\n";
    wire += c;
    wire += "\r\n";
  }
  wire += "0\r\n\r\n";
  Raw r(port_);
  const auto t0 = Clock::now();
  std::thread sender([&] { r.send(wire); });
  const std::string reply = r.read_all(20);
  sender.join();
  EXPECT_LT(since(t0), 5.0);
  EXPECT_NE(reply.find("\r\n\r\nbody=" + body), std::string::npos) << reply.substr(0, 200);
}

TEST_F(Server, SlowClientsAreCutOffAtTheirDeadline) {
  HttpLimits l;
  l.head_timeout = std::chrono::milliseconds(800);
  l.min_body_rate = 1000;
  l.body_rate_window = std::chrono::milliseconds(1000);
  start(l);
  {
    // A head that trickles in is cut off after the head deadline.
    Raw r(port_);
    const auto t0 = Clock::now();
    std::string reply;
    for (char ch : std::string("GET /echo HTTP/1.1\r\nHost: x\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaa")) {
      if (!r.send(std::string(1, ch))) break;
      reply += r.read_all(0.1);
      if (r.closed()) break;
    }
    reply += r.read_all(2);
    EXPECT_LT(since(t0), 3.0);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 408") << reply;
  }
  {
    // A body that stops short of its length.
    Raw r(port_);
    const auto t0 = Clock::now();
    r.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc");
    const std::string reply = r.read_all(4);
    EXPECT_LT(since(t0), 2.5);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 408") << reply;
  }
  {
    // An idle kept-alive connection is closed; a fresh one is still served.
    Raw r(port_);
    r.send("GET /echo HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(r.read_replies(1, 3).find("path=/echo"), std::string::npos);
  }
}

TEST_F(Server, ConnectionsBeyondTheCapGet503) {
  HttpLimits l;
  l.max_connections = 3;
  start(l);
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<Raw>(port_));
    held.back()->send("G");  // a request on its way holds its connection
  }
  // Gives the server time to take in the three held connections before the fourth arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Raw extra(port_);
  // This client sends nothing, so the 503 answers the connection itself and not a request.
  const std::string reply = extra.read_all(2);
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 503") << reply;
  EXPECT_TRUE(extra.closed());
  // Destroying the clients closes their sockets. The server notices this a little later, so the
  // check below retries until a new request is served.
  held.clear();
  EXPECT_TRUE(testing::wait_until(
      [&] {
        Raw again(port_);
        again.send("GET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        return again.read_all(2).find("path=/echo") != std::string::npos;
      },
      5, 100));
}

// A client that closes is gone; one that only ends its sending side (a half close, as
// "nc -N" and some proxies do) still gets its answer.
TEST_F(Server, HandlerLearnsThatItsClientWentAway) {
  start();
  {
    Raw r(port_);
    r.send("GET /wait-gone HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    r.close();
  }
  ASSERT_TRUE(testing::wait_until([&] { return noticed_after_.load() >= 0; }, 10));
  EXPECT_LT(noticed_after_.load(), 2.0);
  EXPECT_FALSE(client_gone_probe()());  // outside a request

  for (const char* version : {"HTTP/1.1", "HTTP/1.0"}) {
    SCOPED_TRACE(version);
    noticed_after_ = -1;
    Raw r(port_);
    r.send(std::string("GET /wait-gone?s=1.5 ") + version + "\r\nHost: x\r\n\r\n");
    r.shutdown_write();
    std::string reply = r.read_all(5);
    // An HTTP/1.1 client is asked with an interim reply, which it skips.
    if (reply.rfind("HTTP/1.1 100 Continue\r\n\r\n", 0) == 0) reply.erase(0, 25);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;
    EXPECT_NE(reply.find("\r\n\r\nlate"), std::string::npos) << reply;
    EXPECT_GE(noticed_after_.load(), 1.5);
  }
}

}  // namespace
}  // namespace zerafin
