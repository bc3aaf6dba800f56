// Child processes on Linux: short probe runs with captured output and a time-out, and
// detached ("hidden") long-running children.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zerafin::platform {

struct ProbeResult {
  enum class Status { Ok, NotFound, Timeout, Failed };
  Status status = Status::Failed;
  int exit_code = -1;  // valid when status == Ok (a child killed by a signal: 128 + signal)
  std::string out;     // standard output, as bytes
  std::string err;     // standard error, as bytes
  std::string error;   // what went wrong, when status != Ok
  bool ok() const { return status == Status::Ok; }
};

// Runs argv[0] (looked up on PATH when it holds no "/") with the rest as arguments. The
// child gets /dev/null as standard input, no terminal (its own session), and inherits no
// descriptor but its three; after timeout_s seconds its whole process group is killed.
ProbeResult probe_run(const std::vector<std::string>& argv, double timeout_s);
// Runs a command line through the system shell (/bin/sh -c) the same way.
ProbeResult probe_run_shell(const std::string& command_line, double timeout_s);

// The argument list a running process was started with (/proc/<pid>/cmdline); empty when it
// cannot be read.
std::vector<std::string> command_line_of(pid_t pid);

// Full path of an executable found on PATH, or "".
std::string find_on_path(const std::string& name);

}  // namespace zerafin::platform
