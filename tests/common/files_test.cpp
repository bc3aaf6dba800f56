// Atomic writes, keeping unusable files aside, logging.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "common/files.h"
#include "common/log.h"

namespace zerafin {
namespace {

// Gives each test its own new directory under /tmp and removes it afterwards, so the listings from
// entries() show just what that test left.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/zerafin-files-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    DIR* d = opendir(dir_.c_str());
    while (auto* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
    // readdir gives no fixed order, so the names are sorted before they are compared with a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
};

// The second write uses other content and another mode, which shows that replacing a file applies
// the new mode too and does not keep the old one.
TEST_F(FilesTest, AtomicWriteReplacesWholeAndSetsMode) {
  std::string p = path_join(dir_, "claude_config.json");
  ASSERT_TRUE(write_file_atomic(p, "{\"a\": 1}", 0600));
  EXPECT_EQ(read_file(p).value(), "{\"a\": 1}");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask leaves just the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(write_file_atomic(p, "second", 0644));
  EXPECT_EQ(read_file(p).value(), "second");
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(entries(), std::vector<std::string>{"claude_config.json"});  // no temp left
  EXPECT_EQ(file_size(p), 6);
  EXPECT_TRUE(file_exists(p));
  EXPECT_FALSE(dir_exists(p));
  EXPECT_TRUE(dir_exists(dir_));
}

// Covers a parent directory that does not exist and a target that is itself a directory. read_file
// likewise gives no value for a missing path or a directory.
TEST_F(FilesTest, FailedWriteLeavesNothingBehind) {
  EXPECT_FALSE(write_file_atomic(path_join(dir_, "missing/x.json"), "x"));
  // A directory in the way: the rename fails and the temporary file is removed.
  ASSERT_EQ(mkdir(path_join(dir_, "taken").c_str(), 0755), 0);
  EXPECT_FALSE(write_file_atomic(path_join(dir_, "taken"), "x"));
  EXPECT_EQ(entries(), std::vector<std::string>{"taken"});
  EXPECT_FALSE(read_file(path_join(dir_, "nope")));
  EXPECT_FALSE(read_file(dir_));
}

// keep_aside moves the file away and returns its new path, which frees the old path for a second
// broken file. The two calls run back to back, so the new names must differ even then.
TEST_F(FilesTest, KeepAsideNeverOverwrites) {
  std::string p = path_join(dir_, "zerafin_errors.json");
  ASSERT_TRUE(write_file_atomic(p, "broken 1"));
  log_capture_start();
  std::string a = keep_aside(p, "[review]");
  ASSERT_TRUE(write_file_atomic(p, "broken 2"));
  std::string b = keep_aside(p, "[review]");
  std::string logged = log_capture_take();
  // Fatal, because the value() calls below need both files to exist.
  ASSERT_NE(a, "");
  ASSERT_NE(b, "");
  EXPECT_NE(a, b);
  // rfind with position 0 can match at index 0 alone, so this is a starts-with test.
  EXPECT_EQ(a.rfind(p + ".bad-", 0), 0u);
  EXPECT_FALSE(file_exists(p));
  EXPECT_EQ(read_file(a).value(), "broken 1");
  EXPECT_EQ(read_file(b).value(), "broken 2");
  EXPECT_EQ(logged, "[review] unusable file kept aside: " + p + " -> " + a + "\n" +
                        "[review] unusable file kept aside: " + p + " -> " + b + "\n");
  // With nothing left at the path, the result is an empty string.
  EXPECT_EQ(keep_aside(p, "[x]"), "");
}

TEST(Paths, JoinAndParent) {
  EXPECT_EQ(path_join("/a/b", "c.json"), "/a/b/c.json");
  EXPECT_EQ(path_join("/a/b/", "c"), "/a/b/c");
  EXPECT_EQ(path_join("/", "c"), "/c");
  EXPECT_EQ(parent_dir("/a/b/c.json"), "/a/b");
  EXPECT_EQ(parent_dir("/c"), "/");
  EXPECT_EQ(parent_dir("c"), ".");
  std::string exe_dir = program_dir();
  // This holds when the running test binary lies in the same folder as a file named test_common.
  EXPECT_TRUE(file_exists(path_join(exe_dir, "test_common")));
}

// Two single lines and four threads of 200 lines give 802. The total alone would miss text mixed
// inside lines, so each thread's exact line is also counted and must appear 200 times.
TEST(Log, PrintJoinsWithOneSpaceAndLinesNeverInterleave) {
  log_capture_start();
  log_print("len=", 0);
  // Mixed argument types fix the output format: true prints as True and 2.0 keeps its decimal.
  log_print(U"[stream]", std::string("a"), true, 1.5, 2.0, -3L);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log_print("[t]", t, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    });
  for (auto& t : ts) t.join();
  std::string out = log_capture_take();
  EXPECT_EQ(out.rfind("len= 0\n[stream] a True 1.5 2.0 -3\n", 0), 0u);
  size_t lines = 0, pos = 0;
  while ((pos = out.find('\n', pos)) != std::string::npos) ++pos, ++lines;
  EXPECT_EQ(lines, 802u);
  for (int t = 0; t < 4; ++t) {
    std::string line = "[t] " + std::to_string(t) + " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
    size_t n = 0;
    for (size_t p = out.find(line); p != std::string::npos; p = out.find(line, p + 1)) ++n;
    EXPECT_EQ(n, 200u);
  }
}

}  // namespace
}  // namespace zerafin
