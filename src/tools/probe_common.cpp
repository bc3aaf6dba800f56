// Probe functions of the shared text layer.
#include "common/latin_tokens.h"
#include "common/text.h"
#include "tools/probe_registry.h"

namespace {
using namespace zerafin;
using namespace zerafin::probe;

ZERAFIN_PROBE("block_list") { return text_list(block_list(arg_text(args, 0))); }

ZERAFIN_PROBE("sentence_cut") { return text_list(sentence_cut(arg_text(args, 0), arg_bool(args, 1, false))); }

ZERAFIN_PROBE("number_list") { return text_list(number_list(arg_text(args, 0))); }

ZERAFIN_PROBE("strip") { return jstr(strip(arg_text(args, 0))); }

ZERAFIN_PROBE("latin_tokens") { return text_list(latin_tokens(arg_text(args, 0))); }

}  // namespace
