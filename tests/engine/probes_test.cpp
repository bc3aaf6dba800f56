// Machine probes with fake nvidia-smi, wmic and PowerShell on a PATH the test builds, and a
// fake SystemRoot holding the driver library.
#include <gtest/gtest.h>

#include "common/log.h"
#include "engine/internal.h"
#include "engine_test_util.h"
#include "platform/memory.h"

namespace eng = zerafin::engine;
namespace zt = zerafin::testing;
using zerafin::enginetest::EnvGuard;
using zerafin::enginetest::PeSpec;
using zerafin::enginetest::SmiAnswers;

namespace {

// Builds a small Windows-like machine in a temporary directory: bin goes on PATH for the fake
// tools, sys is the SystemRoot for the driver library, and base is the application directory. A
// test installs scripts and files, then calls reset(), which SetUp leaves to it, and then asks the
// engine. The fake nvidia-smi adds a line to smi_log per run, which smi_runs() counts over the
// whole test.
class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = dir.file("bin");
    sys = dir.file("sys");
    base = dir.file("top/prog/app");
    zt::make_dirs(bin);
    zt::make_dirs(sys + "/System32");
    zt::make_dirs(base);
    // An engine in the program directory itself, the last candidate: the engine directory
    // whatever the GPU test answers.
    zt::write_all(base + "/ZerafinAPI.exe", "x", 0755);
    zt::write_all(base + "/Zerafin.lmke", "x");
    env.set("PATH", bin + ":/usr/bin:/bin");
    env.set("SystemRoot", sys);
    // Values inherited from the caller's shell would change the answers, so these settings start
    // out absent.
    env.unset("ZERAFIN_FORCE_CPU");
    env.unset("ZERAFIN_ALLOW_CUDA11");
    env.unset("ZERAFIN_DRIVE_C");
    env.unset("ZERAFIN_DRIVE_D");
    smi_log = dir.file("smi.log");
  }
  void TearDown() override { zerafin::log_capture_take(); }  // stops capture

  // Puts the same script in either place or both. Both copies write to one smi_log, so runs are
  // counted wherever the tool was found.
  void install_smi(const SmiAnswers& a, bool on_path = true, bool in_system32 = false) {
    std::string script = zerafin::enginetest::smi_script(a, smi_log);
    if (on_path) zerafin::enginetest::write_script(bin + "/nvidia-smi", script);
    if (in_system32) zerafin::enginetest::write_script(sys + "/System32/nvidia-smi.exe", script);
  }
  // Without the export the image is still well formed and lists another name, so a scan fails for
  // the missing name and not for a broken file.
  void install_nvcuda(bool with_export, const std::string& sub = "System32", bool plus = true) {
    PeSpec s;
    s.plus = plus;
    s.names = {"cuInit", with_export ? "cuMemAddressReserve" : "cuMemCreate"};
    zt::make_dirs(sys + "/" + sub);
    zt::write_all(sys + "/" + sub + "/nvcuda.dll", zerafin::enginetest::build_pe(s));
  }
  // A GPU-ready machine: driver library with the export, nvidia-smi, CUDA libraries in dir.
  void gpu_machine(const std::string& engine_dir, const SmiAnswers& a = {}) {
    install_nvcuda(true);
    install_smi(a);
    zt::make_dirs(engine_dir);
    zt::write_all(engine_dir + "/ggml-cuda.dll", "x");
    zt::write_all(engine_dir + "/cudart64_12.dll", "x");
  }
  // Makes the engine forget cached answers and choose its directory again, so it has to follow the
  // setup that a test wants seen.
  void reset() {
    eng::reset_for_tests(base);
    zerafin::log_capture_start();
  }
  int smi_runs() {
    std::string log = zt::read_all(smi_log);
    return int(std::count(log.begin(), log.end(), '\n'));
  }

  zt::TempDir dir{"zerafin-probes"};
  EnvGuard env;
  std::string bin, sys, base, smi_log;
};

}  // namespace

TEST_F(Machine, PhysicalCoresFromWmicPowerShellOrHalfTheLogicalCount) {
  // In the third case 0 and 65 are both rejected, so PowerShell's "Sum: 6" gives 6. In the fourth
  // 65 is rejected and PowerShell's 12 is dropped for its exit status 1, which leaves half the
  // logical count.
  struct Case {
    std::optional<std::string> wmic, ps;
    int ps_exit;
    int want;  // 0: half the logical count
  } cases[] = {
      {"NumberOfCores  \n8\n\n", std::nullopt, 0, 8},
      {std::nullopt, "12\r\n", 0, 12},
      {"NumberOfCores\n0\n65\n", "Sum: 6\n", 0, 6},
      {"NumberOfCores\n65\n", "12\n", 1, 0},  // PowerShell's exit status must be 0
      {std::nullopt, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    unlink((bin + "/wmic").c_str());
    unlink((bin + "/powershell").c_str());
    if (c.wmic) zerafin::enginetest::write_script(bin + "/wmic", "printf '%s' '" + *c.wmic + "'\n");
    if (c.ps)
      zerafin::enginetest::write_script(bin + "/powershell", "echo \"$*\" >> '" + dir.file("ps.log") +
                                                                 "'\nprintf '%s' '" + *c.ps + "'\nexit " +
                                                                 std::to_string(c.ps_exit) + "\n");
    reset();
    int want = c.want ? c.want : std::max(1, int(zerafin::platform::logical_cpu_count() / 2));
    EXPECT_EQ(eng::_physical_cores(), want) << c.want;
  }
  // PowerShell gets the command line with its inner quotes through the shell.
  std::string ps_log = zt::read_all(dir.file("ps.log"));
  // If the inner quotes were lost, the shell would take the pipes for itself and the logged
  // arguments would end before the first one.
  EXPECT_NE(ps_log.find("-NoProfile -Command Get-CimInstance Win32_Processor | Measure-Object -Property "
                        "NumberOfCores -Sum | Select-Object -ExpandProperty Sum"),
            std::string::npos)
      << ps_log;
  // Cached: a changed tool is not asked again.
  zerafin::enginetest::write_script(bin + "/wmic", "echo 16\n");
  reset();
  EXPECT_EQ(eng::_physical_cores(), 16);
  zerafin::enginetest::write_script(bin + "/wmic", "echo 2\n");
  EXPECT_EQ(eng::_physical_cores(), 16);
}

TEST(CpuSizing, SlotAndThreadRules) {
  // The rows stand close to the limits: with 64 in total and 16 cores, 5.9 available gives 1 slot
  // and 6.0 gives 4. With a total of 11.9, 6 cores give 2 slots but 5 give 1, while 4 cores reach
  // 2 when the total is 16.0. Three cores stay at 1 even with 64 in total.
  struct Slots {
    double total, avail;
    int cores, want;
  } slots[] = {
      {16.0, 10.0, 4, 2}, {32, 20, 8, 4},    {11.9, 8, 6, 2},   {11.9, 8, 5, 1},
      {11.9, 8, 4, 1},    {64, 5.9, 16, 1},  {64, 6.0, 16, 4},  {12.0, 8, 8, 4},
      {64, 32, 3, 1},     {16.0, 8.0, 8, 4}, {16.0, 8.0, 6, 2}, {16.0, 8.0, 4, 2},  // the starting values
  };
  for (const auto& s : slots)
    EXPECT_EQ(eng::cpu_slots_for(s.total, s.avail, s.cores), s.want) << s.total << " " << s.avail << " " << s.cores;
  // The wanted values fit logical / np held between 1 and 8: 16 / 4 = 4, 32 / 1 is cut to 8, and 2
  // / 4 = 0 is raised to 1. With a logical count of 0 the 6 physical cores are taken.
  struct Threads {
    unsigned logical;
    int np, physical, want;
  } threads[] = {{8, 2, 4, 4}, {16, 4, 8, 4}, {32, 1, 16, 8}, {2, 4, 1, 1}, {0, 1, 6, 6}, {12, 3, 6, 4}};
  for (const auto& t : threads)
    EXPECT_EQ(eng::cpu_threads_for(t.logical, t.np, t.physical), t.want) << t.logical << " " << t.np;
}

TEST(CpuSizing, MeminfoParsing) {
  auto m =
      zerafin::platform::parse_meminfo("MemTotal:       16318504 kB\nMemFree:  1 kB\nMemAvailable:    8159252 kB\n");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total_phys, 16318504ull * 1024);
  EXPECT_EQ(m->avail_phys, 8159252ull * 1024);
  // Without MemAvailable there is no result at all, not one with a zero in it.
  EXPECT_FALSE(zerafin::platform::parse_meminfo("MemTotal: 5 kB\n"));
  EXPECT_TRUE(zerafin::platform::memory_status());
}

TEST_F(Machine, DriverGateWithoutDriverLibraryRunsNoNvidiaSmi) {
  // nvidia-smi would answer, so the count of 0 below shows that the missing library settles both
  // questions before the tool is tried.
  install_smi({});
  reset();
  EXPECT_FALSE(eng::_nvcuda_supports_vmm());
  EXPECT_EQ(eng::nvcuda_fail_reason_text(), "系统未安装 NVIDIA 驱动（System32\\nvcuda.dll 不存在）");
  EXPECT_FALSE(eng::_has_real_nvidia_gpu());
  EXPECT_EQ(smi_runs(), 0);
}

TEST_F(Machine, ExportScanReadsLaterCandidatesAndReportsTheFirstFile) {
  // The first library lacks the export and the second has it, so the scan must go on past a
  // well-formed file that does not match, and must read the PE32 layout too.
  install_nvcuda(false, "System32");
  install_nvcuda(true, "SysWOW64", /*plus=*/false);
  install_smi({});
  reset();
  EXPECT_TRUE(eng::_scan_nvcuda_symbol());

  // Only the library without the export: the reason names the first existing file.
  unlink((sys + "/SysWOW64/nvcuda.dll").c_str());
  reset();
  EXPECT_FALSE(eng::_nvcuda_supports_vmm());
  std::string path = sys + "/System32/nvcuda.dll";
  EXPECT_EQ(eng::nvcuda_fail_reason_text(), "nvcuda.dll 存在（" + std::to_string(zt::read_all(path).size()) +
                                                " 字节）但不含 cuMemAddressReserve：" + path);

  // A truncated first file ends the whole scan, even though a later file has the export.
  install_nvcuda(true, "SysWOW64");
  // 202 bytes end inside the optional header, before the export table address at 0x80 + 24 + 112 =
  // 264. Such a file aborts the scan, while a well-formed one without the export lets it go on.
  zt::write_all(path, zt::read_all(path).substr(0, 0x80 + 24 + 50));
  reset();
  EXPECT_FALSE(eng::_scan_nvcuda_symbol());
}

TEST_F(Machine, CudaDriverVersionFromTableOrDriverNumber) {
  // The header's CUDA version decides when it can be parsed, with or without "UMD" in it.
  // Otherwise the driver number is used: 525.01 passes and 524.99 does not. An empty string makes
  // the fake print nothing with exit 0, while nullopt makes it exit 9, the code the last reason
  // names.
  struct Case {
    std::optional<std::string> table, driver;
    bool want;
    std::string reason;  // expected reason when false
  } cases[] = {
      {"CUDA Version: 12.0\n", "", true, ""},
      {"| Driver Version: 580.1   CUDA UMD Version: 13.4 |\n", "", true, ""},
      {"CUDA Version: 11.8\n", "", false, "驱动仅支持 CUDA 11.8（需 >=12.0）"},
      {"no header here\n", "551.86\n", true, ""},
      {"no header here\n", "525.01\n", true, ""},
      {"no header here\n", "524.99\n", false, "nvidia-smi 输出无法解析出 CUDA 版本（两代头部格式均失配）"},
      {"no header here\n", "520.61\n", false, "nvidia-smi 输出无法解析出 CUDA 版本（两代头部格式均失配）"},
      {std::nullopt, "", false, "nvidia-smi 返回码 9，取不到驱动信息"},
  };
  for (const auto& c : cases) {
    SmiAnswers a;
    a.table = c.table;
    a.driver = c.driver;
    install_smi(a, true, true);
    reset();
    EXPECT_EQ(eng::_cuda12_driver_ok(), c.want) << c.table.value_or("(exit 9)");
    if (!c.want) {
      EXPECT_EQ(eng::cuda12_fail_reason_text(), c.reason);
    }
  }
  // A driver below CUDA 12 is logged once and cached.
  SmiAnswers old;
  old.table = "CUDA Version: 11.8\n";
  install_smi(old);
  reset();
  EXPECT_FALSE(eng::_cuda12_driver_ok());
  int runs = smi_runs();
  EXPECT_FALSE(eng::_cuda12_driver_ok());
  EXPECT_EQ(smi_runs(), runs);
  EXPECT_EQ(zerafin::enginetest::take_log(), "[ZerafinAPI] 驱动仅支持 CUDA 11.8（需 >=12.0），改用 CPU 推理\n");
}

TEST_F(Machine, DriverCheckSettingsAndMissingTool) {
  SmiAnswers old;
  old.table = "CUDA Version: 11.8\n";
  install_smi(old);
  reset();
  // Both settings are on, and forcing the CPU wins. With " 1" the first no longer counts, and the
  // second lets the 11.8 driver pass. No reset lies between, so the settings are read again on the
  // second call and, as the count of 0 shows, before nvidia-smi is run.
  env.set("ZERAFIN_FORCE_CPU", "1");
  env.set("ZERAFIN_ALLOW_CUDA11", "1");
  EXPECT_FALSE(eng::_cuda12_driver_ok());
  EXPECT_EQ(eng::cuda12_fail_reason_text(), "环境变量 ZERAFIN_FORCE_CPU=1 强制走 CPU");
  env.set("ZERAFIN_FORCE_CPU", " 1");
  EXPECT_TRUE(eng::_cuda12_driver_ok());
  EXPECT_EQ(smi_runs(), 0);

  // No nvidia-smi anywhere: false, the exception reason, nothing cached.
  env.unset("ZERAFIN_FORCE_CPU");
  env.unset("ZERAFIN_ALLOW_CUDA11");
  unlink((bin + "/nvidia-smi").c_str());
  // The library check has to pass first, or the gate would never reach the missing nvidia-smi.
  install_nvcuda(true);
  reset();
  EXPECT_FALSE(eng::_nvcuda_supports_vmm());
  std::string why = eng::nvcuda_fail_reason_text();
  EXPECT_EQ(why.rfind("nvidia-smi 调用异常: ", 0), 0u) << why;
  // Measured after from_utf8, so the limit of 60 on the exception text counts characters and not
  // UTF-8 bytes.
  EXPECT_LE(zerafin::from_utf8(why).size(), zerafin::from_utf8("nvidia-smi 调用异常: ").size() + 60);
  // Installed later: the next gate call probes again and passes.
  install_smi({});
  EXPECT_TRUE(eng::_nvcuda_supports_vmm());
}

TEST_F(Machine, GpuDetectionGates) {
  const std::string edir = base;
  gpu_machine(edir);
  reset();
  ASSERT_EQ(eng::state().dir, base);
  EXPECT_TRUE(eng::_detect_gpu());
  EXPECT_EQ(eng::_gpu_layers(), 999);
  EXPECT_TRUE(eng::_detect_gpu());
  EXPECT_EQ(zerafin::enginetest::take_log(), "[ZerafinAPI] 检测到 NVIDIA GPU: NVIDIA GeForce RTX 3060, 12288 MiB\n");

  // The CPU lock file decides at once, silently.
  zt::write_all(edir + "/nogpu.txt", "x");
  int runs = smi_runs();
  EXPECT_FALSE(eng::_detect_gpu());
  EXPECT_EQ(eng::_gpu_layers(), 0);
  EXPECT_EQ(smi_runs(), runs);
  EXPECT_EQ(zerafin::enginetest::take_log(), "");
  unlink((edir + "/nogpu.txt").c_str());

  // No reset follows, so the libraries are looked up again even after an earlier success, while
  // the message appears once for the two calls.
  unlink((edir + "/cudart64_12.dll").c_str());
  EXPECT_FALSE(eng::_detect_gpu());
  EXPECT_FALSE(eng::_detect_gpu());
  EXPECT_EQ(zerafin::enginetest::take_log(), "[ZerafinAPI] CUDA 运行库不完整，使用 CPU 推理\n");
}

TEST_F(Machine, GpuListingFallsBackToSystem32AndCutsTheName) {
  const std::string edir = base;
  SmiAnswers blank;
  // White space with exit 0 counts as no listing, which sends the engine on to System32.
  blank.name_mem = "   \n";
  gpu_machine(edir, blank);
  SmiAnswers good;
  // Only the first line is reported, and its 70 characters are cut to 60.
  good.name_mem = std::string(70, 'G') + "\nsecond gpu\n";
  zerafin::enginetest::write_script(sys + "/System32/nvidia-smi.exe", zerafin::enginetest::smi_script(good, smi_log));
  reset();
  EXPECT_TRUE(eng::_detect_gpu());
  EXPECT_EQ(zerafin::enginetest::take_log(), "[ZerafinAPI] 检测到 NVIDIA GPU: " + std::string(60, 'G') + "\n");

  // Neither candidate lists a GPU: two runs per call, the decision printed once.
  zerafin::enginetest::write_script(sys + "/System32/nvidia-smi.exe", zerafin::enginetest::smi_script(blank, smi_log));
  int before = smi_runs();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(eng::_detect_gpu());
  // 3 calls times 2 candidates: a failed listing is not cached, only its message is held back
  // after the first time.
  EXPECT_EQ(smi_runs() - before, 6);
  EXPECT_EQ(zerafin::enginetest::take_log(), "[ZerafinAPI] nvidia-smi 未枚举到可用 NVIDIA GPU，使用 CPU 推理\n");
}

TEST_F(Machine, DriverFailureReasonIsLogged) {
  // Nothing is installed, and base has no CUDA libraries either; the driver is the reason given,
  // so it is checked first.
  reset();
  EXPECT_FALSE(eng::_detect_gpu());
  EXPECT_EQ(zerafin::enginetest::take_log(),
            "[ZerafinAPI] CUDA 不可用，使用 CPU 推理（原因：系统未安装 NVIDIA 驱动（System32\\nvcuda.dll 不存在））\n");
}

TEST_F(Machine, GpuSlotsAndAutomaticCpuLock) {
  zerafin::enginetest::write_script(bin + "/wmic", "echo NumberOfCores; echo 4\n");
  // 4000 is below 4096 and gives 1 slot. From 4096 on the compute capability decides: at 8192, 8.0
  // and 8.6 give 2 while 7.5 and 8.9 give 4. A missing amount does not count as small, so 8.6
  // alone still gives 2; with the capability missing too, the answer is 4.
  struct Case {
    std::optional<std::string> mem, cap;
    int slots;
    bool lock;
  } cases[] = {
      {"4000 MiB", "8.6", 1, true},          {"4096 MiB", "8.6", 2, false},   {"8192 MiB", "8.6", 2, false},
      {"8192 MiB", "8.0", 2, false},         {"8192 MiB", "8.9", 4, false},   {"8192 MiB", "7.5", 4, false},
      {"24576 MiB", "9.0", 4, false},        {std::nullopt, "8.6", 2, false}, {std::nullopt, std::nullopt, 4, false},
      {"1.2.3 MiB", std::nullopt, 4, false},
  };
  const std::string edir = base;
  for (const auto& c : cases) {
    // Both leftovers must go: nogpu.auto alone would keep a later case from being locked, as the
    // end of this test shows.
    unlink((edir + "/nogpu.txt").c_str());
    unlink((edir + "/nogpu.auto").c_str());
    SmiAnswers a;
    a.mem = c.mem;
    a.cap = c.cap;
    gpu_machine(edir, a);
    reset();
    EXPECT_EQ(eng::_gpu_parallel_slots(), c.slots) << c.mem.value_or("-") << " " << c.cap.value_or("-");
    eng::_ensure_auto_nogpu();
    EXPECT_EQ(zt::path_exists(edir + "/nogpu.txt"), c.lock) << c.mem.value_or("-");
    if (c.lock) {
      EXPECT_EQ(zt::read_all(edir + "/nogpu.txt"), "cpu-auto: 弱显卡显存<4G + CPU核心>=4，自动启用CPU推理\n");
      EXPECT_EQ(zt::read_all(edir + "/nogpu.auto"), "auto");
      EXPECT_NE(
          zerafin::enginetest::take_log().find("[ZerafinAPI] 检测到弱显卡+较强CPU，已自动启用CPU推理（nogpu.txt）\n"),
          std::string::npos);
    }
  }
  // A user who deleted nogpu.txt by hand keeps GPU mode.
  unlink((edir + "/nogpu.txt").c_str());
  // The marker without its lock file is how a deletion by hand is recognised; 3000 MiB and four
  // cores would otherwise bring the lock back.
  zt::write_all(edir + "/nogpu.auto", "auto");
  SmiAnswers weak;
  weak.mem = "3000 MiB";
  gpu_machine(edir, weak);
  reset();
  EXPECT_FALSE(eng::_should_auto_cpu());
  // Three physical cores: no lock either.
  unlink((edir + "/nogpu.auto").c_str());
  zerafin::enginetest::write_script(bin + "/wmic", "echo 3\n");
  reset();
  EXPECT_FALSE(eng::_should_auto_cpu());
}

TEST_F(Machine, EngineDirectoryCandidatesAndChoice) {
  const std::string root = dir.file("top/prog"), grand = dir.file("top");
  zt::make_dirs(dir.file("d"));
  zt::make_dirs(dir.file("c"));
  env.set("ZERAFIN_DRIVE_D", dir.file("d"));
  env.set("ZERAFIN_DRIVE_C", dir.file("c"));
  // base is top/prog/app, so root is its parent and grand its grandparent. Within each kind the
  // order is parent, grandparent, D, C.
  std::vector<std::string> cpu_first = {
      root + "/ZerafinAPI_cpu", grand + "/ZerafinAPI_cpu", dir.file("d/ZerafinAPI_cpu"), dir.file("c/ZerafinAPI_cpu"),
      root + "/ZerafinAPI",     grand + "/ZerafinAPI",     dir.file("d/ZerafinAPI"),     dir.file("c/ZerafinAPI")};
  EXPECT_EQ(eng::_resolve_engine_dirs(base, false), cpu_first);
  std::vector<std::string> cuda_first(cpu_first.begin() + 4, cpu_first.end());
  cuda_first.insert(cuda_first.end(), cpu_first.begin(), cpu_first.begin() + 4);
  EXPECT_EQ(eng::_resolve_engine_dirs(base, true), cuda_first);
  env.unset("ZERAFIN_DRIVE_D");
  EXPECT_EQ(
      eng::_resolve_engine_dirs(base, true),
      (std::vector<std::string>{root + "/ZerafinAPI", grand + "/ZerafinAPI", dir.file("c/ZerafinAPI"),
                                root + "/ZerafinAPI_cpu", grand + "/ZerafinAPI_cpu", dir.file("c/ZerafinAPI_cpu")}));
  env.set("ZERAFIN_DRIVE_D", dir.file("d"));

  auto put = [&](const std::string& d, bool exe, const std::vector<std::string>& models) {
    zt::make_dirs(d);
    if (exe) zt::write_all(d + "/ZerafinAPI.exe", "x", 0755);
    for (const auto& m : models) zt::write_all(d + "/" + m, "x");
  };
  // Only C:\ZerafinAPI, no GPU: chosen (place 8).
  put(dir.file("c/ZerafinAPI"), true, {"Zerafin.lmke"});
  reset();
  EXPECT_EQ(eng::state().dir, dir.file("c/ZerafinAPI"));
  EXPECT_EQ(eng::state().model, dir.file("c/ZerafinAPI/Zerafin.lmke"));

  // The executable without a model first, executable and both models in the third place.
  put(root + "/ZerafinAPI_cpu", true, {});
  // Place 1 has no model and is passed over for this one, and of two models in one directory
  // Zerafin.enc is preferred.
  put(dir.file("d/ZerafinAPI_cpu"), true, {"Zerafin.lmke", "Zerafin.enc"});
  reset();
  EXPECT_EQ(eng::state().dir, dir.file("d/ZerafinAPI_cpu"));
  EXPECT_EQ(eng::state().model, dir.file("d/ZerafinAPI_cpu/Zerafin.enc"));

  // Only the first has the executable, so it is returned without a model. After the put below the
  // last candidate has one too, and the later of the two wins.
  auto choice = eng::choose_engine_dir({root + "/ZerafinAPI_cpu", grand + "/none", dir.file("c/ZerafinAPI_cpu")});
  EXPECT_EQ(choice.dir, root + "/ZerafinAPI_cpu");
  EXPECT_FALSE(choice.model);
  put(dir.file("c/ZerafinAPI_cpu"), true, {});
  choice = eng::choose_engine_dir({root + "/ZerafinAPI_cpu", grand + "/none", dir.file("c/ZerafinAPI_cpu")});
  EXPECT_EQ(choice.dir, dir.file("c/ZerafinAPI_cpu"));  // the last holding the executable
  EXPECT_EQ(choice.exe, dir.file("c/ZerafinAPI_cpu/ZerafinAPI.exe"));
  EXPECT_FALSE(choice.model);
  // Nothing anywhere: the first candidate, no executable.
  choice = eng::choose_engine_dir({grand + "/a", grand + "/b"});
  EXPECT_EQ(choice.dir, grand + "/a");
  EXPECT_FALSE(choice.exe);

  // Non-ASCII paths are never chosen.
  const std::string cn = dir.file("目录/ZerafinAPI");
  // A complete engine in first place, so only the non-ASCII path can be why the next one is taken.
  put(cn, true, {"Zerafin.lmke"});
  choice = eng::choose_engine_dir({cn, dir.file("c/ZerafinAPI")});
  EXPECT_EQ(choice.dir, dir.file("c/ZerafinAPI"));
  EXPECT_FALSE(eng::_is_ascii_path("a/é"));
  EXPECT_TRUE(eng::_is_ascii_path("/tmp/x y"));
}
