// Probe runs: fork and exec with captured output, a time-out that kills the child's whole
// process group, and an exec-error pipe that tells "not found" from other failures.
// The fork and exec themselves are spawn_child's (platform/child.h).

#include "platform/process.h"

#include "platform/child.h"

#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zerafin::platform {

namespace {

using Clock = std::chrono::steady_clock;

bool make_pipe(Fd& r, Fd& w) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  r.reset(p[0]);
  w.reset(p[1]);
  return lift(r) && lift(w);
}

std::string errno_text(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

bool is_executable_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Exit status as the caller sees it: the exit code, or 128 + signal for a killed child.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::vector<std::string> command_line_of(pid_t pid) {
  std::vector<std::string> out;
  auto text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return out;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\0', pos);
    if (end == std::string::npos) end = text->size();
    out.push_back(text->substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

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
  Fd out_r, out_w, err_r, err_w;
  if (null_fd.fd < 0 || !lift(null_fd) || !make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)) {
    r.status = ProbeResult::Status::Failed;
    r.error = errno_text("cannot set up pipes", errno);
    return r;
  }

  ChildSetup setup;
  setup.path = path.c_str();
  setup.argv = cargv.data();
  setup.in_fd = null_fd.fd;
  setup.out_fd = out_w.fd;
  setup.err_fd = err_w.fd;
  const auto t0 = Clock::now();
  Spawned sp = spawn_child(setup);
  null_fd.reset();
  out_w.reset();
  err_w.reset();
  switch (sp.stage) {
    case Spawned::Stage::Ok: break;
    case Spawned::Stage::Setup:
      r.status = ProbeResult::Status::Failed;
      r.error = errno_text("cannot set up pipes", sp.err);
      return r;
    case Spawned::Stage::Fork:
      r.status = ProbeResult::Status::Failed;
      r.error = errno_text("fork failed", sp.err);
      return r;
    case Spawned::Stage::Child:
      r.status = sp.err == ENOENT || sp.err == ENOTDIR ? ProbeResult::Status::NotFound : ProbeResult::Status::Failed;
      r.error = errno_text(argv[0].c_str(), sp.err);
      return r;
  }
  const pid_t pid = sp.pid;

  // A NaN or infinite limit waits as long as it takes; zero or less times out at once.
  const bool limited = timeout_s == timeout_s && timeout_s < 1e9;
  const auto deadline = t0 + std::chrono::duration_cast<Clock::duration>(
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
