// HTTP helpers over cpp-httplib shared by the service, the clients and the test fakes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>

namespace zerafin {

// A server task queue that runs every connection on its own thread, so long streams never
// block short requests (one thread per request).
class ThreadPerConnectionQueue : public httplib::TaskQueue {
 public:
  ThreadPerConnectionQueue();
  ~ThreadPerConnectionQueue() override;
  void enqueue(std::function<void()> fn) override;
  // Waits a bounded time (6 s, just over the keep-alive wait of an idle connection) for
  // running connections, then returns.
  void shutdown() override;

 private:
  struct Counter;
  std::shared_ptr<Counter> counter_;  // shared with the connection threads
};

// Installs the per-connection queue on a server, and makes it bind exclusively: a port that
// another server already listens on cannot be bound, one held only by closed connections can.
void use_thread_per_connection(httplib::Server& server);

// Raises the accept-queue length of this process's socket listening on `port` (the HTTP
// library listens with a queue of 5, so a burst of simultaneous connections had to wait
// for the client's one-second SYN retry). Call after bind_to_port. False when no such
// socket was found.
bool widen_listen_backlog(int port, int backlog = 128);

// Ignores SIGPIPE for the process (a client disconnect must not kill us). Idempotent.
void ignore_sigpipe();

// "scheme://host[:port]" of a URL for log lines: no user information, path, query or key.
std::string url_origin_for_log(const std::string& url);

// True when `url` reads as scheme://host[:port][path]: a scheme of letters, digits, "+", "-"
// and "."; a host name of letters, digits, "-", "_" and ".", or a bracketed IPv6 address;
// user information before the host is allowed.
bool parses_as_url(const std::string& url);
// True when `url` parses as above with the scheme http or https (any case): a line the
// review can be sent to.
bool is_http_url(const std::string& url);

// True when a Content-Type header value declares JSON: "application/json" or an
// "application/...+json" type, case-insensitive, parameters after ";" ignored.
bool is_json_content_type(const std::string& header);

// `s` with the ASCII capitals A-Z lower-cased, other bytes as they are (schemes, hosts).
std::string ascii_lower(std::string s);

}  // namespace zerafin

#include <stdexcept>

#include "common/json.h"

namespace zerafin {

// ---- request bodies (Flask's get_json(silent=True) with Python truthiness) ----

// Thrown when a request body cannot be read as a route needs it (a true JSON value that is
// not an object, a true non-text value where a text is read). Routes turn it into their
// error reply or an HTTP 500, as each route states.
struct RequestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed body when the request declares a JSON content type ("application/json" or an
// "application/...+json" type) and the body parses; nullopt otherwise.
std::optional<json> request_json(const httplib::Request& req);
// The body as the rewrite routes read it: a missing, unparsable or false value gives {}.
json request_object_or_empty(const httplib::Request& req);
// Reads key from an object body as a trimmed text: absent/false gives "", a text is
// stripped (Unicode white space). Throws RequestError for a true non-text value or when the
// body itself is a true non-object.
u32 read_text(const json& body, const char* key);
// Truth value of key, `def` when absent. Throws RequestError when body is a true non-object.
bool read_flag(const json& body, const char* key, bool def);

// ---- replies ----
// HTTP 200, application/json, body dump_reply(v).
void reply_json(httplib::Response& res, const json& v);
// {"error": msg, "success": false} in the reply encoding.
void reply_error(httplib::Response& res, u32v msg);

}  // namespace zerafin
