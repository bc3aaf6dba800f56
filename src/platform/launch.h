// Long-running "hidden" child processes: started detached from the service's terminal and
// descriptors, so they keep running after the service ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zerafin::platform {

struct LaunchResult {
  pid_t pid = -1;
  std::string error;  // why the process could not be created (exec failure included)
  bool ok() const { return pid > 0; }
};

// Opens path for appending (created 0644 when missing), close-on-exec; falls back to
// /dev/null when it cannot be opened. Returns the descriptor (or -1 if even that fails).
int open_append_or_null(const std::string& path);

// Starts argv[0] (a path; not looked up on PATH) with the rest as arguments in directory
// cwd: its own session (no controlling terminal, not in the service's process group),
// standard input from /dev/null, standard output and standard error both to out_fd
// (/dev/null when out_fd < 0), default signal dispositions, and no other inherited
// descriptor - the service's listening socket above all.
LaunchResult launch_detached(const std::vector<std::string>& argv, const std::string& cwd, int out_fd);

// Kills a child at once (SIGKILL); false when the signal could not be sent.
bool kill_now(pid_t pid);
// Waits up to timeout_s seconds for a child to end, reaping it; true when it has ended
// (or is not our child any more).
bool wait_for_exit(pid_t pid, double timeout_s);

// True when the file at path is owned by the running user or root and is writable by
// neither group nor others; otherwise false with the reason in *why.
bool file_trusted_for_exec(const std::string& path, std::string* why);

}  // namespace zerafin::platform
