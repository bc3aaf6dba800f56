// The service's HTTP/1.1 server. Handlers see the HTTP library's Request and Response, so
// they are written (and unit-tested) as with the library; what this server owns is the
// connection: it reads every request whole under a deadline, a minimum rate and size limits
// before any handler runs, answers a malformed one at once and closes, answers pipelined
// requests in order, caps the open connections, and tells a handler when its client has gone
// away.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <httplib.h>

namespace zerafin {

struct HttpLimits {
  // Open connections, streams included; one more is answered 503 and closed.
  size_t max_connections = 256;
  // The request head (request line and headers) must arrive within this time of its first
  // byte; an idle kept-alive connection is closed after idle_timeout.
  std::chrono::milliseconds head_timeout{10000};
  std::chrono::milliseconds idle_timeout{5000};
  // A write to the client that makes no progress for this long ends the connection.
  std::chrono::milliseconds write_timeout{30000};
  // Request line (414 beyond), whole head (431 beyond), body (413 beyond). A chunked body
  // counts as it travels: chunk-size lines, extensions and trailers included.
  size_t max_request_line = 8192;
  size_t max_head = 16384;
  size_t max_body = 1024 * 1024;
  // A body must arrive at this many bytes per second, measured over consecutive windows of
  // body_rate_window: a window that brings fewer bytes than that (and less than the rest of
  // the body) cuts the request with 408.
  size_t min_body_rate = 64 * 1024;
  std::chrono::milliseconds body_rate_window{3000};
};

class HttpServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Runs on a request's head, before its body is read (req.body is empty) and before any
  // "100 Continue"; true when it answered the request itself. The body of a request answered
  // so is never read: the answer closes the connection.
  using PreRouting = std::function<bool(const httplib::Request&, httplib::Response&)>;

  explicit HttpServer(HttpLimits limits = {});
  ~HttpServer();  // stops and waits (bounded) for the connection threads
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // An exact-path route. HEAD is served by the GET route, without the body.
  void route(const std::string& method, const std::string& path, Handler handler);
  void set_pre_routing(PreRouting fn);
  // Runs on every reply just before its head goes out (the server's own refusals included).
  void set_post_routing(Handler fn);
  // Fills the reply of a request whose path has no route (status 404 is already set).
  void set_not_found(Handler fn);
  // Fills the reply when a handler throws (status 500 is already set, the body cleared).
  void set_exception_reply(Handler fn);

  // Binds host:port (SO_REUSEADDR only: a port another server listens on cannot be bound)
  // with an accept queue of 128. False when it cannot.
  bool bind(const std::string& host, int port);
  // Accepts connections until stop(), each on its own thread. False when not bound.
  bool listen();
  void stop();

  // Methods the server knows; any other request method is answered 400.
  static bool known_method(const std::string& method);

 private:
  struct Connection;
  class Session;  // one connection's requests: head, body, answer
  void serve(int fd);
  // Answers status with a plain text and closes; with linger, reads what the client still
  // sends for a short while first.
  void refuse(int fd, int status, const std::string& text, bool linger);
  // Ends the sending side, reads and drops what the client still sends for a short while (so
  // closing does not reset the connection before the client read its answer), and closes.
  static void linger_close(int fd);

  HttpLimits limits_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
  std::map<std::string, bool> paths_;
  PreRouting pre_routing_;
  Handler post_routing_, not_found_, exception_reply_;
  int listen_fd_ = -1;
  std::atomic<bool> stopping_{false};
  struct Counter;
  std::shared_ptr<Counter> open_;  // open connections; shared with their threads
};

// A probe that answers true once the client of the request the calling thread is serving
// (in HttpServer) has gone away (reset its connection, or a write to it failed), or the
// request is over; a client that only ended its sending side has not gone. It may be called
// from any thread. Outside such a request it always answers false.
std::function<bool()> client_gone_probe();

}  // namespace zerafin
