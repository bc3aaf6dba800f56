// Rule echoes: sentences that repeat the prompt's format or number rules, and the two
// filters that take them out of a text.
#include <functional>

#include "checks/checks.h"
#include "checks/checks_tables.h"
#include "checks/verdict_common.h"
#include "common/regex.h"
#include "common/similarity.h"

namespace zerafin::checks {

namespace {

// A sentence of two echo keywords echoes the rules when its opening is at least this similar
// to the opening of the rules text.
constexpr double kRulesTextLikeness = 0.35;

int hits(u32v s, const WordList& words) {
  int n = 0;
  for (u32v w : words)
    if (contains(s, w)) ++n;
  return n;
}

bool any(u32v s, const WordList& words) { return hits(s, words) > 0; }

bool starts_with_any(u32v s, const WordList& words) {
  for (u32v w : words)
    if (startswith(s, w)) return true;
  return false;
}

// The sentence talks about the text itself (段落, 句子, 原文, 改写 ...).
bool speaks_of_text(u32v s) { return any(s, ECHO_TEXT_WORDS); }

// A weak echo: one word of each weak list in a sentence that speaks of the text. Without
// such a word (数据 with 成为, a plan that 保留 a design) the sentence is content.
bool is_weak_echo(u32v s) { return any(s, WEAK_ECHO_SUBJECTS) && any(s, WEAK_ECHO_VERBS) && speaks_of_text(s); }

// The phrase rules of the strong test, without the length and text-word gates.
bool strong_rules(u32v s) {
  static const Regex user_twice(U"用户[，,。！？；]\\s*用户");
  if (startswith(s, U"数字铁律")) return true;                                   // 1
  if (any(s, STRONG_R2_MARKS) && any(s, STRONG_R2_WORDS)) return true;           // 2
  if (any(s, STRONG_R3_MARKS)) return true;                                      // 3
  if (starts_with_any(s, RULE_START) && hits(s, RULE_FEAT) >= 3) return true;    // 4
  if (any(s, STRONG_R5_SUBJECTS) && hits(s, STRONG_R5_WORDS) >= 2) return true;  // 5
  if (contains(s, U"保持原文") && any(s, ECHO_ACTION)) return true;              // 6
  if (contains(s, U"句子划分") && any(s, ECHO_ACTION)) return true;              // 7
  if (hits(s, ECHO_START) + hits(s, ECHO_FORBID) + hits(s, ECHO_ACTION) + hits(s, ECHO_PUNC) + hits(s, ECHO_OUTPUT) >=
      4)
    return true;                                 // 8
  if (user_twice.test(s)) return true;           // 9
  if (starts_with_any(s, STRONG_R10_OPENERS)) {  // 10
    if (hits(s, ECHO_PUNC) + hits(s, ECHO_OUTPUT) >= 2) return true;
    if (any(s, STRONG_R10_WORDS) && any(s, STRONG_R10_NOUNS)) return true;
  }
  if (starts_with_any(s, STRONG_R11_OPENERS) && any(s, STRONG_R11_WORDS)) return true;  // 11
  if (any(s, STRONG_R12_MARKS) && any(s, STRONG_R12_WORDS)) return true;                // 12
  return false;
}

// Drops the sentences (cut after 。！？；) for which `drop` holds from every "\n\n" block of
// `text`, unless the sentence says something of `source`'s own (it stands there, or keeps its
// content in other words). A block that loses nothing comes back as
// it came, line breaks and white space included; a block that loses sentences keeps the rest
// of its text as it was, trimmed, and goes when nothing of it is left. A text that loses
// nothing is returned unchanged.
u32 drop_sentences(u32v text, u32v source, const std::function<bool(u32v)>& drop) {
  if (text.empty()) return u32(text);
  bool dropped_any = false;
  std::vector<u32> out;
  for (const u32& block : split(text, U"\n\n")) {
    u32 kept;
    bool dropped = false;
    for (const u32& piece : sentence_cut(block, true)) {
      const u32 s = strip(piece);
      if (!s.empty() && drop(s) &&
          (source.empty() || (!contains(source, s) && !detail::shares_source_content(source, s)))) {
        dropped = true;
        continue;
      }
      kept += piece;
    }
    if (!dropped) {
      out.push_back(block);
      continue;
    }
    dropped_any = true;
    kept = strip(kept);
    if (!kept.empty()) out.push_back(std::move(kept));
  }
  if (!dropped_any) return u32(text);
  return join(out, U"\n\n");
}

}  // namespace

bool _is_echo_sentence(u32v s) {
  if (s.empty() || s.size() < 10 || s.size() > 120) return false;
  if (!speaks_of_text(s)) return false;
  const int h = hits(s, ECHO_KEYWORDS);
  if (h >= 3) return true;
  if (h == 2) {
    const double r = similarity_ratio(s.substr(0, 40), FORCE_SAFE_RULES_TEXT.substr(0, 40));
    return r >= kRulesTextLikeness;
  }
  return false;
}

bool _is_echo_sentence_strong(u32v s) {
  if (s.empty() || s.size() < 10 || s.size() > 160) return false;
  return speaks_of_text(s) && strong_rules(s);
}

u32 strip_echoed_rules(u32v text, u32v source) {
  return drop_sentences(text, source,
                        [](u32v s) { return _is_echo_sentence(s) || _is_echo_sentence_strong(s) || is_weak_echo(s); });
}

u32 strip_echo_blocks(u32v text, u32v source) {
  return drop_sentences(text, source, [](u32v s) { return _is_echo_sentence_strong(s); });
}

}  // namespace zerafin::checks
