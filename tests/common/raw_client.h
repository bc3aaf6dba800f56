// A raw client connection for tests that speak HTTP byte by byte: hostile and malformed
// requests, slow senders, half-closed clients, pipelining.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace zerafin::testing {

class RawClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Ends the sending side only (a half close): the server still can answer.
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
  bool connected() const { return connected_; }
  // Sends all of s; false once the server has stopped taking bytes (closed or reset).
  bool send(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Whether the server has sent something (or closed) within timeout_s; nothing is read.
  bool readable(double timeout_s) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout_s * 1000)) > 0;
  }
  // Bytes the server has sent so far, waiting at most timeout_s for the first of them.
  std::string read_some(double timeout_s) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout_s * 1000)) <= 0) return "";
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) {
      closed_ = true;
      return "";
    }
    return std::string(buf, static_cast<size_t>(n));
  }
  // Everything until the server closes or timeout_s passes; closed() tells which.
  std::string read_all(double timeout_s) {
    std::string out;
    const auto end = Clock::now() + std::chrono::duration<double>(timeout_s);
    closed_ = false;
    while (Clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Reads until `count` complete replies with Content-Length bodies have arrived.
  std::string read_replies(size_t count, double timeout_s) {
    std::string out;
    const auto end = Clock::now() + std::chrono::duration<double>(timeout_s);
    while (Clock::now() < end && count_replies(out) < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool closed() const { return closed_; }

  // Complete replies with Content-Length bodies at the start of s (interim 1xx replies are
  // not counted).
  static size_t count_replies(const std::string& s) {
    size_t n = 0, pos = 0;
    for (;;) {
      const size_t h = s.find("\r\n\r\n", pos);
      if (h == std::string::npos) return n;
      if (s.compare(pos, 10, "HTTP/1.1 1") == 0) {
        pos = h + 4;
        continue;
      }
      const size_t cl = s.find("Content-Length: ", pos);
      if (cl == std::string::npos || cl > h) return n;
      const size_t len = std::stoul(s.substr(cl + 16));
      if (s.size() < h + 4 + len) return n;
      ++n;
      pos = h + 4 + len;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace zerafin::testing
