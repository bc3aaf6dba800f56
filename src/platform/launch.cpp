#include "platform/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace zerafin::platform {

namespace {
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

// In the child after fork: only async-signal-safe calls. Every descriptor above 2 is made
// close-on-exec, so the exec drops them all (the error pipe stays usable until then).
void mark_all_cloexec(long max_fd) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  for (long fd = 3; fd < max_fd; ++fd) {
    int flags = fcntl(int(fd), F_GETFD);
    if (flags >= 0) fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

void child_fail(int pipe_w, int err) {
  ssize_t r = write(pipe_w, &err, sizeof err);
  (void)r;
  _exit(127);
}
}  // namespace

int open_append_or_null(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& cwd,
                             int out_fd) {
  LaunchResult res;
  if (argv.empty()) {
    res.error = "empty command line";
    return res;
  }
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  long max_fd = sysconf(_SC_OPEN_MAX);
  if (max_fd <= 0 || max_fd > 65536) max_fd = 65536;

  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    res.error = std::strerror(errno);
    return res;
  }
  pid_t pid = fork();
  if (pid < 0) {
    res.error = std::strerror(errno);
    close(pipefd[0]);
    close(pipefd[1]);
    return res;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    if (setsid() < 0) child_fail(pipefd[1], errno);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) child_fail(pipefd[1], errno);
    int in = open("/dev/null", O_RDONLY);
    if (in < 0) child_fail(pipefd[1], errno);
    int out = out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY);
    if (out < 0) child_fail(pipefd[1], errno);
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) child_fail(pipefd[1], errno);
    mark_all_cloexec(max_fd);
    execv(cargv[0], cargv.data());
    child_fail(pipefd[1], errno);
  }
  close(pipefd[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(pipefd[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(pipefd[0]);
  if (got == ssize_t(sizeof child_errno)) {
    int status;
    waitpid(pid, &status, 0);
    res.error = std::strerror(child_errno);
    return res;
  }
  res.pid = pid;
  return res;
}

bool kill_now(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

bool wait_for_exit(pid_t pid, double timeout_s) {
  if (pid <= 0) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool file_trusted_for_exec(const std::string& path, std::string* why) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (why) *why = std::strerror(errno);
    return false;
  }
  if (st.st_uid != getuid() && st.st_uid != 0) {
    if (why) *why = "owned by uid " + std::to_string(st.st_uid);
    return false;
  }
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = "writable by group or others";
    return false;
  }
  return true;
}

}  // namespace zerafin::platform
