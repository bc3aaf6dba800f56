// Helpers shared by the tests: temporary directories, files, child processes, ports and
// HTTP calls. Nothing here throws; failures come back as false, -1, "" or an error text.
//
// Typical end-to-end use:
//
//   zerafin::testing::TempDir dir;                       // removed with everything in it
//   std::string exe = dir.file("ZerafinAPI.exe");
//   zerafin::testing::copy_file(zerafin::testing::fake_llama_path(), exe, 0755);
//   int port = zerafin::testing::free_port();
//   zerafin::testing::ChildProcess fake;
//   ASSERT_TRUE(fake.start({exe, "-m", "m.gguf", "--host", "127.0.0.1",
//                           "--port", std::to_string(port)}, {.cwd = dir.path()}));
//   ASSERT_TRUE(zerafin::testing::wait_for_port("127.0.0.1", port, 10));
//   auto r = zerafin::testing::http_call("GET", "http://127.0.0.1:" +
//                                        std::to_string(port) + "/health");
//   EXPECT_EQ(r.status, 200) << r.error << fake.output();
//   // fake stops (SIGTERM, then SIGKILL) when it goes out of scope
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <httplib.h>

namespace zerafin::testing {

// ---- paths ----
// rel under the build directory, e.g. build_path("zerafin"), build_path("zerafin-probe").
std::string build_path(const std::string& rel);
// rel under the source tree, e.g. source_path("web/webui.html").
std::string source_path(const std::string& rel);
// rel under tests/fixtures.
std::string fixture_path(const std::string& rel);
// The fake inference server program (build/tests/fake_llama).
std::string fake_llama_path();

// ---- the fake inference server (tests/fakes/llama.cpp; its keys are listed there) ----
// One request the fake recorded in "fake_llama_requests.log".
struct FakeRequest {
  std::string method, path, body;  // body: the raw request body
};
// The requests recorded in dir (the fake's directory), in arrival order; [] when none.
std::vector<FakeRequest> fake_llama_requests(const std::string& dir);
// Stops the fake whose pid file is in dir (a server the service launched outlives the
// service, so end-to-end tests stop it this way). True when no such process is left.
bool stop_fake_llama(const std::string& dir);

// ---- temporary directories ----
// A fresh directory /tmp/<prefix>-XXXXXX, removed recursively when the object dies.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "zerafin-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The directory (no trailing slash); "" if it could not be made.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// ---- files ----
// (Named apart from zerafin::read_file and friends so both can be used unqualified.)
// Writes content (bytes) to path, replacing it, with the given mode. Parent must exist.
bool write_all(const std::string& path, std::string_view content, unsigned mode = 0644);
// Whole file as bytes; "" when it is missing or unreadable.
std::string read_all(const std::string& path);
// True when something exists at path (a file, a directory, ...).
bool path_exists(const std::string& path);
// Copies src to dst (replacing dst) and gives dst `mode`, e.g. 0755 for a program.
bool copy_file(const std::string& src, const std::string& dst, unsigned mode = 0755);
// mkdir -p.
bool make_dirs(const std::string& path);
// rm -rf (never follows symbolic links out of the tree).
bool remove_tree(const std::string& path);

// ---- environment ----
// Sets environment variables for the life of the object, restoring the old values after.
class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard();
  void set(const std::string& k, const std::string& v);
  void unset(const std::string& k);

 private:
  void remember(const std::string& k);
  std::map<std::string, std::optional<std::string>> saved_;
};

// ---- waiting ----
// Calls cond every step_ms until it returns true (true) or timeout_s passes (false).
bool wait_until(const std::function<bool()>& cond, double timeout_s, int step_ms = 20);

// ---- child processes ----
struct ChildOptions {
  // Variables added to or replacing those of the test's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // Variables removed from the environment.
  std::vector<std::string> env_unset;
  // Working directory of the child; "" keeps the test's.
  std::string cwd;
  // Standard output and error go, appended, to this file; "" means a private temporary
  // file removed with the object. Either way output() reads it.
  std::string output_file;
};

// A program started by a test. Standard input is /dev/null; stdout and stderr are merged
// into one file; the child is in its own process group and inherits no other descriptor.
// The destructor stops a child that still runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] (looked up on PATH when it holds no "/"). False, with error() set, when
  // the program cannot be started. One start per object.
  bool start(const std::vector<std::string>& argv, const ChildOptions& options = {});
  pid_t pid() const { return pid_; }
  const std::string& error() const { return error_; }
  // True while the child has not exited (reaps it when it has).
  bool is_running();
  // Waits up to timeout_s for the child to exit by itself. Returns its exit code (128 +
  // signal when killed), or -1 when it still runs.
  int wait(double timeout_s);
  // SIGTERM, up to grace_s seconds, then SIGKILL; reaps. Returns the exit code as wait()
  // does (-1 when nothing was started). Only the child's own pid is signalled.
  int stop(double grace_s = 5);
  // Exit code once exited, else -1.
  int exit_code() const { return exit_code_; }
  // Everything the child printed so far (stdout and stderr merged).
  std::string output() const;
  const std::string& output_path() const { return output_path_; }
  // Waits until output() contains needle.
  bool wait_for_output(const std::string& needle, double timeout_s);

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int exit_code_ = -1;
  bool own_output_ = false;
  std::string output_path_;
  std::string error_;
};

// Processes that are not the test's children (e.g. a server the service launched, known by
// its pid file).
// The number in a pid file; -1 when missing or unreadable.
pid_t read_pid_file(const std::string& path);
// True when a process with this pid exists and is not a zombie.
bool pid_alive(pid_t pid);
// SIGTERM, wait up to grace_s for it to go, then SIGKILL and wait up to 2 s more. True when
// the process is gone. Reaps it if it happens to be our child.
bool stop_pid(pid_t pid, double grace_s = 5);

// Process ids of every running process whose executable is `exe` (a full path).
std::vector<pid_t> processes_of(const std::string& exe);

// ---- ports ----
// A TCP port on 127.0.0.1 that is free now and that no other test process on the machine
// was given recently (ports go round-robin through 20000-32767 via a lock-protected counter
// file, /tmp/zerafin-test-ports), so parallel tests do not collide. Never 5000-5002.
int free_port();
// True when port can be bound on host right now.
bool port_is_free(int port, const std::string& host = "127.0.0.1");
// Waits until a TCP connection to host:port succeeds.
bool wait_for_port(const std::string& host, int port, double timeout_s);

// ---- HTTP ----
struct HttpReply {
  int status = -1;           // HTTP status; -1 when no status line came
  std::string error;         // "" when the exchange completed; else what failed (connect,
                             // read, time-out, or "Canceled" when on_data stopped the read)
                             // -- a body cut off after the status line keeps the status
  httplib::Headers headers;  // reply headers (names case-insensitive through header())
  std::string body;          // reply body as bytes (what arrived)
  bool ok() const { return status == 200 && error.empty(); }
  // First value of a reply header, "" when absent.
  std::string header(const std::string& name) const;
};

// One request: url is "http://host:port/path?query". A non-empty body without a
// "Content-Type" header is sent as "application/json". timeout_s limits the connection
// set-up and every single wait for data. No proxy is used.
HttpReply http_call(const std::string& method, const std::string& url, const std::string& body = "",
                    const httplib::Headers& headers = {}, double timeout_s = 30);
// The same, handing the body to on_data chunk by chunk as it arrives (return false to stop
// reading). The chunks are also collected in the reply's body.
HttpReply http_stream(const std::string& method, const std::string& url, const std::string& body,
                      const std::function<bool(std::string_view chunk)>& on_data, const httplib::Headers& headers = {},
                      double timeout_s = 30);

// ---- zerafin-probe ----
struct ProbeReply {
  int code = -1;    // exit code (-1 when it did not exit normally)
  std::string out;  // standard output as printed (the JSON result and "\n")
};
// Runs build/zerafin-probe with `args` (a function name, or "--list") and `input` on its
// standard input; standard error is dropped.
ProbeReply run_probe(const std::string& args, const std::string& input);

}  // namespace zerafin::testing
