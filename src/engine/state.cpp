// The engine client's module state and the choice of the engine directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/files.h"
#include "engine/internal.h"
#include "platform/drives.h"

namespace zerafin::engine {

std::atomic<EngineMode> ENGINE_MODE{EngineMode::CPU};

const char* engine_mode_name() { return engine_is_gpu() ? "GPU" : "CPU"; }

namespace {
std::mutex STATE_MU;
std::unique_ptr<EngineState> STATE;
std::optional<std::string> CAPTURED_PASSWORD;  // written once, before other threads

std::unique_ptr<EngineState> build_state(const std::string& base) {
  auto st = std::make_unique<EngineState>();
  st->base = base;
  st->root = parent_dir(base);
  st->candidates = _resolve_engine_dirs(base, _has_real_nvidia_gpu());
  st->candidates.push_back(base);
  DirChoice c = choose_engine_dir(st->candidates);
  st->dir = c.dir;
  st->exe = c.exe;
  st->model = c.model;
  if (const char* pw = std::getenv(PASSWORD_SETTING))
    st->password = std::string(pw);
  else
    st->password = CAPTURED_PASSWORD;
  return st;
}
}  // namespace

const EngineState& state() {
  std::lock_guard<std::mutex> g(STATE_MU);
  if (!STATE) STATE = build_state(program_dir());
  return *STATE;
}

void init() { (void)state(); }

void capture_secret_settings() {
  const char* pw = std::getenv(PASSWORD_SETTING);
  if (!pw) return;
  CAPTURED_PASSWORD = std::string(pw);
  // unsetenv only takes the entry out of the environment list: the text stays in the
  // process's initial environment block, which /proc/<pid>/environ shows to anyone who may
  // read it. Overwrite the value there (and in any copy of the entry) first.
  const size_t name_len = std::strlen(PASSWORD_SETTING);
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, PASSWORD_SETTING, name_len) == 0 && (*e)[name_len] == '=') {
      char* value = *e + name_len + 1;
      explicit_bzero(value, std::strlen(value));
    }
  unsetenv(PASSWORD_SETTING);
}

void reset_for_tests(const std::string& base) {
  reset_driver_caches();
  reset_gpu_log();
  reset_core_cache();
  reset_tmp_plain();
  reset_start_state();
  std::lock_guard<std::mutex> g(STATE_MU);
  STATE = build_state(base);
}

std::optional<std::string> zerafin_dir() { return state().dir; }
std::optional<std::string> zerafin_exe() { return state().exe; }
std::optional<std::string> zerafin_model() { return state().model; }
std::vector<std::string> engine_search_dirs() { return state().candidates; }

bool _is_ascii_path(std::string_view p) {
  for (unsigned char c : p)
    if (c > 127) return false;
  return true;
}

std::vector<std::string> _resolve_engine_dirs(const std::string& base, bool gpu) {
  const std::string root = parent_dir(base);
  const std::string grand = parent_dir(root);
  std::vector<std::string> out;
  auto add_four = [&](const std::string& name) {
    out.push_back(path_join(root, name));
    out.push_back(path_join(grand, name));
    for (const char* drive : {"D:\\", "C:\\"})
      if (auto p = platform::host_path(std::string(drive) + name)) out.push_back(*p);
  };
  // The CPU-only build comes first without a usable GPU; with one it still comes after the
  // CUDA build, so that a GPU machine with only the CPU build installed finds it.
  if (!gpu) add_four("ZerafinAPI_cpu");
  add_four("ZerafinAPI");
  if (gpu) add_four("ZerafinAPI_cpu");
  return out;
}

DirChoice choose_engine_dir(const std::vector<std::string>& candidates) {
  DirChoice c;
  for (const auto& cand : candidates) {
    if (!_is_ascii_path(cand)) continue;
    std::string exe = path_join(cand, EXE_NAME);
    if (!exists_any(exe)) continue;
    c.dir = cand;
    c.exe = exe;
    for (const char* name : {ENC_MODEL_NAME, PLAIN_MODEL_NAME}) {
      std::string m = path_join(cand, name);
      if (exists_any(m)) {
        c.model = m;
        return c;
      }
    }
  }
  if (!c.exe && !candidates.empty()) c.dir = candidates.front();
  return c;
}

// ---- small helpers ----

bool write_text_file(const std::string& path, std::string_view text, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  auto fail = [&] {
    if (error) *error = errno_text(path);
    return false;
  };
  if (fd < 0) return fail();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      bool r = fail();
      close(fd);
      return r;
    }
    done += size_t(w);
  }
  if (close(fd) != 0) return fail();
  return true;
}

bool write_lock_files(const char* text, std::string* err) {
  const std::string dir = state().dir;
  return write_text_file(path_join(dir, "nogpu.txt"), text, err) &&
         write_text_file(path_join(dir, "nogpu.auto"), "auto", err);
}

bool exists_any(const std::string& p) { return file_exists(p) || dir_exists(p); }

std::string errno_text(const std::string& path) {
  int e = errno;
  return "[Errno " + std::to_string(e) + "] " + std::strerror(e) + ": '" + path + "'";
}

std::string first_chars(std::string_view utf8, size_t n) { return to_utf8(slice(from_utf8(utf8), 0, long(n))); }

}  // namespace zerafin::engine
