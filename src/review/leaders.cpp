// Leader-word cleanup and the structure tweak run on review output.
#include <set>

#include "common/similarity.h"
#include "review/align.h"
#include "review/repair_tables.h"
#include "review/review.h"

namespace zerafin::review {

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

// A sentence this long (trimmed) takes part in the alignment; a pair mirrors above this ratio.
constexpr size_t LONG_SENTENCE = 8;
constexpr double SENTENCE_COPY = 0.88;

bool is_long(u32v piece) { return strip(piece).size() >= LONG_SENTENCE; }

}  // namespace

std::optional<u32> rewrite_aligned_sentences(u32v text, u32v orig,
                                             const std::function<u32(const u32&, const u32&)>& rewrite) {
  const std::vector<u32> text_pieces = sentence_cut(text, true);
  std::vector<u32> orig_long;
  for (const u32& piece : sentence_cut(orig, true))
    if (is_long(piece)) orig_long.push_back(strip(piece));
  size_t text_long = 0;
  for (const u32& piece : text_pieces)
    if (is_long(piece)) ++text_long;
  if (orig_long.empty() || text_long != orig_long.size()) return std::nullopt;

  u32 out;
  size_t k = 0;
  for (const u32& piece : text_pieces) {
    if (is_long(piece)) {
      const u32 t = strip(piece);
      const u32& o = orig_long[k++];
      if (similarity_ratio(o, t) > SENTENCE_COPY) {
        out += rewrite(t, o);
        continue;
      }
    }
    out += piece;
  }
  return out;
}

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
    if (startswith(t, word) && !startswith(o, word))
      return strip(skip_separators(u32v(t).substr(word.size())));
  }
  return u32(text);
}

u32 _tweak_sentence(u32v s) {
  u32 out(s);
  for (const auto& [from, to] : TWEAK_REP) out = replace(out, from, to);
  return out;
}

u32 _post_structure_tweak(u32v text, u32v orig) {
  if (text.empty() || orig.empty()) return u32(text);
  const std::optional<u32> out =
      rewrite_aligned_sentences(text, orig, [](const u32& t, const u32&) { return _tweak_sentence(t); });
  return out ? *out : u32(text);
}

}  // namespace zerafin::review
