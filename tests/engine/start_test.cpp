// Engine start with the fake inference server as ZerafinAPI.exe: CPU and GPU launches, the
// CPU fallback, refusals, and one start for concurrent callers.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "common/log.h"
#include "engine/internal.h"
#include "engine_test_util.h"
#include "platform/memory.h"

namespace eng = zerafin::engine;
namespace zt = zerafin::testing;
using zerafin::enginetest::EnvGuard;
using zerafin::enginetest::SmiAnswers;
using zerafin::enginetest::take_log;

namespace {

using zt::processes_of;

// Each test builds a throwaway program directory whose ZerafinAPI.exe is a copy of the fake
// server, then calls reset() so the engine looks at it afresh. ensure_started() or a completion
// follows, and the assertions read back the outcome from the captured log, the lock files, the
// process list and the JSON argument file the server leaves. The engine's state and port 5002 are
// shared by all tests, so they cannot run side by side, and a server left over from one would
// change the result of the next.
class StartPort : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 0.05 s connection attempt serves as a probe and is repeated for up to 10 s, which gives
    // an earlier test's server time to let go of the port. A fatal failure here keeps the test
    // body from running.
    ASSERT_TRUE(zt::wait_until([] { return !zt::wait_for_port("127.0.0.1", 5002, 0.05); }, 10))
        << "something listens on 5002";
    bin = dir.file("bin");
    sys = dir.file("sys");
    base = dir.file("top/prog/app");
    edir = base;  // the last candidate; nothing else qualifies
    zt::make_dirs(bin);
    zt::make_dirs(sys + "/System32");
    zt::make_dirs(base);
    exe = edir + "/ZerafinAPI.exe";
    // The mode matters: with group write added (0775) the engine refuses to run this same file, as
    // FailedStarts shows.
    ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), exe, 0755));
    zt::write_all(edir + "/Zerafin.lmke", "GGUF model");
    // The stubs in bin come first and so hide system tools of the same name; /usr/bin and /bin
    // stay for what the scripts call, such as sleep.
    env.set("PATH", bin + ":/usr/bin:/bin");
    env.set("SystemRoot", sys);
    env.unset("ZERAFIN_FORCE_CPU");
    env.unset("ZERAFIN_ALLOW_CUDA11");
    env.unset("FAKE_LLAMA_CONFIG");
    env.unset("FAKE_LLAMA_DIR");
    zerafin::enginetest::write_script(bin + "/wmic", "echo NumberOfCores; echo 8\n");
  }
  void TearDown() override {
    // Servers are found by executable path, because the engine launched them and the test holds no
    // handle. This runs before the fixture's members are destroyed, so no server outlives dir.
    for (pid_t p : processes_of(exe)) zt::stop_pid(p, 2);
    zerafin::log_capture_take();
  }
  // Puts in place what the GPU launch is tested with: a driver DLL exporting the two cu* names, an
  // nvidia-smi that records its calls in smi.log, and two CUDA libraries beside the executable.
  // Call it before the engine is reset, as the tests here do.
  void gpu_machine(const SmiAnswers& a = {}) {
    zerafin::enginetest::PeSpec s;
    s.names = {"cuInit", "cuMemAddressReserve"};
    zt::write_all(sys + "/System32/nvcuda.dll", zerafin::enginetest::build_pe(s));
    zerafin::enginetest::write_script(bin + "/nvidia-smi", zerafin::enginetest::smi_script(a, dir.file("smi.log")));
    zt::write_all(edir + "/ggml-cuda.dll", "x");
    zt::write_all(edir + "/cudart64_12.dll", "x");
  }
  // Capture starts after the engine reset, so the log holds only what the start itself writes;
  // FailedStarts relies on that when it expects a message at position 0. The assertion on the
  // directory leaves only this helper when it fails, and the calling test goes on.
  void reset() {
    eng::reset_for_tests(base);
    zerafin::log_capture_start();
    ASSERT_EQ(eng::state().dir, edir);
  }
  // The file reflects the latest launch, so after a fallback it shows the CPU arguments and not
  // those of the GPU attempt. A missing or malformed file gives an empty list, which then fails
  // the comparison.
  std::vector<std::string> launched_args() {
    auto v = zerafin::parse_json(zt::read_all(edir + "/fake_llama_args.json"));
    std::vector<std::string> out;
    if (v && v->is_array())
      for (const auto& a : *v) out.push_back(a.get<std::string>());
    return out;
  }
  // The slot and thread numbers come from the engine's own functions, so the expected line holds
  // on whatever machine runs the tests. Threads are derived from the slots, hence the order.
  std::vector<std::string> cpu_args() {
    int np = eng::_cpu_parallel_slots();
    int t = eng::_cpu_threads(np);
    return {exe, "-m",  edir + "/Zerafin.lmke", "--host", "127.0.0.1",      "--port", "5002", "-c", "8192", "-ngl",
            "0", "-np", std::to_string(np),     "-t",     std::to_string(t)};
  }

  // Members are destroyed in reverse order, so env goes before the directory that its PATH and
  // SystemRoot values point into.
  zt::TempDir dir{"zerafin-start"};
  EnvGuard env;
  std::string bin, sys, base, edir, exe;
};

}  // namespace

TEST_F(StartPort, CpuLaunchCommandLineAndLog) {
  reset();
  // The streamed take_log() is evaluated only when the assertion fails, so on success the capture
  // is still whole for the checks below.
  ASSERT_TRUE(eng::ensure_started(20)) << take_log();
  EXPECT_EQ(launched_args(), cpu_args());
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  EXPECT_TRUE(eng::engine_ready());
  EXPECT_NE(zt::read_all(edir + "/engine.log").find("fake_llama: started"), std::string::npos);
  std::string l = take_log();
  auto at = [&](const std::string& s) { return l.find(s); };
  size_t a = at("[ZerafinAPI] 启动 " + exe + " (模型 " + edir + "/Zerafin.lmke)...\n");
  size_t b = at("[ZerafinAPI] 推理模式: CPU + 并发x");
  size_t c = at("[ZerafinAPI] 就绪，模型加载耗时 ");
  ASSERT_NE(a, std::string::npos) << l;
  ASSERT_NE(b, std::string::npos) << l;
  ASSERT_NE(c, std::string::npos) << l;
  // Positions are compared because the order is part of the contract: launch line, then mode, then
  // ready. The load time varies, so only the "s" and line end after it are looked for.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(l.find("s\n", c), std::string::npos);
  EXPECT_EQ(l.find("(CPU降级)"), std::string::npos);

  // Ready and answering: the fast path, nothing new launched.
  auto procs = processes_of(exe);
  ASSERT_EQ(procs.size(), 1u);
  EXPECT_EQ(getsid(procs[0]), procs[0]);  // its own session
  EXPECT_TRUE(eng::ensure_started());
  // Comparing pids, not just their number, also rules out a server that was stopped and started
  // again.
  EXPECT_EQ(processes_of(exe), procs);
}

TEST_F(StartPort, GpuLaunchAndFallbackToCpu) {
  gpu_machine();
  reset();
  ASSERT_TRUE(eng::ensure_started(20)) << take_log();
  EXPECT_EQ(launched_args(), (std::vector<std::string>{exe, "-m", edir + "/Zerafin.lmke", "--host", "127.0.0.1",
                                                       "--port", "5002", "-c", "4096", "-ngl", "999", "-np", "2"}));
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::GPU);
  std::string l = take_log();
  EXPECT_NE(l.find("[ZerafinAPI] 推理模式: GPU(CUDA) + 并发x2（按显存自适应）\n"), std::string::npos) << l;
  EXPECT_NE(l.find("s (GPU)\n"), std::string::npos) << l;
  // A server still answering on 5002 would be adopted by the next start, and no launch would be
  // seen.
  for (pid_t p : processes_of(exe)) zt::stop_pid(p, 2);

  // A GPU server that never becomes healthy: killed, lock files, CPU launch.
  zt::write_all(edir + "/fake_llama.json", "{\"never_healthy\": \"gpu\"}");
  reset();
  ASSERT_TRUE(eng::ensure_started(3)) << take_log();
  EXPECT_EQ(launched_args(), cpu_args());
  EXPECT_EQ(zt::read_all(edir + "/nogpu.txt"), "auto-fallback: GPU 模式启动失败，自动降级 CPU");
  EXPECT_EQ(zt::read_all(edir + "/nogpu.auto"), "auto");
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  EXPECT_EQ(processes_of(exe).size(), 1u);  // the GPU attempt is gone
  l = take_log();
  size_t f = l.find("[ZerafinAPI] GPU 模式启动失败/超时，自动降级 CPU（写 nogpu.txt）\n");
  ASSERT_NE(f, std::string::npos) << l;
  // The search begins at the fallback line, so the ready line must come after it and belong to the
  // CPU launch.
  EXPECT_NE(l.find("s (CPU降级)\n", f), std::string::npos) << l;

  // The next start in this directory goes to the CPU directly.
  for (pid_t p : processes_of(exe)) zt::stop_pid(p, 2);
  reset();
  ASSERT_TRUE(eng::ensure_started(5));
  EXPECT_EQ(launched_args(), cpu_args());
  // The arguments alone would not prove this: the fake still refuses to become healthy on the GPU,
  // and a failed attempt followed by a fallback would leave the same CPU arguments. Only the
  // missing GPU line shows that none was tried.
  EXPECT_EQ(take_log().find("GPU(CUDA)"), std::string::npos);
}

// Each case undoes its own damage before the next, so that every refusal has a single cause.
TEST_F(StartPort, FailedStarts) {
  // A CPU server that exits at once: the whole wait, then the time-out line.
  zt::write_all(edir + "/fake_llama.json", "{\"exit_immediately\": true}");
  reset();
  EXPECT_FALSE(eng::ensure_started(2));
  EXPECT_NE(take_log().find("[ZerafinAPI] 启动超时\n"), std::string::npos);
  EXPECT_FALSE(eng::engine_ready());
  unlink((edir + "/fake_llama.json").c_str());

  // No model.
  unlink((edir + "/engine.log").c_str());
  unlink((edir + "/Zerafin.lmke").c_str());
  reset();
  EXPECT_FALSE(eng::ensure_started(2));
  // rfind with position 0 is a starts-with test: the message must be the very first thing logged.
  EXPECT_EQ(take_log().rfind("[ZerafinAPI] 未找到模型 ", 0), 0u);
  zt::write_all(edir + "/Zerafin.lmke", "GGUF model");

  // An executable that others may write, or that belongs to someone else, is not run.
  chmod(exe.c_str(), 0775);
  reset();
  EXPECT_FALSE(eng::ensure_started(2));
  EXPECT_NE(take_log().find("[ZerafinAPI] 拒绝启动 " + exe), std::string::npos);
  chmod(exe.c_str(), 0755);
  // Only root can give a file away, so without root the ownership case is left out and the rest
  // still runs.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(exe.c_str(), 65534, 65534), 0);
    reset();
    EXPECT_FALSE(eng::ensure_started(2));
    EXPECT_NE(take_log().find("[ZerafinAPI] 拒绝启动 "), std::string::npos);
    ASSERT_EQ(chown(exe.c_str(), 0, 0), 0);
  }
  EXPECT_TRUE(processes_of(exe).empty());
  EXPECT_FALSE(zt::path_exists(edir + "/engine.log"));

  // No executable anywhere: the first candidate, the not-found line, no lock files.
  unlink(exe.c_str());
  // reset() is not used here because it asserts that edir was chosen, which need not hold once no
  // candidate has an executable.
  eng::reset_for_tests(base);
  zerafin::log_capture_start();
  EXPECT_FALSE(eng::ensure_started(2));
  std::string l = take_log();
  EXPECT_EQ(l.rfind("[ZerafinAPI] 未找到 ", 0), 0u) << l;
  EXPECT_FALSE(zt::path_exists(edir + "/nogpu.txt"));

  // Completions that cannot start the server send nothing and call nothing.
  bool called = false;
  EXPECT_EQ(eng::generate(U"p"), U"");
  EXPECT_EQ(eng::generate_stream(U"p", {}, [&](const zerafin::u32&) { called = true; }), U"");
  EXPECT_FALSE(called);
  l = take_log();
  // This would be the trace of a request that was tried and failed; a completion has to give up
  // before that point.
  EXPECT_EQ(l.find("异常"), std::string::npos) << l;
}

TEST_F(StartPort, ResetDuringGpuCompletionLocksCpuAndRelaunches) {
  gpu_machine();
  reset();
  ASSERT_TRUE(eng::ensure_started(20)) << take_log();
  ASSERT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::GPU);
  pid_t gpu_pid = zt::read_pid_file(edir + "/fake_llama.pid");
  // Written while the server is already up, so it affects the coming request and not the launch.
  // With pieces of two characters and a reset after two events, the six-character echo yields "一二"
  // and "三四", and "五六" never arrives.
  zt::write_all(edir + "/fake_llama.json", "{\"reset_after_events\": 2, \"exit_on_reset\": true, \"piece_len\": 2}");
  std::vector<zerafin::u32> pieces;
  zerafin::u32 got = eng::generate_stream(U"<|im_start|>user\n一二三四五六<|im_end|>\n", {},
                                          [&](const zerafin::u32& p) { pieces.push_back(p); });
  // Text received before the reset is returned, not thrown away, and matches what the callback was
  // given.
  EXPECT_EQ(got, U"一二三四");
  EXPECT_EQ(pieces, (std::vector<zerafin::u32>{U"一二", U"三四"}));
  EXPECT_EQ(zt::read_all(edir + "/nogpu.txt"), "auto-fallback: GPU 运行时 CUDA 崩溃，锁死 CPU 推理");
  EXPECT_EQ(zt::read_all(edir + "/nogpu.auto"), "auto");
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  EXPECT_FALSE(eng::engine_ready());
  std::string l = take_log();
  EXPECT_NE(l.find("[ZerafinAPI] 流式异常: "), std::string::npos) << l;
  EXPECT_NE(l.find("[ZerafinAPI] GPU 运行时崩溃，已写 nogpu.txt 锁死 CPU（避免崩溃-重启死循环）\n"), std::string::npos)
      << l;

  // The old server is gone: the next completion relaunches on the CPU.
  ASSERT_TRUE(zt::wait_until([&] { return !zt::pid_alive(gpu_pid); }, 5));
  // Without this the relaunched server would reset its connection as well.
  unlink((edir + "/fake_llama.json").c_str());
  // Nothing here calls ensure_started(): the completion has to bring the server back by itself.
  EXPECT_EQ(eng::generate(U"<|im_start|>user\n再来<|im_end|>\n"), U"再来");
  EXPECT_EQ(launched_args(), cpu_args());
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
}

TEST_F(StartPort, ConcurrentCallersShareOneLaunch) {
  reset();
  // The slow load keeps the first launch unfinished while the other two threads arrive, which is
  // the overlap under test.
  zt::write_all(edir + "/fake_llama.json", "{\"load_delay_ms\": 1500}");
  std::vector<std::thread> ts;
  std::atomic<int> ok{0};
  for (int i = 0; i < 3; ++i) ts.emplace_back([&] { ok += eng::ensure_started(20) ? 1 : 0; });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok.load(), 3);
  EXPECT_EQ(processes_of(exe).size(), 1u);
  std::string l = take_log();
  size_t first = l.find("[ZerafinAPI] 启动 ");
  EXPECT_EQ(l.find("[ZerafinAPI] 启动 ", first + 1), std::string::npos) << l;
}

TEST_F(StartPort, ForeignServerIsNeitherAdoptedNorReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  zt::TempDir other("zerafin-foreign");
  // The directory is made by root, but the server runs as uid 65534 and needs to write its files
  // there.
  chmod(other.path().c_str(), 0777);
  std::string foreign = other.file("ZerafinAPI.exe");
  ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), foreign, 0755));
  zt::ChildProcess fake;
  zt::ChildOptions opts;
  opts.cwd = other.path();
  ASSERT_TRUE(fake.start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", foreign, "-m", "x", "--host",
                          "127.0.0.1", "--port", "5002"},
                         opts));
  ASSERT_TRUE(zt::wait_for_port("127.0.0.1", 5002, 10)) << fake.output();
  // is_running() accepts any server that answers, whoever owns it; the checks after reset() show
  // that ownership is judged separately.
  ASSERT_TRUE(zt::wait_until([] { return eng::is_running(); }, 10));
  reset();
  EXPECT_FALSE(eng::ensure_started(2));
  EXPECT_FALSE(eng::engine_ready());
  EXPECT_FALSE(eng::model_loaded());  // it answers, but it is not ours to use
  // Every completion asks again; the reason is said once.
  EXPECT_EQ(eng::generate(U"p"), U"");
  EXPECT_EQ(eng::generate_stream(U"p"), U"");
  EXPECT_FALSE(eng::ensure_started(2));
  std::string l = take_log();
  EXPECT_EQ(zerafin::enginetest::count_of(l, "不接管也不启动"), 1u) << l;
  EXPECT_TRUE(processes_of(exe).empty());
  EXPECT_FALSE(zt::path_exists(edir + "/engine.log"));
  EXPECT_TRUE(zt::read_all(other.file("fake_llama_requests.log")).empty());  // nothing was sent to it
  fake.stop(2);
}

TEST_F(StartPort, AdoptedServerIsLabelledOnceByItsCommandLine) {
  gpu_machine();
  // On a GPU machine: a CPU server stays CPU, a GPU one is GPU, and one whose command line
  // names no layer count takes the probe's answer.
  struct Case {
    std::vector<std::string> ngl;
    eng::EngineMode mode;
    // Whether the start is expected to ask nvidia-smi for the GPU listing.
    bool probed;
  } cases[] = {
      {{"-ngl", "0"}, eng::EngineMode::CPU, false},
      {{"--n-gpu-layers", "999"}, eng::EngineMode::GPU, false},
      {{}, eng::EngineMode::GPU, true},
  };
  const std::string smi_log = dir.file("smi.log");
  for (const auto& c : cases) {
    zt::TempDir fdir("zerafin-adopted");
    zt::ChildProcess fake;
    zt::ChildOptions o;
    o.cwd = fdir.path();
    std::vector<std::string> argv = {zt::fake_llama_path(), "-m", "x", "--host", "127.0.0.1", "--port", "5002"};
    argv.insert(argv.end(), c.ngl.begin(), c.ngl.end());
    // Started as the test's own user, which is what sets it apart from the refused server in the
    // previous test.
    ASSERT_TRUE(fake.start(argv, o));
    ASSERT_TRUE(zt::wait_until([] { return eng::is_running(); }, 10)) << fake.output();
    reset();
    // Cleared just before the start, so that a listing found afterwards was asked for by the
    // start.
    unlink(smi_log.c_str());
    ASSERT_TRUE(eng::ensure_started(5));
    EXPECT_EQ(eng::ENGINE_MODE.load(), c.mode) << c.ngl.size();
    EXPECT_TRUE(eng::model_loaded());
    // Completions keep the label and ask nvidia-smi nothing.
    bool probed = zt::read_all(smi_log).find("name,memory.total") != std::string::npos;
    EXPECT_EQ(probed, c.probed);
    // Cleared again, so the empty-log check below covers the completions alone.
    unlink(smi_log.c_str());
    for (int i = 0; i < 3; ++i) eng::generate(U"p");
    EXPECT_EQ(eng::ENGINE_MODE.load(), c.mode);
    EXPECT_EQ(zt::read_all(smi_log), "");
    EXPECT_TRUE(processes_of(exe).empty());  // adopted, nothing launched
    fake.stop(2);
    // The next case would otherwise adopt this server and be judged by the wrong command line.
    ASSERT_TRUE(zt::wait_until([] { return !eng::is_running(); }, 10));
  }
}

TEST_F(StartPort, CpuFallbackWithUnwritableLockKeepsItsMode) {
  gpu_machine();
  // "nogpu.txt" cannot be written (a link into a missing directory): the fallback runs on,
  // and the server it launched with -ngl 0 stays "CPU" although the GPU probe still passes.
  ASSERT_EQ(symlink(dir.file("missing/nogpu.txt").c_str(), (edir + "/nogpu.txt").c_str()), 0);
  zt::write_all(edir + "/fake_llama.json", "{\"never_healthy\": \"gpu\"}");
  reset();
  ASSERT_TRUE(eng::ensure_started(3)) << take_log();
  EXPECT_EQ(launched_args(), cpu_args());
  EXPECT_FALSE(zt::path_exists(edir + "/nogpu.auto"));
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  // Guards the test's premise: the probe still answers yes, so any call below that worked out the
  // mode anew would flip the label to GPU.
  ASSERT_TRUE(eng::_detect_gpu());
  EXPECT_EQ(eng::generate(U"<|im_start|>user\n一段<|im_end|>\n"), U"一段");
  eng::generate_stream(U"p");
  EXPECT_TRUE(eng::ensure_started());
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  EXPECT_EQ(eng::engine_mode_name(), std::string("CPU"));
}

TEST_F(StartPort, HangingNvidiaSmiCostsTheStartNotEachCompletion) {
  gpu_machine();
  // The GPU listing hangs (killed by its 5 s time-out each run); the other queries answer.
  const std::string smi_log = dir.file("smi.log");
  // Every call is logged before it is answered, so even the one that hangs is counted. exec
  // replaces the shell with sleep, so killing the process ends the sleep too and leaves no child
  // behind.
  zerafin::enginetest::write_script(
      bin + "/nvidia-smi", "echo \"$*\" >> '" + smi_log +
                               "'\n"
                               "case \"$*\" in\n"
                               "  \"\") echo 'CUDA Version: 12.4';;\n"
                               "  \"--query-gpu=name --format=csv,noheader\") echo 'NVIDIA GeForce RTX 3060';;\n"
                               "  \"--query-gpu=name,memory.total --format=csv,noheader\") exec sleep 60;;\n"
                               "  *) exit 3;;\n"
                               "esac\n");
  reset();
  ASSERT_TRUE(eng::ensure_started(30)) << take_log();
  EXPECT_EQ(launched_args(), cpu_args());
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  // One listing for the start: the automatic CPU lock and the layer count share it.
  EXPECT_EQ(zerafin::enginetest::count_of(zt::read_all(smi_log), "name,memory.total"), 1u);
  unlink(smi_log.c_str());
  for (int i = 0; i < 4; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(eng::generate(U"<|im_start|>user\n快<|im_end|>\n"), U"快");
    eng::generate_stream(U"<|im_start|>user\n快<|im_end|>\n");
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The limit covers both completions of a round and is half the probe's time-out, so a single
    // probe in either would exceed it.
    EXPECT_LT(secs, 2.5) << "a completion waited for the GPU probe";  // the probe alone takes 5 s
  }
  EXPECT_EQ(zt::read_all(smi_log), "");
}

TEST_F(StartPort, GpuMachineWithOnlyTheCpuBuildLaunchesIt) {
  gpu_machine();
  // The CPU-only build beside the program, no CUDA build anywhere (and no executable in the
  // program directory, the last candidate).
  unlink(exe.c_str());
  const std::string cpu_dir = dir.file("top/prog/ZerafinAPI_cpu");
  const std::string cpu_exe = cpu_dir + "/ZerafinAPI.exe";
  zt::make_dirs(cpu_dir);
  ASSERT_TRUE(zt::copy_file(zt::fake_llama_path(), cpu_exe, 0755));
  zt::write_all(cpu_dir + "/Zerafin.lmke", "GGUF model");
  // reset() would fail here, as it expects edir and this test expects cpu_dir. For the same reason
  // launched_args() is not used below.
  eng::reset_for_tests(base);
  zerafin::log_capture_start();
  ASSERT_EQ(eng::state().dir, cpu_dir);
  bool ok = eng::ensure_started(20);
  std::string l = take_log();
  auto v = zerafin::parse_json(zt::read_all(cpu_dir + "/fake_llama_args.json"));
  // TearDown only looks for servers run from exe, so this one is stopped here, and before the
  // assertions: a fatal failure would return early and leave it holding port 5002.
  for (pid_t p : processes_of(cpu_exe)) zt::stop_pid(p, 2);
  ASSERT_TRUE(ok) << l;
  ASSERT_TRUE(v && v->is_array()) << l;
  std::vector<std::string> args;
  for (const auto& a : *v) args.push_back(a.get<std::string>());
  int np = eng::_cpu_parallel_slots();
  EXPECT_EQ(args, (std::vector<std::string>{cpu_exe, "-m", cpu_dir + "/Zerafin.lmke", "--host", "127.0.0.1", "--port",
                                            "5002", "-c", "8192", "-ngl", "0", "-np", std::to_string(np), "-t",
                                            std::to_string(eng::_cpu_threads(np))}));
  EXPECT_EQ(eng::ENGINE_MODE.load(), eng::EngineMode::CPU);
  EXPECT_EQ(l.find("未找到"), std::string::npos) << l;
}
