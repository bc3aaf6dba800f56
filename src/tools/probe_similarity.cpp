// zerafin-probe entries of the gestalt matcher: args [a, b, autojunk = true].
#include "common/similarity.h"
#include "tools/probe_registry.h"

namespace zerafin {
namespace {

using probe::arg_bool;
using probe::arg_text;

ZERAFIN_PROBE("similarity_ratio") {
  // The true is passed because arg_bool itself falls back to false: [a, b] and [a, b, null] both
  // run with autojunk on.
  return json(similarity_ratio(arg_text(args, 0), arg_text(args, 1), arg_bool(args, 2, true)));
}

ZERAFIN_PROBE("opcodes") {
  json out = json::array();
  // Each row is [tag, i1, i2, j1, j2], in the order opcodes yields them; with none the result
  // stays [].
  for (const Opcode& op : opcodes(arg_text(args, 0), arg_text(args, 1), arg_bool(args, 2, true)))
    out.push_back(json::array({op_tag_name(op.tag), op.i1, op.i2, op.j1, op.j2}));
  return out;
}

ZERAFIN_PROBE("matching_blocks") {
  json out = json::array();
  for (const MatchingBlock& m : matching_blocks(arg_text(args, 0), arg_text(args, 1), arg_bool(args, 2, true)))
    out.push_back(json::array({m.a, m.b, m.size}));
  return out;
}

}  // namespace
}  // namespace zerafin
