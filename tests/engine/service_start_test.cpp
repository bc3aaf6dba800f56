// The engine client inside the real service: the status of a refused server, a decryption
// stopped by SIGTERM and the restart after it, and the password's absence from the
// service's own environment.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "common/json.h"
#include "engine_test_util.h"

namespace zt = zerafin::testing;
using zerafin::enginetest::count_of;
using zerafin::enginetest::dir_entries;

namespace {

// True when the process has a file open in dir that has no name (an unnamed temporary file,
// shown as "dir/#inode (deleted)") or one named "tmp_model.gguf.XXXXXX".
bool writing_a_temporary(pid_t pid, const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  bool found = false;
  if (DIR* dp = opendir(fds.c_str())) {
    while (auto* e = readdir(dp)) {
      char buf[4096];
      ssize_t n = readlinkat(dirfd(dp), e->d_name, buf, sizeof buf - 1);
      if (n <= 0) continue;
      std::string link(buf, size_t(n));
      if (link.rfind(dir + "/#", 0) == 0 || link.rfind(dir + "/tmp_model.gguf.", 0) == 0) found = true;
    }
    closedir(dp);
  }
  return found;
}

class EngineServicePort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zt::wait_until([] { return zt::port_is_free(5001) && zt::port_is_free(5002); }, 30));
    zt::make_dirs(app);
    zt::make_dirs(bin);
    zt::make_dirs(engine);
    ASSERT_TRUE(zt::copy_file(zt::build_path("zerafin"), app + "/zerafin", 0755));
    ASSERT_TRUE(zt::copy_file(zt::build_path("webui.html"), app + "/webui.html", 0644));
    ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), engine + "/ZerafinAPI.exe", 0755));
    zt::write_all(bin + "/wmic", "#!/bin/sh\necho NumberOfCores\necho 8\n", 0755);
  }
  void TearDown() override {
    service.stop(3);
    for (pid_t p : zt::processes_of(engine + "/ZerafinAPI.exe")) zt::stop_pid(p, 2);
  }
  void start_service(zt::ChildProcess& s, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    zt::ChildOptions o;
    o.cwd = dir.path();
    o.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"SystemRoot", dir.file("sys")}};
    o.env.insert(o.env.end(), extra.begin(), extra.end());
    o.env_unset = {"ZERAFIN_DRIVE_C",   "ZERAFIN_DRIVE_D",    "FAKE_LLAMA_CONFIG",     "FAKE_LLAMA_DIR",
                   "ZERAFIN_FORCE_CPU", "ZERAFIN_FULL_MODEL", "ZERAFIN_MODEL_PASSWORD"};
    ASSERT_TRUE(s.start({app + "/zerafin"}, o)) << s.error();
  }
  zerafin::json status() {
    auto r = zt::http_call("GET", "http://127.0.0.1:5001/api/status", "", {}, 10);
    auto v = zerafin::parse_json(r.body);
    return v ? *v : zerafin::json();
  }

  zt::TempDir dir{"zerafin-engine-service"};
  std::string app = dir.file("top/prog/app");
  std::string engine = dir.file("top/prog/ZerafinAPI");
  std::string bin = dir.file("bin");
  zt::ChildProcess service;
};

}  // namespace

TEST_F(EngineServicePort, AnotherUsersServerIsNotReportedLoaded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  zt::TempDir other("zerafin-foreign");
  chmod(other.path().c_str(), 0777);
  const std::string foreign = other.file("ZerafinAPI.exe");
  ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), foreign, 0755));
  zt::ChildProcess fake;
  zt::ChildOptions fo;
  fo.cwd = other.path();
  ASSERT_TRUE(fake.start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", foreign, "-m", "x", "--host",
                          "127.0.0.1", "--port", "5002", "-ngl", "999"},
                         fo));
  ASSERT_TRUE(zt::wait_for_port("127.0.0.1", 5002, 10)) << fake.output();
  zt::write_all(engine + "/Zerafin.lmke", "GGUF model");

  start_service(service);
  ASSERT_TRUE(zt::wait_for_port("127.0.0.1", 5001, 10)) << service.output();
  ASSERT_TRUE(service.wait_for_output("ZerafinAPI 未就绪\n", 30)) << service.output();
  auto st = status();
  EXPECT_EQ(st["isModelLoaded"], false) << st.dump();
  EXPECT_EQ(st["engineMode"], "CPU") << st.dump();

  // Rewrites ask the engine again; the console says once why that server is not used, and
  // nothing is sent to it.
  for (int i = 0; i < 2; ++i)
    zt::http_call("POST", "http://127.0.0.1:5001/api/rewrite",
                  "{\"content\": \"今天的会议在三点开始。\", \"skip_review\": true}",
                  {{"Content-Type", "application/json"}}, 120);
  EXPECT_EQ(status()["isModelLoaded"], false);
  const std::string out = service.output();
  EXPECT_EQ(count_of(out, "不接管也不启动"), 1u) << out;
  EXPECT_EQ(zt::read_all(other.file("fake_llama_requests.log")).find("/completion"), std::string::npos);
  EXPECT_TRUE(zt::processes_of(engine + "/ZerafinAPI.exe").empty());
  fake.stop(2);
}

TEST_F(EngineServicePort, DecryptionStoppedBySigtermLeavesNothingAndTheRestartDecryptsWhole) {
  const std::string password = "sigterm-container-pass-28chr";
  const size_t model_size = size_t(256) << 20;
  ASSERT_TRUE(zerafin::enginetest::write_container_file(engine + "/Zerafin.enc", model_size, password));

  // First run: stopped while the plain text is being written.
  start_service(service, {{"ZERAFIN_MODEL_PASSWORD", password}});
  const pid_t pid = service.pid();
  ASSERT_TRUE(zt::wait_until([&] { return writing_a_temporary(pid, engine); }, 30, 1))
      << "the decryption was not seen running\n"
      << service.output();
  // The password is in no readable copy of the service's environment.
  std::string own_env = zt::read_all("/proc/" + std::to_string(pid) + "/environ");
  EXPECT_FALSE(own_env.empty());
  EXPECT_EQ(own_env.find(password), std::string::npos);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  service.wait(10);
  EXPECT_EQ(service.output().find("就绪"), std::string::npos) << service.output();
  EXPECT_EQ(dir_entries(engine), (std::vector<std::string>{"Zerafin.enc", "ZerafinAPI.exe"}));

  // A temporary file as a killed decryption of an older release would have left it.
  zt::write_all(engine + "/tmp_model.gguf.Qx81Zt", std::string(1 << 20, 'p'), 0600);

  // The restart removes it, decrypts whole and starts the server on the plain file.
  zt::ChildProcess again;
  start_service(again, {{"ZERAFIN_MODEL_PASSWORD", password}});
  ASSERT_TRUE(again.wait_for_output("ZerafinAPI 就绪\n", 60)) << again.output();
  const std::string out = again.output();
  EXPECT_NE(out.find("tmp_model.gguf.Qx81Zt"), std::string::npos) << out;
  EXPECT_EQ(out.find(password), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((engine + "/tmp_model.gguf").c_str(), &st), 0);
  EXPECT_EQ(size_t(st.st_size), model_size);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(zt::read_all(engine + "/tmp_model.gguf").substr(0, 4), "GGUF");
  for (const auto& e : dir_entries(engine)) EXPECT_NE(e.rfind("tmp_model.gguf.", 0), 0u) << e;
  auto args = zerafin::parse_json(zt::read_all(engine + "/fake_llama_args.json"));
  ASSERT_TRUE(args && args->size() > 2);
  EXPECT_EQ((*args)[2], engine + "/tmp_model.gguf");
  std::string again_env = zt::read_all("/proc/" + std::to_string(again.pid()) + "/environ");
  EXPECT_EQ(again_env.find(password), std::string::npos);
  again.stop(3);
}
