// Leader words: the sentence-opening fillers ("说白了", "其实", ...) that rewrites and reviews
// scatter over an article, kept once per paragraph and never opening a paragraph whose source
// does not open with them.
#include <map>
#include <set>

#include "cleanup/cleanup.h"
#include "cleanup/leaders_tables.h"

namespace zerafin::cleanup {

namespace {

// Index of the first word of `words` that `s` opens with, or -1.
long leading_word(u32v s, const std::vector<u32>& words) {
  for (size_t i = 0; i < words.size(); ++i)
    if (startswith(s, words[i])) return static_cast<long>(i);
  return -1;
}

// `s` without its leading run of leader separators.
u32v skip_separators(u32v s) {
  size_t i = 0;
  while (i < s.size() && LEADER_SEPARATORS.find(s[i]) != u32::npos) ++i;
  return s.substr(i);
}

bool is_blank(u32v s) { return strip(s).empty(); }

// How many sentences of `text` open with each leader word.
std::map<long, long> leader_counts(u32v text) {
  std::map<long, long> counts;
  for (const u32& piece : sentence_cut(text)) {
    const long w = leading_word(strip(piece), DEDUP_LEADERS);
    if (w >= 0) ++counts[w];
  }
  return counts;
}

}  // namespace

u32 _dedup_leaders(u32v text) {
  if (text.empty()) return u32(text);
  std::vector<u32> blocks;
  for (const u32& block : split(text, U"\n\n")) {
    if (is_blank(block)) continue;
    std::set<u32> seen;
    u32 out;
    for (const u32& piece : sentence_cut(block)) {
      if (is_blank(piece)) continue;
      const u32 sent = strip(piece);
      u32v rest = sent;
      std::vector<long> sequence;
      for (long w; (w = leading_word(rest, DEDUP_LEADERS)) >= 0;) {
        sequence.push_back(w);
        rest = skip_separators(rest.substr(DEDUP_LEADERS[w].size()));
      }
      if (sequence.empty()) {
        out += sent;
      } else if (seen.count(DEDUP_LEADERS[sequence[0]])) {
        out += rest;
      } else {
        const u32& first = DEDUP_LEADERS[sequence[0]];
        seen.insert(first);
        out += first;
        out += U"，";
        out += rest;
      }
    }
    blocks.push_back(std::move(out));
  }
  return join(blocks, U"\n\n");
}

u32 _strip_extra_leaders(u32v text, u32v orig) {
  if (text.empty() || orig.empty()) return u32(text);
  const u32 t = strip(text);
  const u32 o = strip(orig);
  for (const u32& word : STRIP_LEADERS) {
    if (startswith(t, word) && !startswith(o, word)) return strip(skip_separators(u32v(t).substr(word.size())));
  }
  return u32(text);
}

u32 fix_leader_words(u32v text, u32v orig) {
  if (strip(text).empty() || strip(orig).empty()) return u32(text);
  u32 out(text);
  // Only a paragraph that repeats a leader word more often than its source does is
  // de-duplicated, so the whitespace and the leaders of a faithful paragraph stay as they are.
  const std::map<long, long> have = leader_counts(text);
  const std::map<long, long> want = leader_counts(orig);
  for (const auto& [w, n] : have) {
    auto it = want.find(w);
    if (n > std::max(1L, it == want.end() ? 0L : it->second)) {
      out = _dedup_leaders(out);
      break;
    }
  }
  // One leader word at a time, until the opening is one the source has.
  for (u32 before; before != out;) {
    before = out;
    out = _strip_extra_leaders(out, orig);
  }
  return out;
}

}  // namespace zerafin::cleanup
