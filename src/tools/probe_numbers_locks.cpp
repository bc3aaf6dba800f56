// zerafin-probe entries of the cleanup-chain number locks and the two number checks.
// Every lock takes [source, rewrite].
#include "numbers/numbers.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::json;
using zerafin::jstr;
using namespace zerafin::probe;
namespace nb = zerafin::numbers;
}  // namespace

ZERAFIN_PROBE("lock_yuan") { return jstr(nb::lock_yuan(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_currency") { return jstr(nb::lock_currency(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_percent") { return jstr(nb::lock_percent(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_magnitude") { return jstr(nb::lock_magnitude(arg_text(args, 0), arg_text(args, 1))); }
// The set as a list in ascending order.
ZERAFIN_PROBE("extract_num_vals") {
  json out = json::array();
  for (long long v : nb::extract_num_vals(arg_text(args, 0))) out.push_back(v);
  return out;
}
ZERAFIN_PROBE("num_magnitude_mismatch") {
  return nb::num_magnitude_mismatch(arg_text(args, 0), arg_text(args, 1), arg_double(args, 2, 3.0));
}
ZERAFIN_PROBE("check_number_mutation") { return nb::check_number_mutation(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("_backfill") { return jstr(nb::_backfill(arg_text(args, 0), arg_text(args, 1), arg_text(args, 2))); }
ZERAFIN_PROBE("lock_vague") { return jstr(nb::lock_vague(arg_text(args, 0), arg_text(args, 1))); }
// Each match as [text, start, end].
ZERAFIN_PROBE("_tail_matches") {
  json out = json::array();
  for (const auto& m : nb::_tail_matches(arg_text(args, 0))) out.push_back(json::array({jstr(m.text), m.start, m.end}));
  return out;
}
ZERAFIN_PROBE("_tail_after") { return jstr(nb::_tail_after(arg_text(args, 0), arg_int(args, 1))); }
ZERAFIN_PROBE("lock_tail") { return jstr(nb::lock_tail(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_quant_after") { return jstr(nb::_quant_after(arg_text(args, 0), arg_int(args, 1))); }
ZERAFIN_PROBE("lock_quantifier") { return jstr(nb::lock_quantifier(arg_text(args, 0), arg_text(args, 1))); }
// [unit, noun].
ZERAFIN_PROBE("_hist_unit_noun") {
  const auto [unit, noun] = nb::_hist_unit_noun(arg_text(args, 0), arg_int(args, 1));
  return json::array({jstr(unit), jstr(noun)});
}
ZERAFIN_PROBE("lock_hist_unit") { return jstr(nb::lock_hist_unit(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("lock_halluc_retain") { return jstr(nb::lock_halluc_retain(arg_text(args, 0), arg_text(args, 1))); }
