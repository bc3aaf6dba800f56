// Files of the program directory.
#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/log.h"

namespace zerafin {

namespace {

// Seconds after which a temporary file of another running process counts as abandoned: a
// save takes milliseconds, and the process id may have been reused since.
constexpr long kAbandonedTemporaryAge = 600;

// A path that ends in "/" gives an empty name, and one without any slash comes back whole.
std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Name prefix of the temporary files of a save of `path`: ".<name>.tmp-", followed by the
// writing process's id, "-" and a counter.
std::string temporary_prefix(const std::string& path) {
  std::string prefix(1, '.');
  prefix += base_name(path);
  prefix += ".tmp-";
  return prefix;
}

// The process id in a temporary file's name after its prefix, or -1 when the rest is not
// "<pid>-<counter>".
long temporary_pid(std::string_view rest) {
  size_t dash = rest.find('-');
  // The first dash must have digits before it and something after it. At most ten digits may
  // precede it, which keeps the number within a 64-bit long for std::stol. "1234-7" gives 1234,
  // while "-7" and "1234-" give -1.
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 10) return -1;
  // A second dash fails this test as well, since only the one at `dash` is exempt.
  for (size_t i = 0; i < rest.size(); ++i)
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return -1;
  return std::stol(std::string(rest.substr(0, dash)));
}

bool process_runs(long pid) {
  // kill() reads zero and negative ids as process groups, so they must not reach it.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
  // belongs to another user, so it counts as running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

std::string program_dir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating zero, so the length comes from its return value.
  std::string p(buf, static_cast<size_t>(n));
  return parent_dir(p);
}

std::string path_join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty()) return std::string(name);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // A root directory already ends in the separator: "/" and "a" give "/a", and "x//" and "/a" give
  // "x/a".
  if (out != "/") out += '/';
  size_t b = 0;
  while (b < name.size() && name[b] == '/') ++b;
  out += name.substr(b);
  return out;
}

// Trailing slashes are dropped first, so "/a/b/" gives "/a". A bare name gives "." and "/b" gives
// "/".
std::string parent_dir(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

bool file_exists(const std::string& path) {
  // stat follows symbolic links, so a link to a regular file counts as one.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dir_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long long file_size(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

std::optional<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  // Opening a directory read-only succeeds, so directories are turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data arrived; the same read is tried again.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool write_file_atomic(const std::string& path, std::string_view content, unsigned mode) {
  std::string dir = parent_dir(path);
  remove_stale_temporaries(path);
  // Shared by all saves in the process, so two threads saving the same path get different
  // temporary names.
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = path_join(dir,
                    temporary_prefix(path) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
    // O_EXCL makes the open fail on an existing name instead of writing into it. The loop then
    // takes the next counter value; any other error ends the save.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The umask may have removed bits from the mode given to open, so it is set again exactly.
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  size_t off = 0;
  while (ok && off < content.size()) {
    // A write may take only part of the data; `off` advances by what was accepted and the loop
    // sends the rest.
    ssize_t n = ::write(fd, content.data() + off, content.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on
  // incomplete content.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure here does not change the result, because the new file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

int remove_stale_temporaries(const std::string& path, bool include_own) {
  const std::string dir = parent_dir(path);
  const std::string prefix = temporary_prefix(path);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return 0;
  // Names are gathered first and unlinked after closedir, so the directory is not altered by this
  // loop while it is being read.
  std::vector<std::string> stale;
  const long self = static_cast<long>(::getpid());
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    const long pid = temporary_pid(name.substr(prefix.size()));
    if (pid < 0) continue;
    const std::string full = path_join(dir, name);
    struct stat st;
    // lstat does not follow links, so a symbolic link with a matching name is skipped.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool gone;
    if (pid == self) {
      gone = include_own;
    } else {
      gone = !process_runs(pid) || now - st.st_mtime > kAbandonedTemporaryAge;
    }
    if (gone) stale.push_back(full);
  }
  ::closedir(d);
  int removed = 0;
  for (const auto& f : stale)
    if (::unlink(f.c_str()) == 0) ++removed;
  return removed;
}

std::string keep_aside(const std::string& path, std::string_view tag) {
  struct stat st;
  // With lstat, a dangling symbolic link still counts as something to move aside.
  if (::lstat(path.c_str(), &st) != 0) return "";
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  std::string base = path + ".bad-" + stamp;
  auto kept = [&](const std::string& target) {
    std::string line;
    if (!tag.empty()) {
      line += tag;
      line += ' ';
    }
    line += "unusable file kept aside: " + path + " -> " + target;
    log_line(line);
    return target;
  };
  for (int n = 0; n < 10000; ++n) {
    // The first try has no suffix; taken names lead to "-1", "-2" and so on.
    std::string target = n == 0 ? base : base + "-" + std::to_string(n);
    // link + unlink never replaces an existing file (rename would).
    if (::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return kept(target);
    }
    // EEXIST means only that this target is taken, so the loop goes on to the next number.
    if (errno != EEXIST) {
      // No hard links here (some file systems): fall back to a checked rename.
      if (::lstat(target.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), target.c_str()) == 0) return kept(target);
      return "";
    }
  }
  return "";
}

}  // namespace zerafin
