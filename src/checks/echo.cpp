// Rule echoes: sentences that repeat the prompt's format or number rules, and the two
// filters that take them out of a text.
#include "checks/checks.h"
#include "checks/checks_tables.h"
#include "common/regex.h"
#include "common/similarity.h"

namespace zerafin::checks {

namespace {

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

// The sentence talks about the rewriting itself (本段, 改写, 原文, 不得 ...).
bool speaks_of_rewriting(u32v s) { return any(s, ECHO_RULE_WORDS); }

// Content words of the weak rule alone do not make an echo: a sentence about data that
// "保留" or "成为" something is ordinary content unless it also names the rewriting.
bool is_weak_echo(u32v s) {
  return any(s, WEAK_ECHO_SUBJECTS) && any(s, WEAK_ECHO_VERBS) && speaks_of_rewriting(s);
}

// Sentences of a text cut after "。！？；", trimmed, empty pieces dropped.
std::vector<u32> sentences(u32v para) {
  std::vector<u32> out;
  for (const u32& piece : sentence_cut(para, true)) {
    u32 t = strip(piece);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

bool _is_echo_sentence(u32v s) {
  if (s.empty() || s.size() < 10 || s.size() > 120) return false;
  const int h = hits(s, ECHO_KEYWORDS);
  if (h >= 3) return true;
  if (h == 2) {
    const double r = similarity_ratio(s.substr(0, 40), FORCE_SAFE_RULES_TEXT.substr(0, 40));
    return r >= 0.35;
  }
  return false;
}

bool _is_echo_sentence_strong(u32v s) {
  if (s.empty() || s.size() < 10 || s.size() > 160) return false;
  static const Regex user_twice(U"用户[，,。！？；]\\s*用户");

  if (startswith(s, U"数字铁律")) return true;                                      // 1
  if (any(s, STRONG_R2_MARKS) && any(s, STRONG_R2_WORDS)) return true;               // 2
  if (any(s, STRONG_R3_MARKS)) return true;                                          // 3
  if (starts_with_any(s, RULE_START) && hits(s, RULE_FEAT) >= 3) return true;         // 4
  if (any(s, STRONG_R5_SUBJECTS) && hits(s, STRONG_R5_WORDS) >= 2 && speaks_of_rewriting(s))
    return true;                                                                     // 5
  if (contains(s, U"保持原文") && any(s, ECHO_ACTION)) return true;                   // 6
  if (contains(s, U"句子划分") && any(s, ECHO_ACTION)) return true;                   // 7
  if (hits(s, ECHO_START) + hits(s, ECHO_FORBID) + hits(s, ECHO_ACTION) + hits(s, ECHO_PUNC) +
          hits(s, ECHO_OUTPUT) >= 4)
    return true;                                                                     // 8
  if (user_twice.test(s)) return true;                                               // 9
  if (starts_with_any(s, STRONG_R10_OPENERS)) {                                      // 10
    if (hits(s, ECHO_PUNC) + hits(s, ECHO_OUTPUT) >= 2) return true;
    if (any(s, STRONG_R10_WORDS) && any(s, STRONG_R10_NOUNS)) return true;
  }
  if (starts_with_any(s, STRONG_R11_OPENERS) && any(s, STRONG_R11_WORDS)) return true; // 11
  if (any(s, STRONG_R12_MARKS) && any(s, STRONG_R12_WORDS)) return true;             // 12
  return false;
}

u32 strip_echoed_rules(u32v text) {
  if (text.empty()) return u32(text);
  std::vector<u32> paras;
  for (const u32& para : split(text, U"\n\n")) {
    u32 kept;
    for (const u32& s : sentences(para)) {
      if (_is_echo_sentence(s) || _is_echo_sentence_strong(s) || is_weak_echo(s)) continue;
      kept += s;
    }
    kept = strip(kept);
    if (!kept.empty()) paras.push_back(std::move(kept));
  }
  return join(paras, U"\n\n");
}

u32 strip_echo_blocks(u32v text) {
  if (text.empty()) return u32(text);
  std::vector<u32> blocks;
  for (const u32& raw : split(text, U"\n\n")) {
    const u32 block = strip(raw);
    if (block.empty()) continue;
    u32 kept;
    for (const u32& s : sentences(block))
      if (!_is_echo_sentence_strong(s)) kept += s;
    kept = strip(kept);
    if (!kept.empty()) blocks.push_back(std::move(kept));
  }
  return join(blocks, U"\n\n");
}

}  // namespace zerafin::checks
