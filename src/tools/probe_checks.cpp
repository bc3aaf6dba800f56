// zerafin-probe entries of the output checks.
#include "checks/checks.h"
#include "tools/probe_registry.h"

namespace {
using zerafin::jstr;
using namespace zerafin::probe;
namespace ck = zerafin::checks;
}  // namespace

ZERAFIN_PROBE("_full_quality_ok") { return ck::_full_quality_ok(arg_text(args, 0), arg_text(args, 1)); }
ZERAFIN_PROBE("_is_echo_sentence") { return ck::_is_echo_sentence(arg_text(args, 0)); }
ZERAFIN_PROBE("_is_echo_sentence_strong") { return ck::_is_echo_sentence_strong(arg_text(args, 0)); }
ZERAFIN_PROBE("strip_echoed_rules") { return jstr(ck::strip_echoed_rules(arg_text(args, 0))); }
ZERAFIN_PROBE("strip_echo_blocks") { return jstr(ck::strip_echo_blocks(arg_text(args, 0))); }
