// Prompt building for one paragraph, the input cleaning before it, and token budgets.
#include <algorithm>

#include "common/latin_tokens.h"
#include "common/regex.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_tables.h"

namespace zerafin::pipeline {

namespace {

// An ASCII letter, 15 or more of letters, digits, space, ' " - , . and then a letter or digit.
const Regex ENGLISH_RUN_RE(U"[A-Za-z][A-Za-z0-9 '\"\\-,.]{15,}[A-Za-z0-9]");
// `\s` covers line breaks too, so a blank line inside the text shrinks to one space, while a
// single line break stays.
const Regex SPACE_RUN_RE(U"\\s{2,}");

// A technical token: a Latin token with a digit, a joining mark or a capital after its first
// letter (Node.js, Wi-Fi, USB-C, iPhone, GPT-4o, /etc/hosts), as opposed to an English word.
bool is_technical_token(u32v tok) {
  for (size_t i = 0; i < tok.size(); ++i) {
    const char32_t c = tok[i];
    if (!is_ascii_alpha(c) || (i > 0 && c >= U'A' && c <= U'Z')) return true;
  }
  return false;
}

constexpr u32v PLACEHOLDER = U"{input}";
constexpr u32v SYSTEM_HEADER = U"<|im_start|>system\n";

// Llama-3 chat markers to ChatML, in this order.
constexpr std::pair<u32v, u32v> CHATML_PAIRS[] = {
    {U"<|begin_of_text|>", U""},
    {U"<|start_header_id|>system<|end_header_id|>\n\n", U"<|im_start|>system\n"},
    {U"<|eot_id|><|start_header_id|>user<|end_header_id|>\n\n", U"<|im_end|>\n<|im_start|>user\n"},
    {U"<|eot_id|><|start_header_id|>assistant<|end_header_id|>\n\n", U"<|im_end|>\n<|im_start|>assistant\n"},
};

// Levels below 1 count as 1 and those above 4 get the rewrite template, so no level is refused.
u32v template_for_level(long level) {
  if (level <= 1) return PROMPT_TEMPLATE_CONSERVATIVE;
  if (level == 2) return PROMPT_TEMPLATE_LIGHT;
  if (level == 3) return PROMPT_TEMPLATE_MEDIUM;
  if (level == 4) return PROMPT_TEMPLATE_DEEP;
  return PROMPT_TEMPLATE_REWRITE;
}

// Puts `text` in front of the first placeholder of `tpl`.
u32 before_placeholder(u32v tpl, u32v text) {
  // The placeholder goes back in behind the text, so a later call still finds it and its text
  // lands nearer the input: the number lock follows the safety rules.
  u32 with = u32(text) + u32(PLACEHOLDER);
  return replace(tpl, PLACEHOLDER, with, 1);
}

}  // namespace

u32 preprocess_input(u32v text) {
  u32 t;
  for (char32_t c : text)
    if (!is_bad_char(c)) t.push_back(c);
  t = replace(t, U"．", U".");
  t = replace(t, U"·", U".");
  // Long English prose stays out of the prompt; the technical tokens in it (a list such as
  // "Node.js, Wi-Fi, USB-C", a URL) are the paragraph's facts and go in, so that the model can
  // keep them.
  const LatinMask technical = mask_latin_tokens(t, is_technical_token);
  t = unmask_latin_tokens(ENGLISH_RUN_RE.sub(U" ", technical.text), technical);
  t = SPACE_RUN_RE.sub(U" ", t);
  return strip(t);
}

u32 _finalize_prompt(u32v tpl, u32v input_text) {
  u32 p = replace(tpl, PLACEHOLDER, input_text);
  for (const auto& [from, to] : CHATML_PAIRS) p = replace(p, from, to);
  // The search comes after the marker conversion, since a Llama-3 template has this header only
  // from then on. Without a header nothing is inserted.
  const long at = find(p, SYSTEM_HEADER);
  if (at >= 0) p.insert(static_cast<size_t>(at) + SYSTEM_HEADER.size(), QWEN_EXTRA);
  return p;
}

u32 build_prompt(u32v text, bool /*strict*/, long level, u32v context) {
  if (_is_heading(text) || _is_summary(text)) return _finalize_prompt(PROMPT_TEMPLATE_STRICT, preprocess_input(text));
  u32 tpl(template_for_level(level));
  if (!contains(tpl, U"句子划分")) tpl = before_placeholder(tpl, FORCE_SAFE_RULES);
  u32 cleaned = preprocess_input(text);
  const std::vector<u32> nums = number_list(cleaned);
  if (!nums.empty()) {
    u32 lock = u32(PROMPT_NUM_LOCK_HEAD) + join(nums, U"、") + u32(PROMPT_NUM_LOCK_TAIL) + U"\n";
    tpl = before_placeholder(tpl, lock);
  }
  if (!context.empty()) cleaned = u32(CONTEXT_HEAD) + slice(context, 0, 800) + u32(CONTEXT_TAIL) + cleaned;
  return _finalize_prompt(tpl, cleaned);
}

double temperature_for(long level, double fallback) {
  const auto it = REWRITE_TEMP.find(level);
  return it == REWRITE_TEMP.end() ? fallback : it->second;
}

// The budget grows with the text but never drops below the level's floor: at level 3, 50
// characters give 80, raised to 150, and 100 give 160.
int max_new_for(long n_text, long level) {
  long floor_;
  double factor;
  if (level <= 1) {
    floor_ = 110, factor = 1.4;
  } else if (level == 2) {
    floor_ = 120, factor = 1.4;
  } else if (level == 4) {
    floor_ = 200, factor = 1.8;
  } else if (level >= 5) {
    floor_ = 240, factor = 2.0;
  } else {
    floor_ = 150, factor = 1.6;
  }
  const double product = static_cast<double>(n_text) * factor;
  const long budget = static_cast<long>(product);  // truncation toward zero
  return static_cast<int>(std::max(floor_, budget));
}

}  // namespace zerafin::pipeline
