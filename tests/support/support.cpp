/*
 * Gives tests a disposable environment: scratch directories, child programs, ports, HTTP exchanges
 * and restored environment variables. Waiting is built on one polling loop, wait_until, which
 * process exit, child output and port checks share. A server test picks a port, starts a program,
 * waits until the port accepts a connection and then sends requests. Programs started here are
 * tracked by ChildProcess, while processes known just by number go through pid_alive and stop_pid.
 * State that outlives a call sits in the objects, whose destructors undo it, and in a counter file
 * that test processes share for ports.
 */
#include "support/support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstdio>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "platform/process.h"

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
// Defined here for system headers that lack it; ChildProcess::start passes it to the raw
// close_range call.
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace zerafin::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the wall clock during a wait neither shortens nor
// stretches a timeout.
double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---- paths ----

std::string build_path(const std::string& rel) { return std::string(ZERAFIN_BUILD_DIR) + "/" + rel; }
std::string source_path(const std::string& rel) { return std::string(ZERAFIN_SOURCE_DIR) + "/" + rel; }
std::string fixture_path(const std::string& rel) { return std::string(ZERAFIN_FIXTURES) + "/" + rel; }
std::string fake_llama_path() { return build_path("tests/fake_llama"); }

// The log holds one JSON object per line. A last line without its newline, such as one still being
// written, is left out.
std::vector<FakeRequest> fake_llama_requests(const std::string& dir) {
  std::vector<FakeRequest> out;
  std::string log = read_all(dir + "/fake_llama_requests.log");
  size_t start = 0, end;
  while ((end = log.find('\n', start)) != std::string::npos) {
    // Exceptions are turned off here: a malformed line yields a discarded value, which is not an
    // object and is skipped below.
    auto j = nlohmann::json::parse(log.substr(start, end - start), nullptr, false);
    start = end + 1;
    if (!j.is_object()) continue;
    FakeRequest r;
    r.method = j.value("method", "");
    r.path = j.value("path", "");
    r.body = j.value("body", "");
    out.push_back(std::move(r));
  }
  return out;
}

bool stop_fake_llama(const std::string& dir) {
  pid_t pid = read_pid_file(dir + "/fake_llama.pid");
  // No usable pid file means there is nothing to stop and counts as success; stop_pid itself would
  // answer false for such a pid.
  return pid <= 0 || stop_pid(pid, 2);
}

// ---- temporary directories ----

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // byte. On failure path_ stays empty, and the destructor then removes nothing.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (!path_.empty()) remove_tree(path_);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// ---- files ----

bool write_all(const std::string& path, std::string_view content, unsigned mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  // One write may take just part of the data, so the loop goes on from the bytes done so far and
  // repeats a call that a signal interrupted.
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    done += (size_t)n;
  }
  // The mode given to open is cut by the umask and ignored for a file that already exists; fchmod
  // sets it exactly in both cases.
  bool ok = ::fchmod(fd, mode) == 0;
  return ::close(fd) == 0 && ok;
}

std::string read_all(const std::string& path) { return zerafin::read_file(path).value_or(""); }

bool path_exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is missing still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool copy_file(const std::string& src, const std::string& dst, unsigned mode) {
  // The source is read in full before the destination is unlinked, so an unreadable source leaves
  // the old destination in place.
  auto content = zerafin::read_file(src);
  if (!content) return false;
  // Replace rather than rewrite in place: a running copy of a program keeps working.
  ::unlink(dst.c_str());
  return write_all(dst, *content, mode);
}

bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Each round makes one longer prefix: "/a/b" gives "/a", then "/a/b" when no further slash is
    // found. Searching from pos + 1 skips a leading slash.
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (cur.empty()) continue;
    if (::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports when a plain file has the name, so the final check makes
  // sure the path really is a directory.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool remove_tree(const std::string& path) {
  struct stat st;
  // lstat makes a link to a directory look like a link, so it is unlinked below and its target is
  // not entered. A path that is already gone counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    // Make sure a read-only directory left by a test can still be emptied.
    ::chmod(path.c_str(), 0700);
    if (DIR* d = ::opendir(path.c_str())) {
      while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // The result is not needed here: an entry that could not be removed makes the rmdir below
        // fail, and that is what the caller sees.
        remove_tree(path + "/" + name);
      }
      ::closedir(d);
    }
    return ::rmdir(path.c_str()) == 0;
  }
  return ::unlink(path.c_str()) == 0;
}

// ---- waiting ----

bool wait_until(const std::function<bool()>& cond, double timeout_s, int step_ms) {
  // The condition is tested before the clock, so it runs at least once even with a zero timeout,
  // and once more after the last sleep. A wait can overrun by about one step plus the time cond
  // itself takes.
  auto t0 = Clock::now();
  for (;;) {
    if (cond()) return true;
    if (seconds_since(t0) >= timeout_s) return false;
    sleep_ms(step_ms);
  }
}

// ---- child processes ----

namespace {

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: a child killed by SIGTERM (15) gives 143, one killed by
  // SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
  // Stop first, then unlink, so the child is no longer writing when its private output file goes.
  // A file named by the caller is kept.
  stop(2);
  if (own_output_ && !output_path_.empty()) ::unlink(output_path_.c_str());
}

// Forks and executes the program, then waits on a close-on-exec pipe to learn how that went. A
// successful exec closes the child's write end and the parent reads end of file; a failure sends
// errno through it. True therefore means that the program image was really loaded, not merely that
// fork worked.
bool ChildProcess::start(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (pid_ > 0) {
    error_ = "already started";
    return false;
  }
  if (argv.empty()) {
    error_ = "empty argv";
    return false;
  }
  std::string path = argv[0];
  if (path.find('/') == std::string::npos) {
    path = platform::find_on_path(path);
    if (path.empty()) {
      error_ = argv[0] + ": not found on PATH";
      return false;
    }
  }

  // Output file.
  int out_fd;
  if (options.output_file.empty()) {
    char tmpl[] = "/tmp/zerafin-child-XXXXXX";
    out_fd = ::mkostemp(tmpl, O_CLOEXEC | O_APPEND);
    if (out_fd >= 0) {
      output_path_ = tmpl;
      own_output_ = true;
    }
  } else {
    output_path_ = options.output_file;
    // An existing file is not truncated, so output() and wait_for_output also see text that was in
    // it before this start.
    out_fd = ::open(output_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (out_fd < 0) {
    error_ = "cannot open output file " + output_path_ + ": " + std::strerror(errno);
    return false;
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int rep[2] = {-1, -1};
  if (null_fd < 0 || ::pipe2(rep, O_CLOEXEC) != 0) {
    error_ = std::string("cannot set up the child: ") + std::strerror(errno);
    ::close(out_fd);
    if (null_fd >= 0) ::close(null_fd);
    return false;
  }
  // Keep the sources of dup2 above 2.
  auto lift = [](int& fd) {
    // Descriptors 0 to 2 can be handed out here if the test itself runs with one of them closed.
    // If out_fd were 0, the dup2 of null_fd onto 0 would replace it before it was copied to 1 and
    // 2.
    if (fd >= 0 && fd < 3) {
      int n = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      ::close(fd);
      fd = n;
    }
  };
  lift(out_fd);
  lift(null_fd);
  lift(rep[0]);
  lift(rep[1]);

  // Environment.
  std::vector<std::string> env;
  // Inherited variables named in either option list are dropped, and those of options.env are
  // appended afterwards. A name in both lists thus ends up set, and a replaced variable does not
  // appear twice.
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    bool drop = false;
    for (const auto& u : options.env_unset) drop = drop || u == key;
    for (const auto& [k, v] : options.env) drop = drop || k == key;
    if (!drop) env.push_back(kv);
  }
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);
  // These arrays point into env and argv, which must not change until the exec. They are built
  // before the fork because a child of a multi-threaded process should not allocate memory.
  std::vector<char*> cenv, cargv;
  for (auto& s : env) cenv.push_back(s.data());
  cenv.push_back(nullptr);
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  pid_t pid = ::fork();
  if (pid < 0) {
    error_ = std::string("fork failed: ") + std::strerror(errno);
    ::close(out_fd);
    ::close(null_fd);
    ::close(rep[0]);
    ::close(rep[1]);
    return false;
  }
  if (pid == 0) {
    // e keeps the errno of the first step that failed; later steps are skipped and the value goes
    // to the parent. The child leaves with _exit so that it does not run the test's exit handlers
    // or flush its copied stdio buffers.
    int e = 0;
    ::setpgid(0, 0);
    // A test that crashes must not leave its servers behind on the fixed ports.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Ignored signals and the signal mask survive an exec, so both are reset here; otherwise the
    // program could inherit an ignored SIGPIPE or blocked signals from the test.
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The directory changes before the exec, so a relative program path that holds a slash is
    // resolved from the new directory.
    if (cwd && ::chdir(cwd) != 0) e = errno;
    if (e == 0 && (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(out_fd, 2) < 0)) e = errno;
    if (e == 0) {
      // Descriptors from 3 up are marked close-on-exec rather than closed, because the report pipe
      // is still needed if execve fails. Where the system call is not available, the loop marks
      // those below 4096 one by one.
      if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::execve(path.c_str(), cargv.data(), cenv.data());
      e = errno;
    }
    (void)!::write(rep[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(null_fd);
  ::close(rep[1]);
  int child_errno = 0;
  ssize_t got;
  // The parent has closed its own copy of the write end by now; with that copy open, this read
  // would not reach end of file after a successful exec.
  do {
    got = ::read(rep[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(rep[0]);
  // A complete int means that the child failed before or at the exec. It is reaped here so that no
  // zombie stays, and pid_ keeps its unset value.
  if (got == (ssize_t)sizeof child_errno) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    error_ = argv[0] + ": " + std::strerror(child_errno);
    return false;
  }
  pid_ = pid;
  return true;
}

bool ChildProcess::is_running() {
  // Once the exit has been noted, waitpid is not called again: the child is reaped and the kernel
  // may give its number to another process.
  if (pid_ <= 0 || exited_) return false;
  int status;
  pid_t w = ::waitpid(pid_, &status, WNOHANG);
  if (w == pid_) {
    exited_ = true;
    exit_code_ = decode_status(status);
    return false;
  }
  // The child was reaped elsewhere, for example by pid_alive called with the same pid. Its status
  // is lost, so exit_code_ stays -1 although exited_ is true.
  if (w < 0 && errno == ECHILD) {
    exited_ = true;
    return false;
  }
  return true;
}

int ChildProcess::wait(double timeout_s) {
  if (pid_ <= 0) return -1;
  // Polling through is_running reaps the child and stores its code as soon as the exit is seen. A
  // child that had exited earlier gives its stored code at once.
  wait_until([&] { return !is_running(); }, timeout_s, 5);
  return exited_ ? exit_code_ : -1;
}

int ChildProcess::stop(double grace_s) {
  if (pid_ <= 0) return -1;
  if (!is_running()) return exit_code_;
  ::kill(pid_, SIGTERM);
  // exited_ is tested as well because a child reaped elsewhere has exited with code -1, which
  // would otherwise look like a timeout and lead to SIGKILL for a pid no longer ours.
  if (wait(grace_s) >= 0 || exited_) return exit_code_;
  ::kill(pid_, SIGKILL);
  int status;
  // SIGKILL cannot be caught or ignored, so this wait has no timeout.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exited_ = true;
  exit_code_ = decode_status(status);
  return exit_code_;
}

std::string ChildProcess::output() const { return output_path_.empty() ? "" : read_all(output_path_); }

bool ChildProcess::wait_for_output(const std::string& needle, double timeout_s) {
  return wait_until([&] { return output().find(needle) != std::string::npos; }, timeout_s);
}

pid_t read_pid_file(const std::string& path) {
  std::string s = read_all(path);
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  // Parsing stops at the first non-digit, so "123\n" gives 123. Zero and negative numbers are
  // refused because kill would take them as process groups.
  if (end == s.c_str() || v <= 0) return -1;
  return (pid_t)v;
}

bool pid_alive(pid_t pid) {
  if (pid <= 0) return false;
  // One of our own children: only reaping tells that it is gone (it may be exiting).
  int status;
  // The answer has three cases: the pid itself means our child has just been reaped, 0 means our
  // child still runs, and -1 leads to the checks below for processes that are not our children.
  // Reaping here takes the exit status away from a ChildProcess that holds the same pid.
  pid_t w = ::waitpid(pid, &status, WNOHANG);
  if (w == pid) return false;
  if (w == 0) return true;
  // Signal 0 sends nothing and just tests for existence. A refusal for lack of permission still
  // proves that the process exists, so ESRCH alone means gone.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  // Someone else's: a zombie counts as gone once its last thread has exited (its
  // descriptors, listening sockets included, are closed by then). While other threads of a
  // dying process still run, its main thread already shows as a zombie.
  std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  // The line reads "pid (name) state ...", and the name may itself hold spaces or parentheses. The
  // last ')' ends it, and the state letter stands two characters further on.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  if (state != 'Z' && state != 'X') return true;
  std::string status_text = read_all("/proc/" + std::to_string(pid) + "/status");
  size_t t = status_text.find("\nThreads:");
  // The 9 skips the newline and "Threads:", and atoi skips the blank that follows. A count of 2 or
  // more means that other threads are still running.
  return t != std::string::npos && std::atoi(status_text.c_str() + t + 9) > 1;
}

bool stop_pid(pid_t pid, double grace_s) {
  if (pid <= 0) return false;
  if (!pid_alive(pid)) return true;
  ::kill(pid, SIGTERM);
  // The process may belong to another parent, so its end is found by polling pid_alive and not by
  // a blocking waitpid.
  if (wait_until([&] { return !pid_alive(pid); }, grace_s, 10)) return true;
  ::kill(pid, SIGKILL);
  return wait_until([&] { return !pid_alive(pid); }, 2, 10);
}

// ---- ports ----

namespace {

// A port from the kernel's ephemeral range (bind to port 0).
int kernel_free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  int port = -1;
  socklen_t len = sizeof a;
  // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. Closing the
  // socket releases the port, so it is free but not reserved when the caller gets it.
  if (::bind(s, (sockaddr*)&a, sizeof a) == 0 && ::getsockname(s, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

}  // namespace

// Ports are handed out round-robin from 20000-32767, just below the kernel's ephemeral
// range (so no outgoing connection takes them), through a counter file shared by every test
// process on the machine under an exclusive lock: two tests running at once never get the
// same port, as they can with plain bind-to-0 when a port is released and handed out again
// before the first test's server has bound it.
int free_port() {
  constexpr int kLow = 20000, kHigh = 32768;
  int range_low = 0;
  {
    std::ifstream r("/proc/sys/net/ipv4/ip_local_port_range");
    r >> range_low;
  }
  // range_low stays 0 when the setting cannot be read, which also leads to the kernel's choice.
  // With a range that starts at 32768 the counter is used.
  if (range_low < kHigh) return kernel_free_port();
  int fd = ::open("/tmp/zerafin-test-ports", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return kernel_free_port();
  struct stat st;
  // The counter must be a regular file, and O_NOFOLLOW makes open refuse a symbolic link. In
  // either case the port comes from the kernel instead.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kernel_free_port();
  }
  int port = -1;
  // The lock is held from reading the counter until the new value is written, so two processes
  // cannot start from the same number.
  if (::flock(fd, LOCK_EX) == 0) {
    char buf[32] = {0};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    long next = n > 0 ? std::atol(buf) : 0;
    // A new, empty or unreadable counter gives 0, which is out of range, so the start is derived
    // from the pid: pid 30000 gives 20000 + 30000 % 12768 = 24464.
    if (next < kLow || next >= kHigh) next = kLow + (long)(::getpid() % (kHigh - kLow));
    for (int tries = 0; tries < 200 && port < 0; ++tries) {
      int candidate = (int)next;
      // The counter moves on whether or not the candidate is free, and wraps from 32767 to 20000.
      // After 200 busy candidates the loop gives up and the kernel chooses.
      next = next + 1 >= kHigh ? kLow : next + 1;
      if (port_is_free(candidate)) port = candidate;
    }
    std::string text = std::to_string(next) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, text.data(), text.size(), 0);
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return port > 0 ? port : kernel_free_port();
}

bool port_is_free(int port, const std::string& host) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int one = 1;
  // A server's port in TIME_WAIT can be bound again by a new server with SO_REUSEADDR,
  // which is what cpp-httplib sets, so test it the same way.
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  // inet_pton takes numeric IPv4 addresses, so a host name such as "localhost" gives false without
  // trying the port.
  bool ok = ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1 && ::bind(s, (sockaddr*)&a, sizeof a) == 0;
  ::close(s);
  return ok;
}

bool wait_for_port(const std::string& host, int port, double timeout_s) {
  return wait_until(
      [&] {
        // Each attempt uses a new socket, since one whose connect has failed cannot be relied on
        // for another try. The host must be a numeric IPv4 address here too; a name would poll
        // until the timeout.
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        bool ok = ::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1 && ::connect(s, (sockaddr*)&a, sizeof a) == 0;
        ::close(s);
        return ok;
      },
      timeout_s, 20);
}

// ---- HTTP ----

std::string HttpReply::header(const std::string& name) const {
  auto it = headers.find(name);  // httplib::Headers compares names case-insensitively
  return it == headers.end() ? "" : it->second;
}

namespace {

// Splits "http://host:port/path" into the origin and the path ("/" when absent).
bool split_url(const std::string& url, std::string& origin, std::string& path) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  size_t slash = url.find('/', scheme + 3);
  origin = url.substr(0, slash);
  path = slash == std::string::npos ? "/" : url.substr(slash);
  return true;
}

// Shared by http_call and http_stream; a null on_data means that the body is collected by the
// library and copied at the end.
HttpReply send_request(const std::string& method, const std::string& url, const std::string& body,
                       const httplib::Headers& headers, double timeout_s,
                       const std::function<bool(std::string_view)>* on_data) {
  HttpReply reply;
  std::string origin, path;
  if (!split_url(url, origin, path)) {
    reply.error = "bad url: " + url;
    return reply;
  }
  httplib::Client cli(origin);
  if (!cli.is_valid()) {
    reply.error = "bad url: " + url;
    return reply;
  }
  auto secs = (time_t)timeout_s;
  // The client takes whole seconds and microseconds separately: 2.5 becomes 2 and 500000.
  auto usecs = (time_t)((timeout_s - (double)secs) * 1e6);
  cli.set_connection_timeout(secs, usecs);
  cli.set_read_timeout(secs, usecs);
  cli.set_write_timeout(secs, usecs);
  cli.set_keep_alive(false);

  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = headers;
  req.body = body;
  if (!body.empty() && !req.has_header("Content-Type")) req.set_header("Content-Type", "application/json");
  if (on_data) {
    // The chunk is stored before on_data sees it, so the chunk at which the caller stops is part
    // of the reply's body too.
    req.content_receiver = [&](const char* data, size_t len, uint64_t, uint64_t) {
      reply.body.append(data, len);
      return (*on_data)(std::string_view(data, len));
    };
  }
  httplib::Response res;
  httplib::Error err = httplib::Error::Success;
  bool ok = cli.send(req, res, err);
  // The status is looked at apart from ok: an exchange that broke off within the body still has a
  // status and headers worth keeping. With a receiver the body is already in the reply and must
  // not be overwritten by res.body.
  if (res.status > 0) {
    reply.status = res.status;
    reply.headers = res.headers;
    if (!on_data) reply.body = res.body;
  }
  if (!ok) reply.error = httplib::to_string(err);
  return reply;
}

}  // namespace

HttpReply http_call(const std::string& method, const std::string& url, const std::string& body,
                    const httplib::Headers& headers, double timeout_s) {
  return send_request(method, url, body, headers, timeout_s, nullptr);
}

HttpReply http_stream(const std::string& method, const std::string& url, const std::string& body,
                      const std::function<bool(std::string_view chunk)>& on_data, const httplib::Headers& headers,
                      double timeout_s) {
  return send_request(method, url, body, headers, timeout_s, &on_data);
}

ProbeReply run_probe(const std::string& args, const std::string& input) {
  // popen gives a pipe in one direction, used here for the output, so the input goes through a
  // file. The directory lives until the function returns, after pclose has waited for the command.
  TempDir dir("zerafin-probe");
  const std::string in_path = dir.file("in.json");
  ProbeReply reply;
  if (!write_all(in_path, input)) return reply;
  // args reaches the shell as written, so it can hold several words. If the program is missing the
  // shell exits with 127, and that is the code returned.
  const std::string cmd = build_path("zerafin-probe") + " " + args + " < '" + in_path + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return reply;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) reply.out.append(buf, n);
  const int st = ::pclose(p);
  reply.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return reply;
}

std::vector<pid_t> processes_of(const std::string& exe) {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (auto* e = ::readdir(d)) {
    // Entries of /proc that are not processes have names without a leading number; atoi gives 0
    // for them.
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    char buf[4096];
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
    // readlink adds no null byte, so the length is passed on. Once a program's file is unlinked,
    // Linux adds " (deleted)" to this link and the process no longer matches exe.
    if (n > 0 && std::string(buf, size_t(n)) == exe && pid_alive(pid)) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

EnvGuard::~EnvGuard() {
  for (auto& [k, v] : saved_) {
    // An empty optional means that the variable did not exist before, so it is removed rather than
    // set to an empty string.
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
}

void EnvGuard::set(const std::string& k, const std::string& v) {
  // The old value must be saved before the change; afterwards it could not be read back.
  remember(k);
  ::setenv(k.c_str(), v.c_str(), 1);
}

void EnvGuard::unset(const std::string& k) {
  remember(k);
  ::unsetenv(k.c_str());
}

void EnvGuard::remember(const std::string& k) {
  // The first saved value wins: after two calls of set for the same name, the destructor still
  // restores the value from before the first.
  if (saved_.count(k)) return;
  const char* old = ::getenv(k.c_str());
  // The text is copied because the pointer from getenv may become invalid when the variable is
  // changed.
  saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
}

}  // namespace zerafin::testing
