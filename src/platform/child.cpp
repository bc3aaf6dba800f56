// Between fork and exec the child calls only async-signal-safe functions, since the parent
// may have other threads. Every descriptor made here is close-on-exec, and the child marks
// all its descriptors above 2 close-on-exec before exec, so nothing but its three standard
// streams survives into the program.
#include "platform/child.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace zerafin::platform {

bool lift(Fd& f) {
  if (f.fd >= 3) return true;
  int n = ::fcntl(f.fd, F_DUPFD_CLOEXEC, 3);
  if (n < 0) return false;
  f.reset(n);
  return true;
}

namespace {

// A borrowed descriptor at 3 or above: the descriptor itself, or a lifted copy kept in hold.
int lifted(int fd, Fd& hold) {
  if (fd < 0 || fd >= 3) return fd;
  hold.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  return hold.fd;
}

// Highest descriptor number the fallback loop visits when close_range is not there.
long fd_limit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < (rlim_t)INT_MAX)
    return (long)rl.rlim_cur;
  return 65536;
}

// Child side after fork: never returns. Reports a failure as an errno on report_fd.
[[noreturn]] void child_exec(const ChildSetup& s, int in, int out, int err, int report_fd, long max_fd) {
  int e = 0;
  // Signals: default dispositions for those the parent may ignore, nothing blocked.
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Own session and process group: no controlling terminal, and the parent can kill the
  // whole group by its id, which is the child's pid.
  if (::setsid() < 0) e = errno;
  if (e == 0 && s.cwd && *s.cwd && ::chdir(s.cwd) != 0) e = errno;
  if (e == 0 && (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)) e = errno;
  if (e == 0) {
    // Everything above 2 closes at exec, the report pipe included (it is close-on-exec
    // already, so a successful exec closes it and the parent reads end of file).
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (long fd = 3; fd < max_fd; ++fd) {
        int flags = ::fcntl((int)fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl((int)fd, F_SETFD, flags | FD_CLOEXEC);
      }
    }
    ::execv(s.path, s.argv);
    e = errno;
  }
  ssize_t n;
  do {
    n = ::write(report_fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  ::_exit(127);
}

}  // namespace

Spawned spawn_child(const ChildSetup& setup) {
  Spawned sp;
  Fd in_hold, out_hold, err_hold, rep_r, rep_w;
  const int in = lifted(setup.in_fd, in_hold);
  const int out = lifted(setup.out_fd, out_hold);
  const int err = lifted(setup.err_fd, err_hold);
  int p[2];
  if (in < 0 || out < 0 || err < 0 || ::pipe2(p, O_CLOEXEC) != 0) {
    sp.stage = Spawned::Stage::Setup;
    sp.err = errno;
    return sp;
  }
  rep_r.reset(p[0]);
  rep_w.reset(p[1]);
  if (!lift(rep_r) || !lift(rep_w)) {
    sp.stage = Spawned::Stage::Setup;
    sp.err = errno;
    return sp;
  }
  const long max_fd = fd_limit();

  pid_t pid = ::fork();
  if (pid < 0) {
    sp.stage = Spawned::Stage::Fork;
    sp.err = errno;
    return sp;
  }
  if (pid == 0) child_exec(setup, in, out, err, rep_w.fd, max_fd);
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
    sp.stage = Spawned::Stage::Child;
    sp.err = child_errno;
    return sp;
  }
  sp.pid = pid;
  return sp;
}

}  // namespace zerafin::platform
