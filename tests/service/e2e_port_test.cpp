// The service program end to end: build/zerafin copied into a temporary program directory,
// with the fake inference server as ZerafinAPI.exe.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "common/json.h"
#include "engine/engine_test_util.h"
#include "support/support.h"

namespace zt = zerafin::testing;

namespace {

using zt::processes_of;

// Returns the target of a symbolic link, or an empty string when it cannot be read. readlink adds
// no terminating zero, so the string is built from the returned length.
std::string link_of(const std::string& p) {
  char buf[4096];
  ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : "";
}

// "socket:[inode]" of the socket listening on 127.0.0.1:port.
std::string listener_link(int port) {
  // The kernel lists IPv4 sockets here with the port in upper-case hex after the address, so 5001
  // is searched for as ":1389". The first getline drops the column headings.
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[16];
  std::snprintf(want, sizeof want, ":%04X", port);
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string sl, local, remote, st, q, tr, rt, uid, timeout, inode;
    ss >> sl >> local >> remote >> st >> q >> tr >> rt >> uid >> timeout >> inode;
    // State 0A is LISTEN, which leaves out established connections on the same local port. The
    // size test keeps the substr offset from wrapping around on a short field.
    if (st == "0A" && local.size() > 5 && local.substr(local.size() - 5) == want) return "socket:[" + inode + "]";
  }
  return "";
}

class ServicePort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zt::wait_until([] { return !zt::wait_for_port("127.0.0.1", 5001, 0.05); }, 10))
        << "something listens on 5001";
    ASSERT_TRUE(zt::wait_until([] { return !zt::wait_for_port("127.0.0.1", 5002, 0.05); }, 10))
        << "something listens on 5002";
    zt::make_dirs(app);
    zt::make_dirs(bin);
    zt::make_dirs(dir.file("sys"));
    ASSERT_TRUE(zt::copy_file(zt::build_path("zerafin"), app + "/zerafin", 0755));
    ASSERT_TRUE(zt::copy_file(zt::source_path("web/webui.html"), app + "/webui.html", 0644));
    zt::write_all(bin + "/wmic", "#!/bin/sh\necho NumberOfCores\necho 8\n", 0755);
  }
  void TearDown() override {
    service.stop(3);
    for (pid_t p : processes_of(engine + "/ZerafinAPI.exe")) zt::stop_pid(p, 2);
  }
  void install_engine() {
    zt::make_dirs(engine);
    ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), engine + "/ZerafinAPI.exe", 0755));
    zt::write_all(engine + "/Zerafin.lmke", "GGUF model");
  }
  void start_service(const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
    zt::ChildOptions o;
    o.cwd = dir.path();
    o.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"SystemRoot", dir.file("sys")}};
    o.env.insert(o.env.end(), extra_env.begin(), extra_env.end());
    o.env_unset = {"ZERAFIN_DRIVE_C", "ZERAFIN_DRIVE_D",   "FAKE_LLAMA_CONFIG",
                   "FAKE_LLAMA_DIR",  "ZERAFIN_FORCE_CPU", "ZERAFIN_FULL_MODEL"};
    ASSERT_TRUE(service.start({app + "/zerafin"}, o)) << service.error();
    ASSERT_TRUE(zt::wait_for_port("127.0.0.1", 5001, 10)) << service.output();
  }
  zt::HttpReply get(const std::string& path, const std::string& method = "GET") {
    return zt::http_call(method, "http://127.0.0.1:5001" + path, "", {}, 10);
  }

  zt::TempDir dir{"zerafin-e2e"};
  std::string app = dir.file("top/prog/app");
  std::string engine = dir.file("top/ZerafinAPI_cpu");
  std::string bin = dir.file("bin");
  zt::ChildProcess service;
};

// Whole-article mode (the service here runs without ZERAFIN_FULL_MODEL): its limits.
const std::string STATUS_TRUE =
    "{\"articleLimit\":5000,\"bodyLimit\":1048576,\"draftLimit\":10000,\"engine\":{\"reason\":\"\",\"state\":\"ok\"},"
    "\"engineMode\":\"CPU\",\"fullModelMode\":true,\"isModelLoaded\":true,\"mode\":\"whole\",\"modelFile\":"
    "\"\\u6cfd\\u82ac-3B + \\u539f\\u6837\\u5316\\u6570\\u636e\"}\n";

}  // namespace

TEST_F(ServicePort, LaunchesTheEngineHiddenAndLeavesItRunning) {
  install_engine();
  start_service();
  // This is the last start-up line, so the output read next holds all the lines checked below.
  ASSERT_TRUE(service.wait_for_output("ZerafinAPI 就绪\n", 30)) << service.output();
  const std::string out = service.output();
  const std::string exe = engine + "/ZerafinAPI.exe";

  // Console lines in order.
  std::smatch m;
  // The slot and thread counts depend on the memory and cores of the machine. They are captured
  // here and reused as the expected -np and -t values, which ties the console line to the real
  // command line.
  std::regex mode_re("\\[ZerafinAPI\\] 推理模式: CPU \\+ 并发x(\\d+) \\+ 线程(\\d+)（内存/核心自适应）\n");
  ASSERT_TRUE(std::regex_search(out, m, mode_re)) << out;
  std::string np = m[1], t = m[2];
  size_t p0 = out.find("启动泽芬引擎服务...\n");
  size_t p1 = out.find("[ZerafinAPI] 启动 " + exe + " (模型 " + engine + "/Zerafin.lmke)...\n");
  size_t p2 = size_t(m.position(0));
  size_t p3 = out.find("[ZerafinAPI] 就绪，模型加载耗时 ");
  size_t p4 = out.find("ZerafinAPI 就绪\n");
  // find returns npos, the largest size_t, for a missing line. A missing launch or load-time line
  // therefore fails the comparison with the line after it instead of slipping through.
  EXPECT_EQ(p0, 0u) << out;
  EXPECT_LT(p0, p1);
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
  EXPECT_LT(p3, p4);
  EXPECT_NE(p1, std::string::npos);

  // The exact command line, in the engine directory, output into engine.log.
  auto args = zerafin::parse_json(zt::read_all(engine + "/fake_llama_args.json"));
  ASSERT_TRUE(args);
  // The whole argument list is compared, so an added, missing or reordered argument fails.
  EXPECT_EQ(*args, zerafin::json({exe, "-m", engine + "/Zerafin.lmke", "--host", "127.0.0.1", "--port", "5002", "-c",
                                  "8192", "-ngl", "0", "-np", np, "-t", t}));
  EXPECT_TRUE(np == "1" || np == "2" || np == "4") << np;
  // The server is a child of the service, not of this test, so its process id comes from the file
  // the fake writes into its working directory.
  pid_t fake = zt::read_pid_file(engine + "/fake_llama.pid");
  ASSERT_GT(fake, 0);
  EXPECT_EQ(link_of("/proc/" + std::to_string(fake) + "/cwd"), engine);
  EXPECT_NE(zt::read_all(engine + "/engine.log").find("fake_llama: started"), std::string::npos);

  // Hidden: its own session, standard input from /dev/null, output to engine.log, and not
  // one descriptor of the service (its listening socket above all).
  EXPECT_EQ(getsid(fake), fake);
  const std::string fd_dir = "/proc/" + std::to_string(fake) + "/fd/";
  EXPECT_EQ(link_of(fd_dir + "0"), "/dev/null");
  EXPECT_EQ(link_of(fd_dir + "1"), engine + "/engine.log");
  EXPECT_EQ(link_of(fd_dir + "2"), engine + "/engine.log");
  std::string service_listener = listener_link(5001);
  ASSERT_FALSE(service_listener.empty());
  // Collects what a process has open beyond the three standard streams. atoi gives 0 for "." and
  // "..", so the same test skips them too.
  auto links_of = [](pid_t pid) {
    std::set<std::string> out;
    const std::string d = "/proc/" + std::to_string(pid) + "/fd/";
    if (DIR* dp = opendir(d.c_str())) {
      while (auto* e = readdir(dp))
        if (atoi(e->d_name) > 2) out.insert(link_of(d + e->d_name));
      closedir(dp);
    }
    return out;
  };
  auto service_links = links_of(service.pid());
  // Checks the method first: the listener must show up among the service's own descriptors, or the
  // loop below could pass without proving anything.
  EXPECT_TRUE(service_links.count(service_listener));
  for (const auto& link : links_of(fake)) {
    EXPECT_NE(link, service_listener);
    EXPECT_FALSE(service_links.count(link)) << "inherited " << link;
  }

  auto st = get("/api/status");
  EXPECT_EQ(st.body, STATUS_TRUE);

  // The service ends; the server it launched keeps running.
  service.stop(3);
  // The engine survives its launcher and still answers; TearDown is what ends it.
  EXPECT_TRUE(zt::pid_alive(fake));
  EXPECT_EQ(zt::http_call("GET", "http://127.0.0.1:5002/health").status, 200);
}

TEST_F(ServicePort, AdoptsARunningServerWithoutLaunching) {
  install_engine();
  zt::TempDir elsewhere("zerafin-e2e-fake");
  zt::ChildProcess fake;
  zt::ChildOptions o;
  o.cwd = elsewhere.path();
  ASSERT_TRUE(fake.start({zt::fake_llama_path(), "-m", "x", "--host", "127.0.0.1", "--port", "5002"}, o));
  ASSERT_TRUE(
      zt::wait_until([] { return zt::http_call("GET", "http://127.0.0.1:5002/health", "", {}, 2).status == 200; }, 10));
  start_service();
  ASSERT_TRUE(service.wait_for_output("ZerafinAPI 就绪\n", 20)) << service.output();
  EXPECT_EQ(service.output().find("[ZerafinAPI] 启动 "), std::string::npos) << service.output();
  EXPECT_FALSE(zt::path_exists(engine + "/engine.log"));
  EXPECT_FALSE(zt::path_exists(engine + "/fake_llama.pid"));
  EXPECT_EQ(get("/api/status").body, STATUS_TRUE);
  fake.stop(2);
}

TEST_F(ServicePort, ServesPageAndStatusWithoutEngine) {
  start_service();
  ASSERT_TRUE(service.wait_for_output("ZerafinAPI 未就绪\n", 20)) << service.output();
  EXPECT_NE(service.output().find("[ZerafinAPI] 未找到 "), std::string::npos) << service.output();

  auto st = get("/api/status");
  EXPECT_EQ(st.status, 200);
  // No engine: the reply says so and where it looked, the program directory last.
  auto v = zerafin::parse_json(st.body);
  ASSERT_TRUE(v && v->is_object()) << st.body;
  EXPECT_EQ((*v)["isModelLoaded"], false);
  EXPECT_EQ((*v)["engineMode"], "CPU");
  EXPECT_EQ((*v)["mode"], "whole");
  EXPECT_EQ((*v)["engine"]["state"], "missing") << st.body;
  EXPECT_EQ((*v)["engine"]["reason"], "未找到推理引擎") << st.body;
  const zerafin::json searched = (*v)["engine"]["searched"];
  ASSERT_TRUE(searched.is_array() && !searched.empty()) << st.body;
  EXPECT_EQ(searched.back(), app) << st.body;
  EXPECT_EQ(searched.front(), dir.file("top/prog/ZerafinAPI_cpu")) << st.body;
  EXPECT_EQ(st.header("Access-Control-Allow-Origin"), "*");

  auto page = get("/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, zt::read_all(app + "/webui.html"));
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Cache-Control"), "no-store, no-cache, must-revalidate");
  EXPECT_EQ(page.header("Pragma"), "no-cache");
  EXPECT_EQ(page.header("Expires"), "0");
  EXPECT_EQ(page.header("Access-Control-Allow-Methods"), "GET,POST,OPTIONS");
  auto head = get("/", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  auto cancel = zt::http_call("POST", "http://127.0.0.1:5001/api/cancel", "{\"rid\": \"r1\"}");
  EXPECT_EQ(cancel.body, "{\"success\":true}\n");
  EXPECT_TRUE(service.wait_for_output("[stream] 收到前端取消请求 rid= r1\n", 5));
}

TEST_F(ServicePort, DecryptsTheContainerAndKeepsThePasswordToItself) {
  const std::string password = "e2e-container-password-28chr";
  // install_engine is not used because it would also write the plain model, and then nothing would
  // show that the encrypted one is read.
  zt::make_dirs(engine);
  ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), engine + "/ZerafinAPI.exe", 0755));
  const std::string model = "GGUF" + std::string(4096, 'm');
  zt::write_all(engine + "/Zerafin.enc", zerafin::enginetest::make_container(model, password));
  // Replaces the wmic script from SetUp with one that first appends its environment to env.log, so
  // each probe call leaves evidence of what it inherited.
  zt::write_all(bin + "/wmic", "#!/bin/sh\nenv >> '" + dir.file("env.log") + "'\necho NumberOfCores\necho 8\n", 0755);
  start_service({{"ZERAFIN_MODEL_PASSWORD", password}});
  ASSERT_TRUE(service.wait_for_output("ZerafinAPI 就绪\n", 30)) << service.output();
  const std::string out = service.output();
  EXPECT_NE(out.find("[ZerafinAPI] 检测到加密模型，解密中...\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(模型 " + engine + "/tmp_model.gguf)..."), std::string::npos) << out;
  EXPECT_EQ(out.find(password), std::string::npos);
  // A plain comparison keeps the 4100 bytes of model text out of a failure message.
  EXPECT_TRUE(zt::read_all(engine + "/tmp_model.gguf") == model);
  auto args = zerafin::parse_json(zt::read_all(engine + "/fake_llama_args.json"));
  ASSERT_TRUE(args && args->size() > 2);
  // Index 2 is the value after -m: the program is 0 and the flag is 1.
  EXPECT_EQ((*args)[2], engine + "/tmp_model.gguf");

  // Neither the inference server nor the probe tools inherit the setting.
  pid_t fake = zt::read_pid_file(engine + "/fake_llama.pid");
  ASSERT_GT(fake, 0);
  std::string environ_text = zt::read_all("/proc/" + std::to_string(fake) + "/environ");
  // An unreadable file would contain no password either, so the text must be non-empty before its
  // absence means anything. The same goes for the probe log below.
  EXPECT_FALSE(environ_text.empty());
  EXPECT_EQ(environ_text.find(password), std::string::npos);
  std::string probe_env = zt::read_all(dir.file("env.log"));
  EXPECT_FALSE(probe_env.empty());
  EXPECT_EQ(probe_env.find(password), std::string::npos);
  EXPECT_EQ(zt::read_all(engine + "/engine.log").find(password), std::string::npos);
}
