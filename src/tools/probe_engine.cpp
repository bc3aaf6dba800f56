// zerafin-probe entries of the engine client's and the service's pure functions, and of
// the machine probes (which run nvidia-smi, wmic and PowerShell as the service would).
#include "common/http.h"
#include "engine/internal.h"
#include "service/service.h"
#include "tools/probe_registry.h"

namespace {

using zerafin::json;
using namespace zerafin::probe;
namespace eng = zerafin::engine;

}  // namespace

ZERAFIN_PROBE("_is_ascii_path") { return eng::_is_ascii_path(zerafin::to_utf8(arg_text(args, 0))); }
// [prompt, max_new, sample, temperature, stream] -> the completion request body.
ZERAFIN_PROBE("completion_body") {
  eng::GenerateOptions o;
  o.max_new = int(arg_int(args, 1, 200));
  o.sample = arg_bool(args, 2, false);
  o.temperature = arg_double(args, 3, 0.0);
  return eng::completion_body(arg_text(args, 0), o, arg_bool(args, 4, false));
}
// [total GiB, available GiB, physical cores] -> CPU parallel slots.
ZERAFIN_PROBE("_cpu_parallel_slots") {
  return eng::cpu_slots_for(arg_double(args, 0), arg_double(args, 1), int(arg_int(args, 2)));
}
// [logical processors, np] -> CPU threads.
ZERAFIN_PROBE("_cpu_threads") { return eng::cpu_threads_for(unsigned(arg_int(args, 0)), int(arg_int(args, 1, 1)), 4); }
ZERAFIN_PROBE("_physical_cores") { return eng::_physical_cores(); }
ZERAFIN_PROBE("_detect_gpu") { return eng::_detect_gpu(); }
ZERAFIN_PROBE("_gpu_vram_gb") {
  auto v = eng::_gpu_vram_gb();
  return v ? json(*v) : json(nullptr);
}
ZERAFIN_PROBE("_scan_nvcuda_symbol") { return eng::_scan_nvcuda_symbol(); }
ZERAFIN_PROBE("_is_encrypted_model") { return eng::_is_encrypted_model(zerafin::to_utf8(arg_text(args, 0))); }
// [level value] -> 1..5, or {"error": message}.
ZERAFIN_PROBE("_map_level") {
  try {
    return json(zerafin::service::_map_level(args.size() > 0 ? args[0] : json(2)));
  } catch (const zerafin::RequestError& e) {
    return json{{"error", e.what()}};
  }
}
