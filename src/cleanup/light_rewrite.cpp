// Model-free local rewriting: synonym pairs, sentence splitting and merging, a leader word.
#include <functional>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/similarity.h"

namespace zerafin::cleanup {

namespace {

constexpr double kSimilarityLimit = 0.8;
constexpr size_t kLongSentence = 45;
constexpr size_t kShortSentence = 16;
constexpr u32v kLeader = U"说白了，";

bool is_comma(char32_t c) { return c == U'，' || c == U','; }

// Runs `fn` on every line by itself and joins the lines again with the same line feeds.
u32 per_line(u32v t, const std::function<u32(u32v)>& fn) {
  std::vector<u32> lines = split(t, U"\n");
  for (u32& line : lines) line = fn(line);
  return join(lines, U"\n");
}

u32 split_line(u32v line) {
  u32 out;
  for (const u32& raw : sentence_cut(line)) {
    u32 piece = strip(raw);
    size_t second = u32::npos;
    if (piece.size() >= kLongSentence) {
      int seen = 0;
      for (size_t i = 0; i < piece.size(); ++i) {
        if (is_comma(piece[i]) && ++seen == 2) {
          second = i;
          break;
        }
      }
    }
    if (second == u32::npos) {
      out += piece;
      continue;
    }
    out += rstrip(u32v(piece).substr(0, second));
    out += U"。";
    out += lstrip(u32v(piece).substr(second + 1));
  }
  return out;
}

u32 merge_line(u32v line) {
  std::vector<u32> pieces;
  for (const u32& raw : sentence_cut(line)) {
    u32 piece = strip(raw);
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  u32 out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].size() <= kShortSentence && i + 1 < pieces.size() &&
        pieces[i + 1].size() <= kShortSentence) {
      out += rstrip(pieces[i], U"。！？");
      out += U"，";
      out += pieces[i + 1];
      ++i;
    } else {
      out += pieces[i];
    }
  }
  return out;
}

bool opens_with_leader(u32v text) {
  u32 s = lstrip(text);
  for (u32v w : LIGHT_LEADER_WORDS)
    if (startswith(s, w)) return true;
  return false;
}

}  // namespace

double _sim(u32v a, u32v b) { return similarity_ratio(a, b, true); }

u32 _split_long_sentence(u32v t) { return per_line(t, split_line); }

u32 _merge_short_sentences(u32v t) { return per_line(t, merge_line); }

u32 _light_postprocess(u32v text, u32v orig) {
  // Nothing to vary in a blank text: it must not come back as a lone leader.
  if (strip(text).empty()) return u32(text);
  u32 t(text);
  // The synonyms are meant to move away from the source: its words are no reason to stop.
  apply_guarded_pairs(t, LIGHT_SYN_REP, U"");
  if (orig.empty()) return t;
  // Merging is only tried on a split text that is still too close.
  if (_sim(t, orig) > kSimilarityLimit) {
    t = _split_long_sentence(t);
    if (_sim(t, orig) > kSimilarityLimit) t = _merge_short_sentences(t);
  }
  if (t == text && !opens_with_leader(text)) {
    t = u32(kLeader) + rstrip(text, U"。") + U"。";
  }
  return t;
}

}  // namespace zerafin::cleanup
