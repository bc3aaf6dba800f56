// The service's HTTP/1.1 server: connections, request reading and reply writing.
#include "common/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace zerafin {

namespace {

// ---- the HTTP library's reply, as far as its content provider goes ----
//
// A handler's streamed reply (set_content_provider, set_chunked_content_provider) lives in
// members of the library's Response that its header marks as its own: content_provider_,
// is_chunked_content_provider_, content_length_ and content_provider_success_. A new version of
// the library may rename or change them without a build error anywhere, so every use of them is
// in this adapter, and the build stops on a library outside the series they were read from.

constexpr bool starts_with_text(const char* s, const char* prefix) {
  return *prefix == 0 || (*s == *prefix && starts_with_text(s + 1, prefix + 1));
}
static_assert(starts_with_text(CPPHTTPLIB_VERSION, "0.11."),
              "the HTTP library is not 0.11.x: check the Response members ProvidedReply reads");

class ProvidedReply {
 public:
  explicit ProvidedReply(httplib::Response& res) : res_(res) {}
  // Whether the handler set a content provider instead of a body.
  bool present() const { return static_cast<bool>(res_.content_provider_); }
  // Whether the provider's data is of unknown length (chunked to an HTTP/1.1 client).
  bool chunked() const { return res_.is_chunked_content_provider_; }
  // The length the handler declared; 0 for none.
  size_t length() const { return res_.content_length_; }
  // Asks the provider for data from `offset` (`length` bytes, 0: as much as it has).
  bool provide(size_t offset, size_t length, httplib::DataSink& sink) {
    return res_.content_provider_(offset, length, sink);
  }
  // Tells the provider's releaser, run when the reply is destroyed, whether all went out.
  void finished(bool ok) { res_.content_provider_success_ = ok; }

 private:
  httplib::Response& res_;
};

using Clock = std::chrono::steady_clock;

// Longest wait of one poll, so a stopping server is noticed.
constexpr int kPollSliceMs = 200;
// Bytes taken from the socket at a time.
constexpr size_t kReadSize = 16384;
// After a request whose body was at least this large is done, the memory its handling
// freed is given back to the system.
constexpr size_t kTrimAfterBody = 64 * 1024;
// Header lines of one request at most (431 beyond).
constexpr size_t kMaxHeaderLines = 100;
// A chunk-size or trailer line longer than this is malformed; chunk extensions and trailers
// together beyond kMaxChunkMeta make the body too large.
constexpr size_t kMaxChunkLine = 1024;
constexpr size_t kMaxChunkMeta = 8192;
// After a refusal, what the client still sends is read and dropped this long, this much.
constexpr std::chrono::milliseconds kLingerTime{2000};
constexpr size_t kLingerBytes = 64 * 1024 * 1024;
// How long stop() waits for the connection threads to finish. (The client-side queue's
// shutdown also waits 6 s: a separate rule.)
constexpr std::chrono::seconds kStopDrain{6};

// A status outside this table goes out as "Unknown"; clients act on the number, so a handler can
// still use other codes. serve also sends the phrase as the text of its refusals.
const char* reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// Folds ASCII letters by hand, so the result does not depend on the locale. Comparing the lengths
// first keeps both indexes in range.
bool ieq(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 turns upper case into lower: 'A' (0x41) becomes 0x61. Neighbouring
  // punctuation stays out, since '@' becomes 0x60, below 'a', and '[' becomes 0x7B, above 'z'.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // strchr also matches the string's own terminator, so a zero byte has to be excluded separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a path or query part; with plus_space "+" is a space.
std::string url_decode(const std::string& s, bool plus_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // "%41" gives 4 * 16 + 1 = 65, 'A'. A percent sign without two hex digits after it, as in "%4"
    // or "%zz", is kept literally. Decoded output is not scanned again, so "%2541" becomes "%41"
    // and stops there.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else if (plus_space && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Splits on "&" and "=" before decoding, so an encoded "%26" stays inside its value.
// "a=1&&b=x+y&c" gives a="1", b="x y" and c=""; the empty pair is skipped, and a repeated name
// keeps all its values because Params is a multimap.
void parse_query(const std::string& q, httplib::Params& params) {
  size_t pos = 0;
  while (pos <= q.size()) {
    size_t end = q.find('&', pos);
    if (end == std::string::npos) end = q.size();
    const std::string pair = q.substr(pos, end - pos);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      params.emplace(url_decode(pair.substr(0, eq), true),
                     eq == std::string::npos ? std::string() : url_decode(pair.substr(eq + 1), true));
    }
    pos = end + 1;
  }
}

// Rounds toward zero and goes negative after the deadline, so callers take anything up to 0 as
// expired.
long remaining_ms(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Whether the peer of fd has reset the connection (or it failed), without reading anything.
// A peer that only ended its sending side (a half close) is still there.
bool peer_reset(int fd, int wait_ms = 0) {
  pollfd p{fd, 0, 0};  // errors and hang-ups are reported whatever is asked for
  if (::poll(&p, 1, wait_ms) < 0) return errno != EINTR;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Whether the peer of fd has ended its sending side (closed, half-closed or reset).
bool peer_ended_sending(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  if (::poll(&p, 1, 0) < 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// What a handler's client-gone probe looks at: the connection while its request runs.
//
// Only a reset or a failed write means the client has gone. A client that ended its sending
// side may have closed, or only half-closed and still wait for its answer; the probe tells
// them apart by sending, once, bytes the client ignores: an interim "100 Continue" before
// the reply's head (HTTP/1.1 only), an event-stream comment while an event stream is
// written. A client that has closed answers them with a reset. Whoever writes to the
// connection holds `mu`, so the probe's bytes never land inside other output.
struct Watch {
  std::mutex mu;
  int fd = -1;
  bool open = true;     // false once the request is over (the fd may be reused after)
  std::string probe;    // what the probe may send now; empty: nothing
  bool probed = false;  // it has been sent
  std::chrono::milliseconds write_timeout{30000};
  std::atomic<bool> gone{false};

  // Whether the client has gone; mu held.
  bool check() {
    if (!open || gone.load()) return true;
    if (peer_reset(fd)) return mark_gone();
    if (probed || probe.empty() || !peer_ended_sending(fd)) return false;
    const ssize_t n = ::send(fd, probe.data(), probe.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;  // later
    if (n < 0) return mark_gone();
    probed = true;
    if (static_cast<size_t>(n) < probe.size() && !finish_probe(static_cast<size_t>(n))) return mark_gone();
    // A closed client's reset comes back at once over loopback.
    return peer_reset(fd, 100) ? mark_gone() : false;
  }
  bool mark_gone() {
    gone.store(true);
    return true;
  }

 private:
  // Sends the rest of a probe that went out in part.
  bool finish_probe(size_t sent) {
    while (sent < probe.size()) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(write_timeout.count())) <= 0 || (p.revents & (POLLERR | POLLHUP)))
        return false;
      const ssize_t n = ::send(fd, probe.data() + sent, probe.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
};
// Set by serve around dispatch and write_reply; on a thread that is serving no request it is null.
thread_local std::shared_ptr<Watch> t_watch;

}  // namespace

std::function<bool()> client_gone_probe() {
  std::shared_ptr<Watch> w = t_watch;
  if (!w) return [] { return false; };
  return [w] {
    // While the connection is being written to, the writer learns first.
    std::unique_lock<std::mutex> g(w->mu, std::try_to_lock);
    if (!g.owns_lock()) return w->gone.load();
    return w->check();
  };
}

// Number of counted connections, guarded by mu. Each connection thread holds a share of it, so one
// that outlives the wait in stop() still has a valid counter to decrement.
struct HttpServer::Counter {
  std::mutex mu;
  std::condition_variable cv;
  size_t open = 0;
};

struct HttpServer::Connection {
  int fd = -1;
  std::string in;  // bytes read and not yet used (the start of a pipelined request, say)
  const HttpLimits* limits = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  std::shared_ptr<Watch> watch;  // the running request's, while its handler may probe

  // Writes data while holding the request's watch, and lets the probe send `probe` from now
  // on (nothing when empty).
  bool write_watched(const char* data, size_t len, const std::string& probe) {
    if (!watch) return write_all(data, len);
    std::lock_guard<std::mutex> g(watch->mu);
    watch->probe = probe;
    if (write_all(data, len)) return true;
    watch->mark_gone();
    return false;
  }

  // Reads what is there, at most `max` bytes, into `into` (the pending bytes by default),
  // waiting until `deadline`: >0 bytes read, 0 the peer closed, -1 the deadline passed (or
  // the server stops), -2 an error.
  long read_some(Clock::time_point deadline) { return read_some(deadline, in, kReadSize); }
  long read_some(Clock::time_point deadline, std::string& into, size_t max) {
    for (;;) {
      if (stopping->load()) return -1;
      const long left = remaining_ms(deadline);
      if (left <= 0) return -1;
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left, kPollSliceMs)));
      if (r < 0) {
        if (errno == EINTR) continue;
        return -2;
      }
      if (r == 0) continue;
      char buf[kReadSize];
      const ssize_t n = ::recv(fd, buf, std::min(max, sizeof buf), 0);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return -2;
      }
      if (n == 0) return 0;
      into.append(buf, static_cast<size_t>(n));
      return n;
    }
  }

  // Sends all of data; false when the client stops taking it for write_timeout or is gone.
  bool write_all(const char* data, size_t len) {
    while (len > 0) {
      // MSG_DONTWAIT leaves all waiting to the poll below, where it can be limited; MSG_NOSIGNAL
      // turns a write to a closed connection into an error instead of a SIGPIPE.
      const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        data += n;
        len -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd, POLLOUT, 0};
        // The timeout starts afresh at each wait, so it limits a stall and not the whole transfer:
        // a slow client that keeps taking some bytes is served to the end.
        const int r = ::poll(&p, 1, static_cast<int>(limits->write_timeout.count()));
        if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
        if (r < 0 && errno == EINTR) continue;
      }
      return false;
    }
    return true;
  }
  bool write_all(const std::string& s) { return write_all(s.data(), s.size()); }
};

HttpServer::HttpServer(HttpLimits limits) : limits_(limits), open_(std::make_shared<Counter>()) {}

HttpServer::~HttpServer() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool HttpServer::known_method(const std::string& m) {
  static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
  return std::any_of(std::begin(kMethods), std::end(kMethods), [&](const char* k) { return m == k; });
}

// Registering the same pair again replaces its handler. paths_ remembers the path whatever the
// method, which lets dispatch tell 405 from 404. Connection threads read these maps and the hooks
// below without a lock, so set them all before listen().
void HttpServer::route(const std::string& method, const std::string& path, Handler handler) {
  routes_[{method, path}] = std::move(handler);
  paths_[path] = true;
}
void HttpServer::set_pre_routing(PreRouting fn) { pre_routing_ = std::move(fn); }
void HttpServer::set_post_routing(Handler fn) { post_routing_ = std::move(fn); }
void HttpServer::set_not_found(Handler fn) { not_found_ = std::move(fn); }
void HttpServer::set_exception_reply(Handler fn) { exception_reply_ = std::move(fn); }

bool HttpServer::bind(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton takes only a dotted IPv4 address, so a host name fails here. The checks run in
  // order, and listen_fd_ is set only once all of them pass.
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  return true;
}

bool HttpServer::listen() {
  if (listen_fd_ < 0) return false;
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Waiting in poll rather than in accept lets the loop see stopping_ within one slice.
    const int r = ::poll(&p, 1, kPollSliceMs);
    if (r <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::shared_ptr<Counter> counter = open_;
    {
      std::lock_guard<std::mutex> g(counter->mu);
      // With a limit of 256, the 257th connection is refused. This runs on the accepting thread
      // with the counter locked, so it must not linger: that would hold up new connections and
      // finishing ones alike.
      if (counter->open >= limits_.max_connections) {
        refuse(fd, 503, "Service Unavailable\n", /*linger=*/false);
        continue;
      }
      // Counted before the thread starts, so stop() cannot miss a connection whose thread has not
      // run yet.
      ++counter->open;
    }
    // Runs once for each counted connection: at the end of its thread, or below when the thread
    // could not be created.
    auto done = [counter] {
      std::lock_guard<std::mutex> g(counter->mu);
      --counter->open;
      counter->cv.notify_all();
    };
    try {
      std::thread([this, fd, done] {
        // An exception that leaves a thread's function ends the whole process, so whatever serve
        // throws stops here.
        try {
          serve(fd);
        } catch (...) {
        }
        done();
      }).detach();
    } catch (...) {
      ::close(fd);
      done();
    }
  }
  return true;
}

void HttpServer::stop() {
  stopping_.store(true);
  // Connection threads notice within a poll slice once their handler returns; a handler
  // still running after that keeps its thread.
  std::unique_lock<std::mutex> lock(open_->mu);
  open_->cv.wait_for(lock, kStopDrain, [&] { return open_->open == 0; });
}

namespace {

// Serialises the head of a reply. Content-Length / Transfer-Encoding / Connection are set
// by the caller on res.headers first.
std::string reply_head(const httplib::Response& res) {
  std::string h = "HTTP/1.1 " + std::to_string(res.status) + " " + reason_phrase(res.status) + "\r\n";
  // Headers is a multimap, so a name set more than once, such as Set-Cookie, gets one line for
  // each value.
  for (const auto& [k, v] : res.headers) h += k + ": " + v + "\r\n";
  h += "\r\n";
  return h;
}

// emplace on a multimap would add a second line, so existing values of the name are removed first.
void set_only(httplib::Response& res, const std::string& k, const std::string& v) {
  res.headers.erase(k);
  res.headers.emplace(k, v);
}

// The parsed head of a request, or the status of its refusal.
struct Head {
  int refuse = 0;
  httplib::Request req;
  bool chunked = false;
  size_t content_length = 0;
  bool expect_continue = false;
  bool close = false;  // the client asked to close after this request
};

Head parse_head(const std::string& head, const HttpLimits& lim) {
  Head h;
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < head.size()) {
    size_t e = head.find("\r\n", pos);
    if (e == std::string::npos) e = head.size();
    lines.push_back(head.substr(pos, e - pos));
    pos = e + 2;
  }
  if (lines.empty()) return h.refuse = 400, h;
  // Request line: METHOD SP target SP version.
  const std::string& rl = lines[0];
  const size_t s1 = rl.find(' ');
  const size_t s2 = s1 == std::string::npos ? s1 : rl.find(' ', s1 + 1);
  if (s1 == std::string::npos || s2 == std::string::npos || rl.find(' ', s2 + 1) != std::string::npos)
    return h.refuse = 400, h;
  httplib::Request& req = h.req;
  req.method = rl.substr(0, s1);
  req.target = rl.substr(s1 + 1, s2 - s1 - 1);
  req.version = rl.substr(s2 + 1);
  if (!HttpServer::known_method(req.method)) return h.refuse = 400, h;
  if (req.version != "HTTP/1.1" && req.version != "HTTP/1.0") return h.refuse = 400, h;
  if (req.target.empty()) return h.refuse = 400, h;
  if (req.target.size() > lim.max_request_line) return h.refuse = 414, h;
  std::string target = req.target;
  // An absolute-form target names the host itself: its authority stands in for the Host
  // header, and is checked as that header would be.
  std::optional<std::string> authority;
  const auto scheme = [&](const char* s) {
    return target.size() >= std::strlen(s) && ieq(target.substr(0, std::strlen(s)), s);
  };
  if (scheme("http://") || scheme("https://")) {
    const size_t at = target.find("//") + 2;
    size_t end = target.find_first_of("/?", at);
    if (end == std::string::npos) end = target.size();
    authority = target.substr(at, end - at);
    if (authority->empty() || authority->find('@') != std::string::npos) return h.refuse = 400, h;
    target = end == target.size() ? "/" : target[end] == '?' ? "/" + target.substr(end) : target.substr(end);
  }
  if (target[0] != '/' && !(target == "*" && req.method == "OPTIONS")) return h.refuse = 400, h;
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f) return h.refuse = 400, h;
  const size_t q = target.find('?');
  req.path = url_decode(target.substr(0, q), false);
  if (q != std::string::npos) parse_query(target.substr(q + 1), req.params);

  if (lines.size() - 1 > kMaxHeaderLines) return h.refuse = 431, h;
  int n_length = 0, n_host = 0, n_te = 0;
  bool keep_alive = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || l[0] == ' ' || l[0] == '\t') return h.refuse = 400, h;  // folded or empty
    const size_t colon = l.find(':');
    if (colon == std::string::npos || colon == 0) return h.refuse = 400, h;
    const std::string name = l.substr(0, colon);
    for (unsigned char c : name)
      if (!is_token_char(c)) return h.refuse = 400, h;
    size_t b = colon + 1, e = l.size();
    while (b < e && (l[b] == ' ' || l[b] == '\t')) ++b;
    while (e > b && (l[e - 1] == ' ' || l[e - 1] == '\t')) --e;
    const std::string value = l.substr(b, e - b);
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return h.refuse = 400, h;
    if (ieq(name, "content-length")) {
      ++n_length;
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return h.refuse = 400, h;
      h.content_length = static_cast<size_t>(std::stoull(value));
    } else if (ieq(name, "host")) {
      ++n_host;
    } else if (ieq(name, "transfer-encoding")) {
      ++n_te;
      if (!ieq(value, "chunked")) return h.refuse = 400, h;
      h.chunked = true;
    } else if (ieq(name, "expect")) {
      if (!ieq(value, "100-continue")) return h.refuse = 417, h;
      h.expect_continue = true;
    } else if (ieq(name, "connection")) {
      // A comma-separated list of options, in any case.
      for (size_t at = 0; at <= value.size();) {
        size_t end = value.find(',', at);
        if (end == std::string::npos) end = value.size();
        size_t tb = at, te = end;
        while (tb < te && (value[tb] == ' ' || value[tb] == '\t')) ++tb;
        while (te > tb && (value[te - 1] == ' ' || value[te - 1] == '\t')) --te;
        const std::string option = value.substr(tb, te - tb);
        if (ieq(option, "close")) h.close = true;
        if (ieq(option, "keep-alive")) keep_alive = true;
        at = end + 1;
      }
    }
    req.headers.emplace(name, value);
  }
  if (n_length > 1 || n_host > 1 || n_te > 1) return h.refuse = 400, h;
  if (authority) {
    req.headers.erase("Host");
    req.headers.emplace("Host", *authority);
  }
  if (n_length && n_te) return h.refuse = 400, h;
  if (req.version == "HTTP/1.1" && n_host == 0) return h.refuse = 400, h;
  if (req.version == "HTTP/1.0") {
    if (h.chunked) return h.refuse = 400, h;
    if (!keep_alive) h.close = true;
  }
  if (h.content_length > lim.max_body) return h.refuse = 413, h;
  return h;
}

// The minimum rate of a request body, over consecutive windows: each window must bring the
// rate's worth of bytes (or the rest of the body, when less is due); the next window starts
// as soon as it has.
class BodyPace {
 public:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);

  // `due`: the bytes of the body still to come, or kUnknown (a chunked body).
  BodyPace(const HttpLimits& l, size_t due)
      : window_(l.body_rate_window),
        per_window_(static_cast<size_t>(static_cast<unsigned long long>(l.min_body_rate) *
                                        static_cast<unsigned long long>(l.body_rate_window.count()) / 1000)) {
    start(due);
  }
  // The end of the current window: a read that waits past it means the body is too slow.
  Clock::time_point deadline() const { return end_; }
  // `n` bytes arrived; `due` as for the constructor, after them.
  void got(size_t n, size_t due) {
    got_ += n;
    if (got_ >= need_) start(due);
  }

 private:
  void start(size_t due) {
    end_ = Clock::now() + window_;
    need_ = std::max<size_t>(1, std::min(per_window_, due));
    got_ = 0;
  }
  std::chrono::milliseconds window_;
  size_t per_window_;
  Clock::time_point end_;
  size_t need_ = 0, got_ = 0;
};

// A chunked request body, decoded as its bytes arrive: the chunk data goes into the body,
// nothing else is kept beyond the line being read. What the client sends is bounded as it
// travels: all of it (sizes, extensions, trailers, line ends) by the body limit, each
// chunk-size and trailer line by kMaxChunkLine, and extensions and trailers together by
// kMaxChunkMeta. Lines are checked like the head's: CR LF ends them, and a bare CR or LF, a
// NUL or another control character in them is malformed.
class ChunkDecoder {
 public:
  enum Status { kMore, kDone, kBad, kTooLarge };

  explicit ChunkDecoder(size_t max_raw) : max_raw_(max_raw) {}

  // Takes what it can of data[0, len): sets `used` to the bytes taken (all of them unless the
  // body ended before) and appends chunk data to body.
  Status feed(const char* data, size_t len, std::string& body, size_t& used) {
    used = 0;
    while (used < len) {
      if (state_ == kDoneState) break;
      const char* p = data + used;
      const size_t avail = len - used;
      size_t take = 0;
      Status st = kMore;
      switch (state_) {
        case kSize:
        case kTrailer: st = line(p, avail, take); break;
        case kData:
          take = std::min(avail, remaining_);
          body.append(p, take);
          remaining_ -= take;
          if (remaining_ == 0) state_ = kDataEnd;
          break;
        case kDataEnd:
          take = 1;
          if (*p != (data_end_seen_ ? '\n' : '\r')) return kBad;
          if (data_end_seen_) state_ = kSize;
          data_end_seen_ = !data_end_seen_;
          break;
        case kDoneState: break;
      }
      used += take;
      raw_ += take;
      if (raw_ > max_raw_) return kTooLarge;
      if (st != kMore) return st;
    }
    return state_ == kDoneState ? kDone : kMore;
  }

 private:
  enum State { kSize, kData, kDataEnd, kTrailer, kDoneState };

  // Reads into line_ up to its line feed; at the end of the line handles it. kMore while the
  // line goes on (or after a line that does not end the body).
  Status line(const char* p, size_t avail, size_t& take) {
    const void* nl = std::memchr(p, '\n', avail);
    take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - p) + 1 : avail;
    if (line_.size() + take > kMaxChunkLine + 2) return kBad;
    line_.append(p, take);
    if (!nl) return kMore;
    if (line_.size() < 2 || line_[line_.size() - 2] != '\r') return kBad;  // a bare line feed
    line_.resize(line_.size() - 2);
    for (unsigned char c : line_)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return kBad;
    const Status st = state_ == kSize ? size_line() : trailer_line();
    line_.clear();
    return st;
  }

  // chunk-size [ws] *( ";" extension ): the size in hexadecimal, then extensions of visible
  // characters, spaces and tabs.
  Status size_line() {
    size_t i = 0, size = 0;
    for (; i < line_.size() && hex_value(line_[i]) >= 0; ++i) {
      if (i >= 15) return kBad;
      size = size * 16 + static_cast<size_t>(hex_value(line_[i]));
    }
    if (i == 0) return kBad;
    size_t j = i;
    while (j < line_.size() && (line_[j] == ' ' || line_[j] == '\t')) ++j;
    if (j < line_.size() && line_[j] != ';') return kBad;
    meta_ += line_.size() - i;
    if (meta_ > kMaxChunkMeta) return kTooLarge;
    if (size == 0) {
      state_ = kTrailer;
    } else {
      remaining_ = size;
      state_ = kData;
    }
    return kMore;
  }

  // A trailer field "name: value", or the empty line that ends the body. Trailers are read
  // and dropped.
  Status trailer_line() {
    if (line_.empty()) {
      state_ = kDoneState;
      return kDone;
    }
    const size_t colon = line_.find(':');
    if (colon == std::string::npos || colon == 0) return kBad;
    for (size_t k = 0; k < colon; ++k)
      if (!is_token_char(static_cast<unsigned char>(line_[k]))) return kBad;
    meta_ += line_.size() + 2;
    if (meta_ > kMaxChunkMeta) return kTooLarge;
    return kMore;
  }

  size_t max_raw_;
  State state_ = kSize;
  std::string line_;
  size_t remaining_ = 0;        // chunk data still to come
  bool data_end_seen_ = false;  // the CR after a chunk's data was read
  size_t raw_ = 0;              // bytes taken so far
  size_t meta_ = 0;             // extension and trailer bytes so far
};

}  // namespace

void HttpServer::refuse(int fd, int status, const std::string& text, bool linger) {
  httplib::Request req;
  httplib::Response res;
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
  if (post_routing_) post_routing_(req, res);
  set_only(res, "Content-Length", std::to_string(res.body.size()));
  set_only(res, "Connection", "close");
  const std::string out = reply_head(res) + res.body;
  // The refusal is best effort: a client that does not read it is not waited for.
  (void)!::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (linger) return linger_close(fd);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

void HttpServer::linger_close(int fd) {
  ::shutdown(fd, SHUT_WR);
  const Clock::time_point end = Clock::now() + kLingerTime;
  size_t drained = 0;
  char buf[65536];
  while (drained < kLingerBytes && remaining_ms(end) > 0) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::min<long>(remaining_ms(end), kPollSliceMs)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    drained += static_cast<size_t>(n);
  }
  ::close(fd);
}

// One connection's requests, one after another: each is awaited, its head read and screened,
// its body read, and it is answered. A step either lets the request go on or says what
// becomes of the connection.
class HttpServer::Session {
 public:
  Session(HttpServer& server, int fd) : srv_(server), lim_(server.limits_) {
    c_.fd = fd;
    c_.limits = &lim_;
    c_.stopping = &server.stopping_;
  }
  ~Session() {
    if (trim_pending_) ::malloc_trim(0);
  }

  void run() {
    for (bool first = true; !srv_.stopping_.load(); first = false) {
      give_back_memory();
      if (!await_request(first)) break;
      Head h;
      Next next = read_head(h);
      if (next == Next::kGoOn) next = screen(h);
      if (next == Next::kGoOn) next = read_body(h);
      if (next == Next::kGoOn) next = answer(h);
      if (next == Next::kNextRequest) continue;
      if (next == Next::kClosed) return;
      break;
    }
    close();
  }

 private:
  enum class Next {
    kGoOn,         // the request goes on to the next step
    kNextRequest,  // it is answered; the connection stays for the next one
    kClose,        // the connection ends quietly (the client left, or it is over)
    kClosed,       // the connection was refused and is closed already
  };

  void close() {
    ::shutdown(c_.fd, SHUT_RDWR);
    ::close(c_.fd);
  }
  Next refuse(int status) {
    srv_.refuse(c_.fd, status, std::string(reason_phrase(status)) + "\n", /*linger=*/true);
    return Next::kClosed;
  }

  // Handling a large body leaves freed memory in the allocator's arenas (one per busy
  // thread); it is given back once the request is done, before the connection waits again.
  void give_back_memory() {
    if (!trim_pending_) return;
    ::malloc_trim(0);
    trim_pending_ = false;
  }

  // Waits for the first byte of the next request (blank lines before it are skipped); false
  // when the client closed or stayed idle too long.
  bool await_request(bool first) {
    const Clock::time_point idle_deadline = Clock::now() + (first ? lim_.head_timeout : lim_.idle_timeout);
    for (;;) {
      size_t skip = 0;
      while (skip + 1 < c_.in.size() && c_.in[skip] == '\r' && c_.in[skip + 1] == '\n') skip += 2;
      c_.in.erase(0, skip);
      if (!c_.in.empty() && !(c_.in.size() == 1 && c_.in[0] == '\r')) return true;
      if (c_.read_some(idle_deadline) <= 0) return false;
    }
  }

  // The head, up to its blank line, parsed into h; a bare line feed or an overlong line is
  // refused at once.
  Next read_head(Head& h) {
    const Clock::time_point head_deadline = Clock::now() + lim_.head_timeout;
    size_t scanned = 0, head_end = std::string::npos;
    for (;;) {
      for (; scanned < c_.in.size(); ++scanned) {
        const char ch = c_.in[scanned];
        if (ch == '\n' && (scanned == 0 || c_.in[scanned - 1] != '\r')) return refuse(400);
        if (ch == '\r' && scanned + 1 < c_.in.size() && c_.in[scanned + 1] != '\n') return refuse(400);
        if (ch == '\n' && scanned >= 3 && c_.in.compare(scanned - 3, 4, "\r\n\r\n") == 0) {
          head_end = scanned + 1;
          break;
        }
      }
      if (head_end != std::string::npos) break;
      const size_t first_eol = c_.in.find("\r\n");
      if ((first_eol == std::string::npos ? c_.in.size() : first_eol) > lim_.max_request_line + 32) return refuse(414);
      if (c_.in.size() > lim_.max_head) return refuse(431);
      const long r = c_.read_some(head_deadline);
      if (r == -1) return refuse(408);
      if (r <= 0) return Next::kClose;
    }
    if (head_end > lim_.max_head) return refuse(431);
    h = parse_head(c_.in.substr(0, head_end - 4), lim_);
    c_.in.erase(0, head_end);
    if (h.refuse) return refuse(h.refuse);

    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&peer), &plen) == 0 && peer.ss_family == AF_INET) {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&peer);
      char ip[INET_ADDRSTRLEN] = {0};
      ::inet_ntop(AF_INET, &in4->sin_addr, ip, sizeof ip);
      h.req.remote_addr = ip;
      h.req.remote_port = ntohs(in4->sin_port);
    }
    return Next::kGoOn;
  }

  // The checks on the head come before the body: a refused client gets its answer at once,
  // no "100 Continue", and its body is never read.
  Next screen(Head& h) {
    if (!srv_.pre_routing_) return Next::kGoOn;
    httplib::Response res;
    bool answered = false;
    try {
      answered = srv_.pre_routing_(h.req, res);
    } catch (...) {
      res = httplib::Response();
      res.status = 500;
      if (srv_.exception_reply_) srv_.exception_reply_(h.req, res);
      answered = true;
    }
    if (!answered) return Next::kGoOn;
    if (res.status == -1) res.status = 200;
    const bool has_body = h.chunked || h.content_length > 0;
    const bool close = h.close || has_body || srv_.stopping_.load();
    const bool ok = write_reply(h.req, res, h.req.method == "HEAD", close);
    if (has_body && ok) {
      linger_close(c_.fd);
      return Next::kClosed;
    }
    return !ok || close ? Next::kClose : Next::kNextRequest;
  }

  // The body, whole, at no less than the minimum rate.
  Next read_body(Head& h) {
    if (h.expect_continue && (h.chunked || h.content_length > 0) && h.req.version == "HTTP/1.1") {
      if (!c_.write_all("HTTP/1.1 100 Continue\r\n\r\n")) return Next::kClose;
    }
    trim_pending_ = trim_pending_ || h.chunked || h.content_length >= kTrimAfterBody;
    if (h.chunked) {
      ChunkDecoder decoder(lim_.max_body);
      BodyPace pace(lim_, BodyPace::kUnknown);
      for (;;) {
        size_t used = 0;
        const ChunkDecoder::Status st = decoder.feed(c_.in.data(), c_.in.size(), h.req.body, used);
        c_.in.erase(0, used);
        if (st == ChunkDecoder::kDone) break;
        if (st == ChunkDecoder::kBad) return refuse(400);
        if (st == ChunkDecoder::kTooLarge) return refuse(413);
        const long r = c_.read_some(pace.deadline());
        if (r == -1) return refuse(408);
        if (r <= 0) return Next::kClose;
        pace.got(static_cast<size_t>(r), BodyPace::kUnknown);
      }
      h.req.headers.erase("Transfer-Encoding");
      h.req.headers.emplace("Content-Length", std::to_string(h.req.body.size()));
      return Next::kGoOn;
    }
    // Read straight into the body, which is held once; what follows it stays unread.
    std::string& body = h.req.body;
    body.reserve(h.content_length);
    const size_t have = std::min(c_.in.size(), h.content_length);
    body.assign(c_.in, 0, have);
    c_.in.erase(0, have);
    BodyPace pace(lim_, h.content_length - body.size());
    while (body.size() < h.content_length) {
      const long r = c_.read_some(pace.deadline(), body, h.content_length - body.size());
      if (r == -1) return refuse(408);
      if (r <= 0) return Next::kClose;
      pace.got(static_cast<size_t>(r), h.content_length - body.size());
    }
    return Next::kGoOn;
  }

  // Runs the handler and writes its reply. The request's watch lets the handler's
  // client-gone probes look at the connection until the reply is written, and answer "gone"
  // after.
  Next answer(Head& h) {
    auto watch = std::make_shared<Watch>();
    watch->fd = c_.fd;
    watch->write_timeout = lim_.write_timeout;
    if (h.req.version == "HTTP/1.1") watch->probe = "HTTP/1.1 100 Continue\r\n\r\n";
    httplib::Response res;
    t_watch = watch;
    c_.watch = watch;
    dispatch(h.req, res);
    const bool close = h.close || srv_.stopping_.load();
    const bool ok = write_reply(h.req, res, h.req.method == "HEAD", close);
    t_watch.reset();
    c_.watch.reset();
    {
      std::lock_guard<std::mutex> g(watch->mu);
      watch->open = false;
    }
    return !ok || close ? Next::kClose : Next::kNextRequest;
  }

  // The route's handler, or the 404, 405 or 500 reply.
  void dispatch(const httplib::Request& req, httplib::Response& res) {
    try {
      const std::string method = req.method == "HEAD" ? "GET" : req.method;
      auto it = srv_.routes_.find({method, req.path});
      if (it != srv_.routes_.end()) {
        it->second(req, res);
      } else {
        res.status = srv_.paths_.count(req.path) ? 405 : 404;
        if (res.status == 404 && srv_.not_found_) srv_.not_found_(req, res);
      }
    } catch (...) {
      res = httplib::Response();
      res.status = 500;
      if (srv_.exception_reply_) srv_.exception_reply_(req, res);
    }
    if (res.status == -1) res.status = 200;
  }

  // Writes res, its head framed for the client (and closing when `close`), then its body or
  // its content provider's data. False when the connection cannot go on.
  bool write_reply(const httplib::Request& req, httplib::Response& res, bool head_only, bool close) {
    if (srv_.post_routing_) srv_.post_routing_(req, res);
    ProvidedReply provided(res);
    const bool http10 = req.version == "HTTP/1.0";
    const bool provider = provided.present();
    bool raw_until_close = false;
    res.headers.erase("Content-Length");
    res.headers.erase("Transfer-Encoding");
    if (provider && provided.chunked() && !http10) {
      set_only(res, "Transfer-Encoding", "chunked");
    } else if (provider && provided.length() > 0) {
      set_only(res, "Content-Length", std::to_string(provided.length()));
    } else if (provider) {
      raw_until_close = true;
      close = true;
    } else {
      set_only(res, "Content-Length", std::to_string(res.body.size()));
    }
    res.headers.erase("Connection");
    if (close)
      set_only(res, "Connection", "close");
    else if (http10)
      set_only(res, "Connection", "keep-alive");

    // An event stream can carry a comment, which the probe for a client that left may send
    // between its events.
    const bool framed = provider && provided.chunked() && !raw_until_close;
    const bool events =
        provider && !head_only && res.get_header_value("Content-Type").rfind("text/event-stream", 0) == 0;
    const std::string probe = !events ? std::string() : framed ? std::string("3\r\n:\n\n\r\n") : std::string(":\n\n");

    std::string out = reply_head(res);
    if (!provider && !head_only) out += res.body;
    if (!c_.write_watched(out.data(), out.size(), probe)) return false;
    if (!provider || head_only) return true;
    const bool ok = write_provided(provided, framed, probe);
    return ok && !raw_until_close;
  }

  // A content provider's data, written as it comes, chunked where the client takes it.
  bool write_provided(ProvidedReply& provided, bool framed, const std::string& probe) {
    bool ok = true, data_available = true;
    size_t offset = 0;
    httplib::DataSink sink;
    sink.write = [&](const char* d, size_t l) {
      if (!ok) return false;
      if (l == 0) return true;
      if (framed) {
        char size_line[32];
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", l);
        std::string chunk = size_line;
        chunk.append(d, l);
        chunk += "\r\n";
        ok = c_.write_watched(chunk.data(), chunk.size(), probe);
      } else {
        ok = c_.write_watched(d, l, probe);
      }
      offset += l;
      return ok;
    };
    sink.done = [&] {
      if (!ok || !data_available) return;
      data_available = false;
      if (framed) ok = c_.write_watched("0\r\n\r\n", 5, "");
    };
    sink.is_writable = [&] { return ok && !peer_reset(c_.fd); };
    const size_t length = provided.length();
    while (ok && data_available && !srv_.stopping_.load()) {
      if (length > 0 && offset >= length) break;
      if (!provided.provide(offset, length > 0 ? length - offset : 0, sink)) {
        ok = false;
        break;
      }
    }
    provided.finished(ok);
    return ok;
  }

  HttpServer& srv_;
  const HttpLimits& lim_;
  Connection c_;
  bool trim_pending_ = false;
};

void HttpServer::serve(int fd) { Session(*this, fd).run(); }

}  // namespace zerafin
