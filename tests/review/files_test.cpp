// The review files on disk: owner-only modes, and the temporary files that killed saves
// leave beside claude_config.json, the lesson store and the rules cache.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::ReviewDirTest;
using zerafin::testing::path_exists;
using zerafin::testing::read_all;
using zerafin::testing::write_all;

// The temporary file a save of `path` by process `pid` writes.
std::string temporary_of(const std::string& path, long pid, int n) {
  return parent_dir(path) + "/." + std::filesystem::path(path).filename().string() + ".tmp-" + std::to_string(pid) +
         "-" + std::to_string(n);
}

// A save killed midway: a child process starts writing the temporary file of `path` under
// its own process id, and is killed with SIGKILL before it can rename it. Returns the file.
std::string killed_save(const std::string& path) {
  // The child only makes system calls: the test process has other threads.
  const std::string prefix = temporary_of(path, 0, 0);
  const std::string head = prefix.substr(0, prefix.size() - 3);  // without "0-0"
  const char content[] = "{\n  \"claude_key\": \"sk-half-written";
  int ready[2];
  if (::pipe(ready) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    char name[4096];
    size_t n = head.copy(name, sizeof name - 32);
    char digits[24];
    int k = 0;
    for (long pid = ::getpid(); pid > 0; pid /= 10) digits[k++] = static_cast<char>('0' + pid % 10);
    while (k > 0) name[n++] = digits[--k];
    name[n++] = '-';
    name[n++] = '0';
    name[n] = '\0';
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) (void)!::write(fd, content, sizeof content - 1);
    const char one = 1;
    (void)!::write(ready[1], &one, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char one = 0;
  (void)!::read(ready[0], &one, 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return temporary_of(path, child, 0);
}

unsigned mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

void make_old(const std::string& path) {
  struct timeval times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ::utimes(path.c_str(), times);
}

class ReviewFiles : public ReviewDirTest {};

TEST_F(ReviewFiles, StoresAreOwnerOnly) {
  ASSERT_TRUE(_claude_cfg_save(json{{"claude_key", "k"}}));
  ASSERT_TRUE(_save_local(json{{"lessons", json::array()}, {"synced_count", 0}}));
  EXPECT_EQ(mode_of(claude_cfg_path()), 0600u);
  EXPECT_EQ(mode_of(local_db_path()), 0600u);
  // A store written readable by an older version becomes owner-only at its next save.
  ASSERT_TRUE(write_all(local_db_path(), "{\"lessons\": [], \"synced_count\": 0}", 0644));
  ASSERT_TRUE(_save_local(_load_local()));
  EXPECT_EQ(mode_of(local_db_path()), 0600u);
}

TEST_F(ReviewFiles, TemporariesOfKilledSavesGo) {
  const std::vector<std::string> stores = {claude_cfg_path(), local_db_path(), rules_cache_path()};
  const long self = ::getpid();
  std::vector<std::string> stale, kept;
  for (const auto& store : stores) {
    stale.push_back(killed_save(store));
    // An earlier process that had this process's id: nothing of this process is in flight
    // before its first use of the file.
    stale.push_back(temporary_of(store, self, 7));
    // Another process that still runs (the parent of this one): its save may be in flight,
    // unless its file is far older than any save takes.
    kept.push_back(temporary_of(store, ::getppid(), 1));
    stale.push_back(temporary_of(store, ::getppid(), 2));
    // Names of other files are no business of the sweep.
    kept.push_back(parent_dir(store) + "/." + std::filesystem::path(store).filename().string() + ".tmp-x");
    kept.push_back(store + ".bad-20260101T000000Z");
  }
  for (const auto& f : stale) {
    ASSERT_FALSE(f.empty());
    if (!path_exists(f)) {
      ASSERT_TRUE(write_all(f, "x"));
    }
  }
  for (const auto& f : kept) ASSERT_TRUE(write_all(f, "x"));
  for (const auto& store : stores) make_old(temporary_of(store, ::getppid(), 2));

  // The first use of each file sweeps (what the service does at start-up). A fresh cache
  // keeps the review-learning server out of it.
  testhelp::write_rules_cache({"规则"}, 1);
  EXPECT_TRUE(_claude_cfg_load().empty());
  EXPECT_TRUE(_load_local()["lessons"].empty());
  EXPECT_EQ(_fresh_rules().size(), 1u);
  for (const auto& f : stale) EXPECT_FALSE(path_exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(path_exists(f)) << f;

  // Later killed saves are cleared before the next save of the same file.
  const std::string late_cfg = killed_save(claude_cfg_path());
  const std::string late_db = killed_save(local_db_path());
  ASSERT_TRUE(path_exists(late_cfg));
  ASSERT_TRUE(_claude_cfg_save(json{{"claude_key", "k"}}));
  ASSERT_TRUE(_save_local(json{{"lessons", json::array()}, {"synced_count", 0}}));
  EXPECT_FALSE(path_exists(late_cfg));
  EXPECT_FALSE(path_exists(late_db));
  // This process's own temporaries never linger after a save.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find(".tmp-" + std::to_string(self) + "-"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace zerafin::review
