// zerafin-probe entries of the quantity reader, the quantity lock and the fact guard's verdicts.
#include <cstdio>

#include "guard/fact_guard.h"
#include "numbers/numbers.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::json;
using zerafin::jstr;
using namespace zerafin::probe;
namespace nb = zerafin::numbers;

std::string number_text(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12Lg", v);
  return buf;
}
}  // namespace

// Each quantity as an object: its text, value, measure, unit, dimension, span and marks.
// A second argument true reads the text as a rewrite.
ZERAFIN_PROBE("read_quantities") {
  const zerafin::u32 text = arg_text(args, 0);
  const auto how = has_arg(args, 1) && args[1] == true ? nb::Reading::Result : nb::Reading::Source;
  json out = json::array();
  for (const nb::Quantity& q : nb::read_quantities(text, how)) {
    json marks = json::array();
    const std::pair<bool, const char*> flags[] = {{q.digits, "digits"},
                                                  {q.lone, "lone"},
                                                  {q.vague, "vague"},
                                                  {q.magnitude, "magnitude"},
                                                  {q.approx, "approx"},
                                                  {q.ordinal, "ordinal"},
                                                  {q.inherited, "inherited"},
                                                  {q.alternative, "alternative"},
                                                  {q.result_only, "result_only"},
                                                  {q.optional, "optional"},
                                                  {q.label, "label"}};
    for (const auto& [on, name] : flags)
      if (on) marks.push_back(name);
    json o = json::object();
    o["text"] = jstr(text.substr(q.start, std::max(q.end, q.unit_end) - q.start));
    o["value"] = number_text(q.value);
    o["measure"] = number_text(q.measure);
    o["unit"] = jstr(q.unit);
    o["dimension"] = q.meaning.dimension;
    o["span"] = json::array({q.start, q.number_end, q.end, q.unit_start, q.unit_end});
    o["marks"] = marks;
    if (!q.period.empty()) o["period"] = q.period;
    out.push_back(o);
  }
  return out;
}
ZERAFIN_PROBE("lock_quantities") { return jstr(nb::lock_quantities(arg_text(args, 0), arg_text(args, 1))); }

// The fact guard's verdict per paragraph: [text, [[source, reason], ...]].
ZERAFIN_PROBE("guard_verdicts") {
  const zerafin::guard::GuardResult g = zerafin::guard::guard_facts(arg_text(args, 0), arg_text(args, 1));
  json verdicts = json::array();
  for (const auto& v : g.paragraphs) verdicts.push_back(json::array({v.source, v.reason}));
  return json::array({jstr(g.text), verdicts});
}
