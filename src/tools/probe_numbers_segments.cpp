// zerafin-probe entries of the number segments and the segment locks.
#include "numbers/numbers.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::jstr;
using zerafin::json;
using namespace zerafin::probe;
namespace nb = zerafin::numbers;
}  // namespace

// Each segment as [text, start, end].
ZERAFIN_PROBE("_num_matches") {
  json out = json::array();
  for (const auto& s : nb::_num_matches(arg_text(args, 0)))
    out.push_back(json::array({jstr(s.text), s.start, s.end}));
  return out;
}
ZERAFIN_PROBE("_seg_value") {
  auto v = nb::_seg_value(arg_text(args, 0));
  return v ? json(*v) : json(nullptr);
}
ZERAFIN_PROBE("_split_sents") { return text_list(nb::_split_sents(arg_text(args, 0))); }
