// zerafin-probe entries of the post-review repairs and the hard-error classification.
#include "review/review.h"
#include "tools/probe_registry.h"

using namespace zerafin;

// [text] -> text with repeated leader words removed
ZERAFIN_PROBE("_dedup_leaders") { return jstr(review::_dedup_leaders(probe::arg_text(args, 0))); }

// [text, orig] -> text without a leader word its source does not open with
ZERAFIN_PROBE("_strip_extra_leaders") {
  return jstr(review::_strip_extra_leaders(probe::arg_text(args, 0), probe::arg_text(args, 1)));
}

// [text, orig] -> text with mirrored sentences tweaked
ZERAFIN_PROBE("_post_structure_tweak") {
  return jstr(review::_post_structure_tweak(probe::arg_text(args, 0), probe::arg_text(args, 1)));
}

// [s] -> s after the tweak phrase table
ZERAFIN_PROBE("_tweak_sentence") { return jstr(review::_tweak_sentence(probe::arg_text(args, 0))); }

// [text, s, e] -> the sentence(s) around [s, e)
ZERAFIN_PROBE("_extract_sentence") {
  long long s = probe::arg_int(args, 1), e = probe::arg_int(args, 2);
  return jstr(review::_extract_sentence(probe::arg_text(args, 0), static_cast<size_t>(s < 0 ? 0 : s),
                                        static_cast<size_t>(e < 0 ? 0 : e)));
}

// [old, new] -> hard-error type or null
ZERAFIN_PROBE("classify_hard_error") {
  auto t = review::classify_hard_error(probe::arg_text(args, 0), probe::arg_text(args, 1));
  return t ? jstr(*t) : json(nullptr);
}

// [s] -> bool
ZERAFIN_PROBE("_has_neg") { return review::_has_neg(probe::arg_text(args, 0)); }

// [s] -> bool
ZERAFIN_PROBE("_looks_proper_name") { return review::_looks_proper_name(probe::arg_text(args, 0)); }
