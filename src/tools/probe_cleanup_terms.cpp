// Probe functions of the output character cleanup, the key terms and the name restoration.
#include "cleanup/cleanup.h"
#include "tools/probe_registry.h"

namespace {
using namespace zerafin;
using namespace zerafin::probe;
using namespace zerafin::cleanup;

// [character] -> bool; the argument must hold exactly one character.
ZERAFIN_PROBE("_keep_char") {
  const u32 s = arg_text(args, 0);
  return s.size() == 1 && _keep_char(s[0]);
}

// [text, orig?] -> [text, hit]
ZERAFIN_PROBE("strip_halluc_prefix") {
  auto [text, hit] = strip_halluc_prefix(arg_text(args, 0), arg_text(args, 1));
  return json::array({jstr(text), hit});
}

// [text, orig?]: the character steps of clean_english alone.
ZERAFIN_PROBE("_clean_chars") { return jstr(_clean_chars(arg_text(args, 0), arg_text(args, 1))); }

// [text]
ZERAFIN_PROBE("normalize_width") { return jstr(normalize_width(arg_text(args, 0))); }

// [text, orig?, global_terms?]
ZERAFIN_PROBE("clean_english") {
  return jstr(clean_english(arg_text(args, 0), arg_text(args, 1), arg_text_list(args, 2)));
}

// [orig, new, min_count?]
ZERAFIN_PROBE("extract_key_terms") {
  return text_list(extract_key_terms(arg_text(args, 0), arg_text(args, 1), static_cast<int>(arg_int(args, 2, 2))));
}

// [paras]
ZERAFIN_PROBE("extract_global_terms") { return text_list(extract_global_terms(arg_text_list(args, 0))); }

// [orig, new, global_terms?]
ZERAFIN_PROBE("restore_names") {
  return jstr(restore_names(arg_text(args, 0), arg_text(args, 1), arg_text_list(args, 2)));
}

}  // namespace
