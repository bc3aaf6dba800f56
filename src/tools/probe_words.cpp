// Probe functions of the word cut and the name finder.
#include "guard/guard_internal.h"
#include "common/words.h"
#include "tools/probe_registry.h"

namespace {
using namespace zerafin;
using namespace zerafin::probe;

const char* kind_name(NameKind k) {
  switch (k) {
    case NameKind::Person: return "person";
    case NameKind::Place: return "place";
    case NameKind::Org: return "org";
    case NameKind::Proper: return "proper";
  }
  return "";
}

// [text] -> the words of the cut
ZERAFIN_PROBE("cut_words") {
  const u32 t = arg_text(args, 0);
  json out = json::array();
  for (const Word& w : cut_words(t)) out.push_back(jstr(t.substr(w.begin, w.size())));
  return out;
}

// [text] -> [[name, kind, group, strong], ...]
ZERAFIN_PROBE("find_names") {
  const u32 t = arg_text(args, 0);
  json out = json::array();
  for (const Name& n : find_names(t))
    out.push_back(json::array({jstr(t.substr(n.begin, n.size())), kind_name(n.kind), n.group, n.strong}));
  return out;
}

}  // namespace

namespace {
// [orig, text] -> the guard's name verdict ("names" or "")
ZERAFIN_PROBE("name_fault") { return zerafin::guard::detail::name_fault(arg_text(args, 0), arg_text(args, 1)); }
// [orig, text] -> the text with the wrong names put back (unchanged when they cannot be)
ZERAFIN_PROBE("repair_names") {
  return jstr(zerafin::guard::detail::repair_names(arg_text(args, 0), arg_text(args, 1)));
}
}  // namespace
