// The shared test helpers are relied on by every end-to-end test: check what they promise.
#include "support/support.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace zerafin::testing {
namespace {

TEST(TestSupport, TempDirIsRemovedWithItsContents) {
  // Outlives the inner scope, whose end runs the destructor that is being tested.
  std::string kept;
  {
    TempDir dir;
    kept = dir.path();
    ASSERT_FALSE(kept.empty());
    ASSERT_TRUE(make_dirs(dir.file("a/b/c")));
    ASSERT_TRUE(write_all(dir.file("a/b/c/f.txt"), "x"));
    ASSERT_TRUE(make_dirs(dir.file("ro")));
    // A directory without write permission must not stop the removal.
    ASSERT_EQ(::chmod(dir.file("ro").c_str(), 0500), 0);
    ASSERT_EQ(::symlink("/etc", dir.file("link").c_str()), 0);
  }
  EXPECT_FALSE(path_exists(kept));
  EXPECT_TRUE(path_exists("/etc/passwd"));  // the link was removed, not followed
}

TEST(TestSupport, FilesAndCopyWithMode) {
  TempDir dir;
  // The explicit length keeps the zero byte, at which a plain C string would end. With the byte ff
  // it shows that files are handled as raw bytes, not as text.
  std::string bytes("a\0b\xff\n", 5);
  ASSERT_TRUE(write_all(dir.file("src"), bytes, 0600));
  EXPECT_EQ(read_all(dir.file("src")), bytes);
  // The source has mode 0600, so the 0755 found below can come from the argument alone.
  ASSERT_TRUE(copy_file(dir.file("src"), dir.file("dst"), 0755));
  EXPECT_EQ(read_all(dir.file("dst")), bytes);
  struct stat st;
  ASSERT_EQ(::stat(dir.file("dst").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // A missing file reads as empty; callers that must tell the two apart need path_exists.
  EXPECT_EQ(read_all(dir.file("missing")), "");
  EXPECT_FALSE(copy_file(dir.file("missing"), dir.file("x")));
  EXPECT_TRUE(path_exists(build_path("")));
  EXPECT_EQ(fake_llama_path(), build_path("tests/fake_llama"));
}

TEST(TestSupport, ChildGetsArgvEnvAndCwdAndOutputIsCaptured) {
  TempDir dir;
  ::setenv("ZERAFIN_SUPPORT_DROP", "gone", 1);
  ChildProcess child;
  ChildOptions opt;
  opt.env = {{"ZERAFIN_SUPPORT_A", "1 2"}, {"HOME", "/nowhere"}};
  // The variable was set in this process just above and would be inherited; removing it must be
  // done for the child explicitly.
  opt.env_unset = {"ZERAFIN_SUPPORT_DROP"};
  opt.cwd = dir.path();
  // With sh -c, the word after the script becomes $0. The form ${NAME-unset} prints "unset" just
  // for a variable that does not exist, so one that was merely emptied would be noticed.
  ASSERT_TRUE(child.start({"sh", "-c",
                           "echo \"$0|$ZERAFIN_SUPPORT_A|$HOME|${ZERAFIN_SUPPORT_DROP-unset}|$(pwd)\"; "
                           "echo err >&2; cat",
                           "arg0"},
                          opt))
      << child.error();
  ::unsetenv("ZERAFIN_SUPPORT_DROP");
  EXPECT_GT(child.pid(), 0);
  EXPECT_EQ(child.wait(10), 0);  // `cat` ends at once: stdin is /dev/null
  EXPECT_FALSE(child.is_running());
  // Standard error is captured into the same text as standard output, in the order written.
  EXPECT_EQ(child.output(), "arg0|1 2|/nowhere|unset|" + dir.path() + "\nerr\n");
}

TEST(TestSupport, ChildOutputToAGivenFileCanBeReadWhileItRuns) {
  TempDir dir;
  ChildProcess child;
  ChildOptions opt;
  opt.output_file = dir.file("out.log");
  ASSERT_TRUE(child.start({"sh", "-c", "echo first; sleep 30"}, opt));
  EXPECT_TRUE(child.wait_for_output("first\n", 5));
  EXPECT_TRUE(child.is_running());
  EXPECT_EQ(read_all(dir.file("out.log")), "first\n");
  // Death by a signal is reported as 128 + its number, here 128 + 15 = 143.
  EXPECT_EQ(child.stop(), 128 + SIGTERM);
  EXPECT_FALSE(child.is_running());
}

TEST(TestSupport, StopKillsAChildThatIgnoresSigterm) {
  ChildProcess child;
  ASSERT_TRUE(child.start({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"}));
  // The trap is set before "ready" is printed. Without this wait SIGTERM could arrive first and
  // end the shell, and the escalation would not be tested.
  ASSERT_TRUE(child.wait_for_output("ready", 5));
  auto t0 = std::chrono::steady_clock::now();
  // The argument is the time allowed after SIGTERM before SIGKILL follows: 128 + 9 = 137.
  EXPECT_EQ(child.stop(0.3), 128 + SIGKILL);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 2.0);
}

TEST(TestSupport, StartFailureIsReported) {
  ChildProcess a;
  // A program that cannot be executed makes start itself fail, rather than giving a child that
  // exits with an error.
  EXPECT_FALSE(a.start({"zerafin-no-such-program-xyz"}));
  EXPECT_FALSE(a.error().empty());
  ChildProcess b;
  EXPECT_FALSE(b.start({"/nonexistent/program"}));
  EXPECT_NE(b.error().find("No such file"), std::string::npos) << b.error();
  EXPECT_EQ(b.pid(), -1);
  ChildProcess c;
  ChildOptions opt;
  opt.cwd = "/nonexistent/dir";
  // The program exists here; the working directory alone makes the start fail.
  EXPECT_FALSE(c.start({"true"}, opt));
}

TEST(TestSupport, PidFileProcessesAreStoppedByPid) {
  TempDir dir;
  ChildProcess parent;
  // The shell starts a background sleep, records its pid and exits: the sleep is no child
  // of the test.
  ASSERT_TRUE(parent.start({"sh", "-c", "sleep 30 & echo $! > " + dir.file("p.pid")}));
  EXPECT_EQ(parent.wait(5), 0);
  pid_t pid = -1;
  // The condition also stores the pid, for use after the wait. Until the file can be read the
  // value is not positive and polling goes on.
  ASSERT_TRUE(wait_until([&] { return (pid = read_pid_file(dir.file("p.pid"))) > 0; }, 5));
  EXPECT_TRUE(pid_alive(pid));
  // Since the process is no child of the test, waitpid could not be used on it; its end has to be
  // observed by pid.
  EXPECT_TRUE(stop_pid(pid, 2));
  EXPECT_FALSE(pid_alive(pid));
  EXPECT_EQ(read_pid_file(dir.file("missing.pid")), -1);
}

TEST(TestSupport, NetworkHelpersAndHttpCalls) {
  int port = free_port();
  ASSERT_GT(port, 1024);
  EXPECT_TRUE(port_is_free(port));
  EXPECT_FALSE(wait_for_port("127.0.0.1", port, 0.1));
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  HttpReply refused = http_call("GET", base + "/x", "", {}, 1);
  // Status -1 means that no HTTP reply was received; the reason is in error.
  EXPECT_EQ(refused.status, -1);
  EXPECT_FALSE(refused.error.empty());

  httplib::Server server;
  // Sends request headers back as reply headers, so the test can see what the client really sent.
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Seen-Type", req.get_header_value("Content-Type"));
    res.set_header("X-Seen-Auth", req.get_header_value("Authorization"));
    res.status = 201;
    res.set_content(req.body, "text/plain");
  });
  server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });
  server.Get("/chunks", [](const httplib::Request&, httplib::Response& res) {
    // The provider is called repeatedly with the number of bytes sent so far: offsets 0, 1 and 2
    // each write one "x", and offset 3 ends the body, giving "xxx".
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 3) {
        sink.done();
        return true;
      }
      sink.write("x", 1);
      return true;
    });
  });
  // Binding happens here and not in the thread, so a failure to bind is caught before the server
  // thread exists.
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", port));
  std::thread t([&] { server.listen_after_bind(); });
  ASSERT_TRUE(wait_for_port("127.0.0.1", port, 5));
  EXPECT_FALSE(port_is_free(port));

  HttpReply r = http_call("POST", base + "/echo", "{\"a\": 1}", {{"Authorization", "Bearer t"}});
  EXPECT_EQ(r.status, 201) << r.error;
  EXPECT_TRUE(r.error.empty());
  EXPECT_EQ(r.body, "{\"a\": 1}");
  // Header lookup ignores case, and a body sent without a type is labelled as JSON; the next call
  // shows that a given type replaces this default.
  EXPECT_EQ(r.header("x-seen-type"), "application/json");
  EXPECT_EQ(r.header("X-Seen-Auth"), "Bearer t");

  HttpReply typed = http_call("POST", base + "/echo", "plain", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(typed.header("X-Seen-Type"), "text/plain");

  // The handler sleeps 1.5 s against a limit of 0.3 s, so the call gives up well before the
  // answer.
  HttpReply slow = http_call("GET", base + "/slow", "", {}, 0.3);
  EXPECT_EQ(slow.status, -1);
  EXPECT_FALSE(slow.error.empty());

  std::string seen;
  HttpReply streamed = http_stream("GET", base + "/chunks", "", [&](std::string_view c) {
    seen += c;
    return true;
  });
  EXPECT_TRUE(streamed.ok()) << streamed.error;
  EXPECT_EQ(seen, "xxx");
  EXPECT_EQ(streamed.body, "xxx");

  // Returning false from the callback cancels the transfer. The status was already received and
  // stays 200, so ok() has to take the error into account as well.
  HttpReply stopped = http_stream("GET", base + "/chunks", "", [](std::string_view) { return false; });
  EXPECT_EQ(stopped.status, 200);
  EXPECT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error, "Canceled");

  // Stop comes before join: the thread sits in listen_after_bind until the server is stopped, so
  // joining first would wait forever.
  server.stop();
  t.join();
}

}  // namespace
}  // namespace zerafin::testing
