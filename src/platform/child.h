// Fork and exec of a child with a clean start: its own session, default signal dispositions,
// nothing blocked, the three standard streams from given descriptors and no other inherited
// descriptor. Used by the probe runs and the detached launches.
#pragma once

#include <sys/types.h>

#include "platform/fd.h"

namespace zerafin::platform {

// Moves a descriptor to 3 or above (close-on-exec), so that the child's dup2 onto 0, 1 and
// 2 can never clobber one of its sources when the parent runs with a standard stream closed.
bool lift(Fd& f);

struct ChildSetup {
  const char* path = nullptr;                // run as is, not looked up on PATH
  char* const* argv = nullptr;               // null-terminated
  const char* cwd = nullptr;                 // working directory; nullptr or "" keeps the parent's
  int in_fd = -1, out_fd = -1, err_fd = -1;  // become 0, 1 and 2 (any numbers, 0-2 included)
};

struct Spawned {
  enum class Stage { Ok, Setup, Fork, Child };
  Stage stage = Stage::Ok;
  pid_t pid = -1;  // the running child when stage is Ok
  int err = 0;     // errno of the failing stage; for Child the child's, already reaped
};

// Forks and execs. The child reports a failure before or at exec through a close-on-exec
// pipe; the parent waits for that pipe to close (exec done) or for the errno.
Spawned spawn_child(const ChildSetup& setup);

}  // namespace zerafin::platform
