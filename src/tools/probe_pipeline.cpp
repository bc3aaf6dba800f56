// zerafin-probe entries of the rewrite pipeline. The generating ones call the inference
// server on 127.0.0.1:5002 as the service does.
#include "pipeline/pipeline.h"
#include "tools/probe_registry.h"

namespace {

using zerafin::json;
using zerafin::jstr;
using zerafin::u32;
using namespace zerafin::probe;
namespace pl = zerafin::pipeline;

// Writes the parts as [text, separator] pairs, the shape join_subs reads. The output of
// split_dense can therefore be fed back by wrapping it once more as an argument list: [["a","b"]]
// becomes [[["a","b"]]].
json sub_results_json(const std::vector<pl::SubResult>& v) {
  json out = json::array();
  for (const auto& s : v) out.push_back(json::array({jstr(s.text), jstr(s.sep)}));
  return out;
}

}  // namespace

ZERAFIN_PROBE("split_paragraphs") { return text_list(pl::split_paragraphs(arg_text(args, 0))); }
ZERAFIN_PROBE("_is_heading") { return pl::_is_heading(arg_text(args, 0)); }
ZERAFIN_PROBE("_is_summary") { return pl::_is_summary(arg_text(args, 0)); }
ZERAFIN_PROBE("_is_single_short_sentence") { return pl::_is_single_short_sentence(arg_text(args, 0)); }
ZERAFIN_PROBE("finalize_segment") { return jstr(pl::finalize_segment(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("split_chunk") { return text_list(pl::split_chunk(arg_text(args, 0), arg_int(args, 1, 260))); }
ZERAFIN_PROBE("split_dense") { return sub_results_json(pl::split_dense(arg_text(args, 0))); }
// Argument: a list of [text, separator] pairs.
ZERAFIN_PROBE("join_subs") {
  std::vector<pl::SubResult> subs;
  if (has_arg(args, 0) && args[0].is_array()) {
    for (const json& pair : args[0]) {
      const json one = pair.is_array() ? pair : json::array();
      subs.push_back({arg_text(one, 0), arg_text(one, 1)});
    }
  }
  return jstr(pl::join_subs(subs));
}
ZERAFIN_PROBE("preprocess_input") { return jstr(pl::preprocess_input(arg_text(args, 0))); }
ZERAFIN_PROBE("_finalize_prompt") { return jstr(pl::_finalize_prompt(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("build_prompt") {
  return jstr(pl::build_prompt(arg_text(args, 0), arg_bool(args, 1, false), arg_int(args, 2, 2), arg_text(args, 3)));
}
ZERAFIN_PROBE("max_new_for") { return pl::max_new_for(arg_int(args, 0), arg_int(args, 1, 2)); }

ZERAFIN_PROBE("rewrite_full_article") { return jstr(pl::rewrite_full_article(arg_text(args, 0), arg_int(args, 1, 3))); }
ZERAFIN_PROBE("_restore_paragraphs") { return jstr(pl::_restore_paragraphs(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_rewrite_single_para") {
  return jstr(pl::_rewrite_single_para(arg_text(args, 0), arg_int(args, 1, 2), arg_bool(args, 2, false)));
}
ZERAFIN_PROBE("_rewrite_all_paras_force") {
  return jstr(pl::_rewrite_all_paras_force(arg_text(args, 0), arg_int(args, 1, 2)));
}
ZERAFIN_PROBE("_fix_paragraph_order") { return jstr(pl::_fix_paragraph_order(arg_text(args, 0), arg_text(args, 1))); }
ZERAFIN_PROBE("_repair_missing_paragraphs") {
  return jstr(pl::_repair_missing_paragraphs(arg_text(args, 0), arg_text(args, 1), arg_int(args, 2, 2)));
}
ZERAFIN_PROBE("_fix_verbatim_paragraphs") {
  return jstr(
      pl::_fix_verbatim_paragraphs(arg_text(args, 0), arg_text(args, 1), arg_int(args, 2, 2), arg_int(args, 3, 3)));
}

// ---- paragraph road (these call the inference server too) ----

ZERAFIN_PROBE("generate_one") {
  return jstr(pl::generate_one(arg_text(args, 0), static_cast<int>(arg_int(args, 1, 200)), arg_bool(args, 2, false),
                               arg_int(args, 3, 2)));
}
// Arguments: prompt, max_new, orig, global_terms, strict, level, max_retry (null = default).
ZERAFIN_PROBE("generate_with_retry") {
  std::optional<int> max_retry;
  if (has_arg(args, 6)) max_retry = static_cast<int>(arg_int(args, 6));
  // A missing or null source is absent, which is not the empty text.
  std::optional<u32> orig;
  if (has_arg(args, 2)) orig = arg_text(args, 2);
  return jstr(pl::generate_with_retry(arg_text(args, 0), static_cast<int>(arg_int(args, 1, 200)), orig,
                                      arg_text_list(args, 3), arg_bool(args, 4, false), arg_int(args, 5, 2),
                                      max_retry));
}
ZERAFIN_PROBE("generate_batch") {
  return text_list(pl::generate_batch(arg_text_list(args, 0), static_cast<int>(arg_int(args, 1, 200)),
                                      arg_text_list(args, 2), arg_bool(args, 3, false), arg_int(args, 4, 2)));
}
// Result: a list of {"orig": ..., "new": ...} objects.
ZERAFIN_PROBE("rewrite_segments") {
  json out = json::array();
  for (const auto& seg : pl::rewrite_segments(arg_text_list(args, 0), arg_bool(args, 1, true), arg_int(args, 2, 2)))
    out.push_back(json{{"orig", jstr(seg.orig)}, {"new", jstr(seg.new_text)}});
  return out;
}
ZERAFIN_PROBE("_regen_echo_paragraph") { return jstr(pl::_regen_echo_paragraph(arg_text(args, 0), arg_text(args, 1))); }
