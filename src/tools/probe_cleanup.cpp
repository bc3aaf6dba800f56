// Probe functions of the text cleanup and local rewriting.
#include "cleanup/cleanup.h"
#include "tools/probe_registry.h"

namespace {
using namespace zerafin;
using namespace zerafin::probe;
using namespace zerafin::cleanup;

ZERAFIN_PROBE("clean_english_punctuation") { return jstr(clean_english_punctuation(arg_text(args, 0))); }

ZERAFIN_PROBE("_clean_punct_overlap") { return jstr(_clean_punct_overlap(arg_text(args, 0))); }

ZERAFIN_PROBE("post_correct_text") { return jstr(post_correct_text(arg_text(args, 0), arg_text(args, 1))); }

ZERAFIN_PROBE("reduce_ai_post_process") { return jstr(reduce_ai_post_process(arg_text(args, 0))); }

ZERAFIN_PROBE("reduce_ai_hard_replace") { return jstr(reduce_ai_hard_replace(arg_text(args, 0))); }

ZERAFIN_PROBE("reduce_ai_stage4_visual") { return jstr(reduce_ai_stage4_visual(arg_text(args, 0))); }

// The result converts to JSON directly; jstr is needed only where an entry returns text.
ZERAFIN_PROBE("_sim") { return _sim(arg_text(args, 0), arg_text(args, 1)); }

// The source is optional: absent, null and "" all mean no source.
ZERAFIN_PROBE("_light_postprocess") { return jstr(_light_postprocess(arg_text(args, 0), arg_text(args, 1))); }

ZERAFIN_PROBE("_split_long_sentence") { return jstr(_split_long_sentence(arg_text(args, 0))); }

ZERAFIN_PROBE("_merge_short_sentences") { return jstr(_merge_short_sentences(arg_text(args, 0))); }

ZERAFIN_PROBE("_compress_overlong_segment") {
  // A missing second argument arrives as the empty text.
  return jstr(_compress_overlong_segment(arg_text(args, 0), arg_text(args, 1)));
}

}  // namespace
