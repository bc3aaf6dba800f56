#include "platform/launch.h"

#include "platform/child.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace zerafin::platform {

// How often wait_for_exit looks whether the child has exited.
constexpr std::chrono::milliseconds kExitPoll{20};

// Gives -1 when both opens fail; launch_detached takes a negative descriptor as a request for
// /dev/null.
int open_append_or_null(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& cwd, int out_fd) {
  LaunchResult res;
  if (argv.empty()) {
    res.error = "empty command line";
    return res;
  }
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // Standard input from /dev/null; output and errors to out_fd, or /dev/null as well.
  Fd in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd null_out;
  if (out_fd < 0) null_out.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  const int out = out_fd >= 0 ? out_fd : null_out.fd;
  if (in.fd < 0 || out < 0) {
    res.error = std::strerror(errno);
    return res;
  }
  ChildSetup setup;
  setup.path = cargv[0];
  setup.argv = cargv.data();
  setup.cwd = cwd.c_str();
  setup.in_fd = in.fd;
  setup.out_fd = out;
  setup.err_fd = out;
  Spawned sp = spawn_child(setup);
  if (sp.stage != Spawned::Stage::Ok) {
    res.error = std::strerror(sp.err);
    return res;
  }
  res.pid = sp.pid;
  return res;
}

// Zero or a negative pid would make kill signal whole process groups.
bool kill_now(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

bool wait_for_exit(pid_t pid, double timeout_s) {
  if (pid <= 0) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kExitPoll);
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
  // Mode 0755 passes, 0775 does not.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    if (why) *why = "writable by group or others";
    return false;
  }
  return true;
}

}  // namespace zerafin::platform
