#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/support.h"

namespace zerafin::platform {
namespace {

using Status = ProbeResult::Status;
namespace zt = zerafin::testing;

double elapsed_s(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(ProbeRun, ExitCodesAndCapturedStreams) {
  struct Case {
    std::string script;
    int code;
    std::string out, err;
  } cases[] = {
      {"exit 0", 0, "", ""},
      {"echo hello; echo oops >&2; exit 3", 3, "hello\n", "oops\n"},
      {"printf '\\344\\270\\255\\000x'; exit 255", 255, std::string("\xe4\xb8\xad\0x", 5), ""},
      // Killed by a signal: 128 + the signal number.
      {"kill -9 $$", 128 + SIGKILL, "", ""},
      {"kill -TERM $$", 128 + SIGTERM, "", ""},
  };
  for (const auto& c : cases) {
    ProbeResult r = probe_run_shell(c.script, 10);
    ASSERT_EQ(r.status, Status::Ok) << c.script << ": " << r.error;
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.exit_code, c.code) << c.script;
    EXPECT_EQ(r.out, c.out) << c.script;
    EXPECT_EQ(r.err, c.err) << c.script;
  }
}

TEST(ProbeRun, ArgumentsArePassedAsIsAndPathIsSearched) {
  ProbeResult r = probe_run({"printf", "%s|", "a b", "", "$HOME", "\"q\""}, 10);
  ASSERT_EQ(r.status, Status::Ok) << r.error;
  EXPECT_EQ(r.out, "a b||$HOME|\"q\"|");
}

TEST(ProbeRun, LargeOutputOnBothStreamsIsNotLost) {
  // More than a pipe buffer on each stream at once: both must be drained concurrently.
  ProbeResult r = probe_run_shell(
      "i=0; while [ $i -lt 4000 ]; do echo 0123456789012345678901234567890123456789; "
      "echo abcdefghijabcdefghijabcdefghijabcdefghij >&2; i=$((i+1)); done",
      30);
  ASSERT_EQ(r.status, Status::Ok) << r.error;
  EXPECT_EQ(r.out.size(), 4000u * 41);
  EXPECT_EQ(r.err.size(), 4000u * 41);
}

TEST(ProbeRun, NotFoundAndOtherFailures) {
  ProbeResult a = probe_run({"zerafin-no-such-tool-xyz"}, 5);
  EXPECT_EQ(a.status, Status::NotFound);
  EXPECT_FALSE(a.error.empty());
  EXPECT_FALSE(a.ok());

  ProbeResult b = probe_run({"/nonexistent/dir/tool"}, 5);
  EXPECT_EQ(b.status, Status::NotFound) << b.error;

  ProbeResult c = probe_run({}, 5);
  EXPECT_EQ(c.status, Status::NotFound);

  // A file that exists but cannot be executed is a failure, not "not found".
  zt::TempDir dir;
  std::string plain = dir.file("not_executable");
  ASSERT_TRUE(zt::write_all(plain, "#!/bin/sh\necho hi\n", 0644));
  ProbeResult d = probe_run({plain}, 5);
  EXPECT_EQ(d.status, Status::Failed);
  EXPECT_NE(d.error.find("ermission"), std::string::npos) << d.error;

  // The shell itself reports a missing command with its own exit code.
  ProbeResult e = probe_run_shell("zerafin-no-such-tool-xyz", 5);
  EXPECT_EQ(e.status, Status::Ok);
  EXPECT_EQ(e.exit_code, 127);
}

TEST(ProbeRun, TimeoutKillsTheWholeProcessGroup) {
  auto t0 = std::chrono::steady_clock::now();
  // The background sleep is a grandchild; it holds the output pipes open.
  ProbeResult r = probe_run_shell("sleep 30 & echo $!; sleep 30", 0.5);
  double took = elapsed_s(t0);
  EXPECT_EQ(r.status, Status::Timeout);
  EXPECT_FALSE(r.ok());
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 1.5);
  // Output written before the time-out is kept.
  pid_t grandchild = (pid_t)std::atol(r.out.c_str());
  ASSERT_GT(grandchild, 0) << r.out;
  EXPECT_TRUE(zt::wait_until([&] { return !zt::pid_alive(grandchild); }, 3))
      << "grandchild " << grandchild << " survived";
}

TEST(ProbeRun, ChildThatExitsWhileAGrandchildHoldsThePipesWaitsForTheTimeout) {
  auto t0 = std::chrono::steady_clock::now();
  ProbeResult r = probe_run_shell("sleep 30 & echo $!; exit 0", 0.5);
  EXPECT_EQ(r.status, Status::Timeout);
  EXPECT_LT(elapsed_s(t0), 1.5);
  pid_t grandchild = (pid_t)std::atol(r.out.c_str());
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(zt::wait_until([&] { return !zt::pid_alive(grandchild); }, 3));
}

TEST(ProbeRun, ChildThatClosesItsPipesStillTimesOut) {
  auto t0 = std::chrono::steady_clock::now();
  ProbeResult r = probe_run_shell("exec >&- 2>&-; sleep 30", 0.3);
  EXPECT_EQ(r.status, Status::Timeout);
  EXPECT_LT(elapsed_s(t0), 1.3);
}

TEST(ProbeRun, QuickChildIsNotDelayed) {
  auto t0 = std::chrono::steady_clock::now();
  ProbeResult r = probe_run({"true"}, 30);
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_LT(elapsed_s(t0), 0.5);
}

TEST(ProbeRun, ChildInheritsOnlyItsThreeStreamsAndGetsNoTerminal) {
  // Descriptors that are not close-on-exec in the parent must not leak either.
  int leaked = ::open("/dev/null", O_RDONLY);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_GE(leaked, 0);
  // The shell lists its own descriptors (a simple command: it opens no pipe of its own).
  ProbeResult fds = probe_run_shell("ls /proc/$$/fd; :", 10);
  ProbeResult in = probe_run({"readlink", "/proc/self/fd/0"}, 10);
  ProbeResult cat = probe_run({"cat"}, 10);  // ends at once: end of file on stdin
  ProbeResult stat = probe_run({"cat", "/proc/self/stat"}, 10);
  ::close(leaked);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  ASSERT_EQ(fds.status, Status::Ok) << fds.error;
  std::istringstream names(fds.out);
  std::vector<int> open_fds;
  for (int fd; names >> fd;) open_fds.push_back(fd);
  std::sort(open_fds.begin(), open_fds.end());
  EXPECT_EQ(open_fds, (std::vector<int>{0, 1, 2})) << fds.out;
  EXPECT_EQ(in.out, "/dev/null\n");
  EXPECT_EQ(cat.status, Status::Ok);
  EXPECT_EQ(cat.out, "");

  // /proc/<pid>/stat: pid (name) state ppid pgrp session tty_nr ...
  ASSERT_EQ(stat.status, Status::Ok) << stat.error;
  std::string pid = stat.out.substr(0, stat.out.find(' '));
  std::istringstream fields(stat.out.substr(stat.out.rfind(')') + 2));
  std::string state, ppid, pgrp, session, tty;
  fields >> state >> ppid >> pgrp >> session >> tty;
  EXPECT_EQ(pgrp, pid);     // own process group
  EXPECT_EQ(session, pid);  // own session
  EXPECT_EQ(tty, "0");      // no controlling terminal
}

TEST(ProbeRun, IgnoredOrBlockedSignalsAreNotPassedOn) {
  // The service ignores SIGPIPE; a probed tool must still die of it like a normal program.
  struct sigaction old_sa, sa{};
  sa.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &sa, &old_sa);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // grep reads its own status: no shell in between that could change the masks.
  ProbeResult r = probe_run({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}, 10);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_sa, nullptr);
  ASSERT_EQ(r.status, Status::Ok) << r.error;
  std::istringstream lines(r.out);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << line;
    EXPECT_EQ(mask & (1ULL << (SIGUSR1 - 1)), 0u) << line;
    ++seen;
  }
  EXPECT_EQ(seen, 2) << r.out;
}

TEST(FindOnPath, FindsExecutablesOnly) {
  EXPECT_EQ(find_on_path("sh").empty(), false);
  EXPECT_EQ(find_on_path("sh").front(), '/');
  EXPECT_EQ(find_on_path("zerafin-no-such-tool-xyz"), "");
  EXPECT_EQ(find_on_path(""), "");
  EXPECT_EQ(find_on_path("/bin/sh"), "/bin/sh");
  EXPECT_EQ(find_on_path("/etc/passwd"), "");  // not executable
  EXPECT_EQ(find_on_path("/etc"), "");         // a directory
}

}  // namespace
}  // namespace zerafin::platform
