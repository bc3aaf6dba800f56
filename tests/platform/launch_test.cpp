#include "platform/launch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/support.h"

namespace zerafin::platform {
namespace {

namespace zt = zerafin::testing;

// A service started with its standard input closed gets its log as descriptor 0: the
// launched program's output must still reach that log, not /dev/null.
TEST(LaunchDetached, OutputDescriptorZeroStillReachesTheLog) {
  zt::TempDir dir;
  const std::string log = dir.file("out.log");
  pid_t tester = ::fork();
  ASSERT_GE(tester, 0);
  if (tester == 0) {
    ::close(0);
    int fd = open_append_or_null(log);
    if (fd != 0) ::_exit(3);
    LaunchResult r = launch_detached({"/bin/sh", "-c", "echo out; echo err >&2"}, dir.path(), fd);
    if (!r.ok()) ::_exit(4);
    ::_exit(wait_for_exit(r.pid, 10) ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(tester, &status, 0), tester);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(zt::read_all(log), "out\nerr\n");
}

}  // namespace
}  // namespace zerafin::platform
