// HTTP helpers over cpp-httplib.
#include "common/http.h"

#include <signal.h>
#include <cstdlib>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zerafin {

// How long a queue's shutdown waits for its connection threads to finish.
constexpr std::chrono::seconds kShutdownDrain{6};

// Running connection threads of one queue; the threads hold it, so it outlives the queue.
struct ThreadPerConnectionQueue::Counter {
  std::mutex mu;
  std::condition_variable cv;
  long running = 0;
};

ThreadPerConnectionQueue::ThreadPerConnectionQueue() : counter_(std::make_shared<Counter>()) {}
ThreadPerConnectionQueue::~ThreadPerConnectionQueue() = default;

void ThreadPerConnectionQueue::enqueue(std::function<void()> fn) {
  std::shared_ptr<Counter> c = counter_;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    ++c->running;
  }
  auto task = std::make_shared<std::function<void()>>(std::move(fn));
  auto run = [c, task] {
    try {
      (*task)();
    } catch (...) {
    }
    std::lock_guard<std::mutex> lock(c->mu);
    --c->running;
    c->cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (...) {
    run();  // no thread to be had: serve this connection on the accepting thread
  }
}

void ThreadPerConnectionQueue::shutdown() {
  // The connections refer to the server: give them a bounded time to finish (a stopped
  // server ends keep-alive loops after the current request), but never hang for ever.
  std::shared_ptr<Counter> c = counter_;
  std::unique_lock<std::mutex> lock(c->mu);
  c->cv.wait_for(lock, kShutdownDrain, [&] { return c->running == 0; });
}

void use_thread_per_connection(httplib::Server& server) {
  server.new_task_queue = [] { return new ThreadPerConnectionQueue(); };
  // The library's default sets SO_REUSEPORT, which lets a second server bind a port that is
  // already served and still refuses a port held only by closed connections. Bind the usual
  // way instead: SO_REUSEADDR only, so a busy port fails to bind and a recently used one does not.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
}

bool widen_listen_backlog(int port, int backlog) {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return false;
  bool done = false;
  while (auto* e = ::readdir(d)) {
    const int fd = std::atoi(e->d_name);
    if (fd <= 2) continue;
    int listening = 0;
    socklen_t len = sizeof(listening);
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
    sockaddr_storage addr{};
    socklen_t alen = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) continue;
    int bound = -1;
    if (addr.ss_family == AF_INET) bound = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) bound = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    if (bound == port && ::listen(fd, backlog) == 0) done = true;
  }
  ::closedir(d);
  return done;
}

void ignore_sigpipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

std::string url_origin_for_log(const std::string& url) {
  std::string scheme;
  std::string rest = url;
  size_t p = url.find("://");
  if (p != std::string::npos) {
    scheme = url.substr(0, p);
    rest = url.substr(p + 3);
  }
  size_t end = rest.find_first_of("/?#");
  std::string authority = end == std::string::npos ? rest : rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  return scheme.empty() ? authority : scheme + "://" + authority;
}

namespace {
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
}  // namespace

bool parses_as_url(const std::string& url) {
  const size_t p = url.find("://");
  if (p == std::string::npos || p == 0 || !is_ascii_alnum(url[0])) return false;
  for (size_t i = 0; i < p; ++i)
    if (!is_ascii_alnum(url[i]) && url[i] != '+' && url[i] != '-' && url[i] != '.') return false;
  std::string authority = url.substr(p + 3, url.find_first_of("/?#", p + 3) - (p + 3));
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return false;
    for (size_t i = 1; i < close; ++i)
      if (!is_ascii_alnum(authority[i]) && authority[i] != ':' && authority[i] != '.') return false;
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
    if (!after.empty()) port = after.substr(1);
  } else {
    const size_t colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    if (host.empty()) return false;
    for (char c : host)
      if (!is_ascii_alnum(c) && c != '-' && c != '_' && c != '.') return false;
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  return port.find_first_not_of("0123456789") == std::string::npos && port.size() <= 5;
}

bool is_http_url(const std::string& url) {
  const size_t p = url.find("://");
  const std::string scheme = ascii_lower(url.substr(0, p));
  if ((scheme != "http" && scheme != "https") || !parses_as_url(url)) return false;
  // A port, when given, is one a connection can use.
  std::string authority = url.substr(p + 3, url.find_first_of("/?#", p + 3) - (p + 3));
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  const size_t close = authority.rfind(']');
  const size_t colon = authority.find(':', close == std::string::npos ? 0 : close);
  if (colon == std::string::npos || colon + 1 == authority.size()) return true;
  const int port = std::stoi(authority.substr(colon + 1));
  return port > 0 && port <= 65535;
}

std::string ascii_lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

namespace {

std::string trim_ascii(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

bool is_json_content_type(const std::string& header) {
  std::string t = ascii_lower(trim_ascii(header.substr(0, header.find(';'))));
  if (t == "application/json") return true;
  return t.rfind("application/", 0) == 0 && t.size() > 17 && t.compare(t.size() - 5, 5, "+json") == 0;
}

std::optional<json> request_json(const httplib::Request& req) {
  if (!is_json_content_type(req.get_header_value("Content-Type"))) return std::nullopt;
  // Like Python's json.loads on bytes, a UTF-8 byte-order mark before the body is accepted.
  std::string_view body = req.body;
  if (body.substr(0, 3) == "\xef\xbb\xbf") body.remove_prefix(3);
  return parse_json(body);
}

json request_object_or_empty(const httplib::Request& req) {
  auto v = request_json(req);
  if (!v || !truthy(*v)) return json::object();
  return *v;
}

namespace {
const json* lookup(const json& body, const char* key) {
  if (!body.is_object()) {
    if (truthy(body)) throw RequestError("request body is not an object");
    return nullptr;
  }
  auto it = body.find(key);
  if (it == body.end()) return nullptr;
  return &*it;
}
}  // namespace

u32 read_text(const json& body, const char* key) {
  const json* v = lookup(body, key);
  if (!v || !truthy(*v)) return u32();
  if (!v->is_string()) throw RequestError(std::string("field is not a text: ") + key);
  return strip(json_u32(*v));
}

bool read_flag(const json& body, const char* key, bool def) {
  const json* v = lookup(body, key);
  if (!v) return def;
  return truthy(*v);
}

void reply_json(httplib::Response& res, const json& v) {
  res.status = 200;
  res.set_content(dump_reply(v), "application/json");
}

void reply_error(httplib::Response& res, u32v msg) {
  json v = json::object();
  v["error"] = to_utf8(msg);
  v["success"] = false;
  reply_json(res, v);
}

}  // namespace zerafin
