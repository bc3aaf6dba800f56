// Probe runs: fork and exec with captured output, a time-out that kills the child's whole
// process group, and an exec-error pipe that tells "not found" from other failures.
//
// Between fork and exec the child calls only async-signal-safe functions, since the parent
// may have other threads. Every descriptor the parent creates here is close-on-exec, and the
// child marks all its descriptors above 2 close-on-exec before exec, so nothing but its
// three standard streams survives into the program.

#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace zerafin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Owns a descriptor; closes it once.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset(int f = -1) {
    if (fd >= 0) ::close(fd);
    fd = f;
  }
};

// Moves a descriptor to 3 or above (close-on-exec), so that the child's dup2 onto 0, 1 and
// 2 can never clobber one of its sources when the parent runs with a standard stream closed.
bool lift(Fd& f) {
  if (f.fd >= 3) return true;
  int n = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 3);
  if (n < 0) return false;
  f.reset(n);
  return true;
}

bool make_pipe(Fd& r, Fd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.reset(p[0]);
  w.reset(p[1]);
  return lift(r) && lift(w);
}

std::string errno_text(const char* what, int e) {
  return std::string(what) + ": " + std::strerror(e);
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Child side after fork: never returns. Reports a failure as an errno on err_fd.
[[noreturn]] void child_exec(const char* path, char* const* argv, int null_fd, int out_fd,
                             int err_fd, int report_fd) {
  int e = 0;
  // Own session and process group: no controlling terminal, and the parent can kill the
  // whole group by its id, which is the child's pid.
  if (::setsid() < 0) e = errno;
  // Signals: default dispositions for those the parent may ignore, nothing blocked.
  if (e == 0) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGQUIT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGCHLD, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  if (e == 0 && (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0))
    e = errno;
  if (e == 0) {
    // Everything above 2 closes at exec, the error pipe included (it is close-on-exec
    // already, so a successful exec closes it and the parent reads end of file).
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      struct rlimit rl;
      long max_fd = 65536;
      if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
          rl.rlim_cur < (rlim_t)INT_MAX)
        max_fd = (long)rl.rlim_cur;
      for (long fd = 3; fd < max_fd; ++fd) {
        int flags = ::fcntl((int)fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl((int)fd, F_SETFD, flags | FD_CLOEXEC);
      }
    }
    ::execv(path, argv);
    e = errno;
  }
  ssize_t n;
  do {
    n = ::write(report_fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

// Exit status as the caller sees it: the exit code, or 128 + signal for a killed child.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string find_on_path(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : "";
  const char* env = ::getenv("PATH");
  std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // An empty entry would mean the current directory; it is skipped on purpose, so a
    // probe never runs a program that happens to lie in the working directory.
    if (!dir.empty()) {
      std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
      if (is_executable_file(full)) return full;
    }
    start = end + 1;
  }
  return "";
}

ProbeResult probe_run(const std::vector<std::string>& argv, double timeout_s) {
  ProbeResult r;
  if (argv.empty() || argv[0].empty()) {
    r.status = ProbeResult::Status::NotFound;
    r.error = "empty command";
    return r;
  }
  std::string path = argv[0];
  if (path.find('/') == std::string::npos) {
    path = find_on_path(argv[0]);
    if (path.empty()) {
      r.status = ProbeResult::Status::NotFound;
      r.error = argv[0] + ": not found on PATH";
      return r;
    }
  }

  // Everything the child needs is built before fork.
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  Fd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd out_r, out_w, err_r, err_w, rep_r, rep_w;
  if (null_fd.fd < 0 || !lift(null_fd) || !make_pipe(out_r, out_w) ||
      !make_pipe(err_r, err_w) || !make_pipe(rep_r, rep_w)) {
    r.status = ProbeResult::Status::Failed;
    r.error = errno_text("cannot set up pipes", errno);
    return r;
  }

  const auto t0 = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0) {
    r.status = ProbeResult::Status::Failed;
    r.error = errno_text("fork failed", errno);
    return r;
  }
  if (pid == 0) child_exec(path.c_str(), cargv.data(), null_fd.fd, out_w.fd, err_w.fd, rep_w.fd);

  null_fd.reset();
  out_w.reset();
  err_w.reset();
  rep_w.reset();

  // The report pipe closes at exec (nothing read) or carries the child's errno.
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(rep_r.fd, &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  if (got == (ssize_t)sizeof child_errno) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (child_errno == ENOENT || child_errno == ENOTDIR) {
      r.status = ProbeResult::Status::NotFound;
      r.error = errno_text(argv[0].c_str(), child_errno);
    } else {
      r.status = ProbeResult::Status::Failed;
      r.error = errno_text(argv[0].c_str(), child_errno);
    }
    return r;
  }
  rep_r.reset();

  // A NaN or infinite limit waits as long as it takes; zero or less times out at once.
  const bool limited = timeout_s == timeout_s && timeout_s < 1e9;
  const auto deadline =
      t0 + std::chrono::duration_cast<Clock::duration>(
               std::chrono::duration<double>(limited ? (timeout_s > 0 ? timeout_s : 0) : 0));

  bool reaped = false, timed_out = false, wait_failed = false;
  int status = 0;
  char buf[65536];
  while (out_r.fd >= 0 || err_r.fd >= 0 || !reaped) {
    if (!reaped) {
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        reaped = true;
      } else if (w < 0 && errno != EINTR) {
        wait_failed = true;  // e.g. SIGCHLD ignored by the process: the status is lost
        reaped = true;
      }
      if (reaped && out_r.fd < 0 && err_r.fd < 0) break;
    }
    int wait_ms = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      wait_ms = (int)std::min<long long>(left.count() + 1, INT_MAX);
    }
    // While the child runs, wake up now and then to look for its exit (the pipes may stay
    // open after it, held by a grandchild, or be closed before it exits).
    if (!reaped && (wait_ms < 0 || wait_ms > 10)) wait_ms = 10;
    struct pollfd fds[2];
    int nfds = 0;
    if (out_r.fd >= 0) fds[nfds++] = {out_r.fd, POLLIN, 0};
    if (err_r.fd >= 0) fds[nfds++] = {err_r.fd, POLLIN, 0};
    int pr = ::poll(fds, nfds, wait_ms);
    if (pr < 0) {
      if (errno == EINTR) continue;
      r.status = ProbeResult::Status::Failed;
      r.error = errno_text("poll failed", errno);
      timed_out = true;  // fall into the kill path below so nothing is left running
      break;
    }
    for (int i = 0; i < nfds; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Fd& f = fds[i].fd == out_r.fd ? out_r : err_r;
      std::string& dst = &f == &out_r ? r.out : r.err;
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n > 0)
        dst.append(buf, (size_t)n);
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        f.reset();
    }
  }

  if (timed_out) {
    ::kill(-pid, SIGKILL);
    if (!reaped) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (r.error.empty()) {
      r.status = ProbeResult::Status::Timeout;
      r.error = "timed out after " + std::to_string(timeout_s) + " s";
    }
    return r;
  }
  if (wait_failed) {
    r.status = ProbeResult::Status::Failed;
    r.error = "exit status of the child is not available";
    return r;
  }
  r.status = ProbeResult::Status::Ok;
  r.exit_code = decode_status(status);
  return r;
}

ProbeResult probe_run_shell(const std::string& command_line, double timeout_s) {
  return probe_run({"/bin/sh", "-c", command_line}, timeout_s);
}

}  // namespace zerafin::platform
