// zerafin-probe entries of the number protection. Integer arguments are JSON integers;
// a fraction is dropped first.
#include "numbers/numbers.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::jstr;
using namespace zerafin::probe;
namespace nb = zerafin::numbers;
}  // namespace

ZERAFIN_PROBE("num_to_cn") { return jstr(nb::num_to_cn(arg_int(args, 0))); }
// Values beyond a 64-bit integer have no full form.
ZERAFIN_PROBE("num_to_cn_full") {
  if (has_arg(args, 0) && (args[0].is_number_unsigned() || args[0].is_number_float()) &&
      !(args[0].get<double>() < 1e12 && args[0].get<double>() > -1e12))
    return jstr(U"");
  return jstr(nb::num_to_cn_full(arg_int(args, 0)));
}
ZERAFIN_PROBE("_cn_small_full") { return jstr(nb::_cn_small_full(arg_int(args, 0))); }
ZERAFIN_PROBE("_cn_remainder") { return jstr(nb::_cn_remainder(arg_int(args, 0))); }
ZERAFIN_PROBE("cn_to_int") { return nb::cn_to_int(arg_text(args, 0)); }
ZERAFIN_PROBE("mix_cn_numbers") { return jstr(nb::mix_cn_numbers(arg_text(args, 0))); }
ZERAFIN_PROBE("cn_percent_to_arabic") { return jstr(nb::cn_percent_to_arabic(arg_text(args, 0))); }
ZERAFIN_PROBE("_protect_nums") { return jstr(nb::_protect_nums(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_restore_cn_ranks") { return jstr(nb::_restore_cn_ranks(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_detect_time_misread") { return nb::_detect_time_misread(arg_text(args, 0), arg_text(args, 1)); }
