// zerafin-probe entries of the number segments and the segment locks.
#include "numbers/numbers.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::json;
using zerafin::jstr;
using namespace zerafin::probe;
namespace nb = zerafin::numbers;
}  // namespace

// Each segment as [text, start, end].
ZERAFIN_PROBE("_num_matches") {
  json out = json::array();
  for (const auto& s : nb::_num_matches(arg_text(args, 0))) out.push_back(json::array({jstr(s.text), s.start, s.end}));
  return out;
}
ZERAFIN_PROBE("_seg_value") {
  auto v = nb::_seg_value(arg_text(args, 0));
  return v ? json(*v) : json(nullptr);
}
ZERAFIN_PROBE("_split_sents") { return text_list(nb::_split_sents(arg_text(args, 0))); }

ZERAFIN_PROBE("restore_numbers") { return jstr(nb::restore_numbers(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_adhesion") { return jstr(nb::lock_adhesion(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_numbers") { return jstr(nb::lock_numbers(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_lock_numbers_seg") { return jstr(nb::_lock_numbers_seg(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_units") { return jstr(nb::lock_units(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_lock_units_seg") { return jstr(nb::_lock_units_seg(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_unit_after") { return jstr(nb::_unit_after(arg_text(args, 0), static_cast<long>(arg_int(args, 1)))); }
