// zerafin-probe entries of the cloud review's pure functions.
#include "review/review.h"
#include "tools/probe_registry.h"

using namespace zerafin;

// [text] -> cleaned review reply
ZERAFIN_PROBE("_strip_review_thinking_leak") {
  return jstr(review::_strip_review_thinking_leak(probe::arg_text(args, 0)));
}

// [node] -> client id for a hardware node id (integer)
ZERAFIN_PROBE("_machine_id") { return review::machine_id_for_node(static_cast<uint64_t>(probe::arg_int(args, 0))); }

// [rules] -> rules snippet
ZERAFIN_PROBE("rules_prompt_snippet") { return jstr(review::build_rules_snippet(probe::arg_text_list(args, 0))); }

// [orig, deai] -> user text of the review request
ZERAFIN_PROBE("review_user_text") {
  return jstr(review::review_user_text(probe::arg_text(args, 0), probe::arg_text(args, 1)));
}
