// zerafin-probe entries of the output checks.
#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "guard/guard_internal.h"
#include "guard/retry.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::jstr;
using namespace zerafin::probe;
namespace ck = zerafin::checks;
}  // namespace

ZERAFIN_PROBE("_full_quality_ok") { return ck::_full_quality_ok(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("_is_echo_sentence") { return ck::_is_echo_sentence(arg_text(args, 0)); }
ZERAFIN_PROBE("_is_echo_sentence_strong") { return ck::_is_echo_sentence_strong(arg_text(args, 0)); }
// [text, source?]
ZERAFIN_PROBE("strip_echoed_rules") { return jstr(ck::strip_echoed_rules(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("strip_echo_blocks") { return jstr(ck::strip_echo_blocks(arg_text(args, 0), arg_text(args, 1))); }

namespace {
// A source argument that may be absent (missing or null), which is not the empty text.
std::optional<zerafin::u32> opt_text(const zerafin::json& args, size_t i) {
  // For argument 1, both ["x"] and ["x", null] give nullopt, while ["x", ""] gives an optional
  // that holds the empty text.
  if (!has_arg(args, i)) return std::nullopt;
  return arg_text(args, i);
}
}  // namespace

ZERAFIN_PROBE("is_bad") {
  const auto orig = opt_text(args, 1);
  return ck::is_bad(arg_text(args, 0), orig, arg_text_list(args, 2), arg_bool(args, 3));
}
ZERAFIN_PROBE("is_truncated") { return ck::is_truncated(arg_text(args, 0)); }
ZERAFIN_PROBE("has_repeated_chars") { return ck::has_repeated_chars(arg_text(args, 0)); }
ZERAFIN_PROBE("has_fragments") { return ck::has_fragments(arg_text(args, 0)); }
ZERAFIN_PROBE("has_halluc_sentence") { return ck::has_halluc_sentence(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("has_inner_repeat") { return ck::has_inner_repeat(arg_text(args, 0)); }
ZERAFIN_PROBE("check_topic_drift") {
  return ck::check_topic_drift(arg_text(args, 0), arg_text(args, 1), arg_double(args, 2, ck::kTopicDriftMinMatch));
}
ZERAFIN_PROBE("_need_retry") {
  const auto orig = opt_text(args, 1);
  return zerafin::guard::_need_retry(arg_text(args, 0), orig, arg_text_list(args, 2));
}
ZERAFIN_PROBE("_has_long_dup") { return ck::_has_long_dup(arg_text(args, 0), arg_text(args, 1), arg_int(args, 2, 30)); }
ZERAFIN_PROBE("_mild_echo") { return ck::_mild_echo(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("_has_garble") { return ck::_has_garble(arg_text(args, 0)); }
ZERAFIN_PROBE("_en_missing") { return ck::_en_missing(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("_en_added") { return ck::_en_added(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("latin_compounds") { return text_list(ck::latin_compounds(arg_text(args, 0))); }
ZERAFIN_PROBE("HALLUC_WORDS") {
  std::vector<zerafin::u32> out;
  for (zerafin::u32v w : ck::HALLUC_WORDS) out.emplace_back(w);
  return text_list(out);
}
ZERAFIN_PROBE("CORE_KEYWORDS") {
  std::vector<zerafin::u32> out(ck::CORE_KEYWORDS.begin(), ck::CORE_KEYWORDS.end());
  return text_list(out);
}

// The fact guard: source article and finished result; the guarded text and the replaced
// paragraphs (index and reason).
ZERAFIN_PROBE("guard_facts") {
  const zerafin::guard::GuardResult g = zerafin::guard::guard_facts(arg_text(args, 0), arg_text(args, 1));
  zerafin::json replaced = zerafin::json::array();
  for (const auto& r : g.replacements) replaced.push_back(zerafin::json::array({r.index, r.reason}));
  return zerafin::json::array({jstr(g.text), replaced});
}
ZERAFIN_PROBE("number_values") {
  zerafin::json out = zerafin::json::array();
  for (const auto& v : zerafin::guard::number_values(arg_text(args, 0), has_arg(args, 1) && args[1] == true))
    out.push_back(v);
  return out;
}

// The guard's direction verdict of a rewrite against its source: [source, rewrite].
ZERAFIN_PROBE("direction_fault") {
  return zerafin::json(zerafin::guard::detail::direction_fault(arg_text(args, 0), arg_text(args, 1)));
}
