// Model-free local rewriting: synonym pairs, sentence splitting and merging, a leader word.
#include <functional>
#include <vector>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/paragraph_kind.h"
#include "common/similarity.h"

namespace zerafin::cleanup {

namespace {

// Above this similarity to its source the text is still very close to it: its long sentences
// are split, then its short ones merged. (The review route's copy bound is also 0.8: another
// rule.)
constexpr double kStillCloseRatio = 0.8;
// A sentence of at least this many characters is split; two neighbours of at most
// kShortSentence are merged.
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

bool any_opens(u32v s, const u32v* words, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (startswith(s, words[i])) return true;
  return false;
}

// True when the comma at `c` of the sentence `piece` stands between two complete sentences:
// the part before it waits for nothing (no 虽然, 如果, 随着 ..., no ending such as 称, 显示
// or 期间, no open quotation or bracket) and the part after it opens a sentence of its own
// (但是, 此外, 其中 ...). 李娜回应称，… and 截至今年6月末，… stay one sentence.
bool ends_a_sentence(u32v piece, size_t c) {
  const u32 before = rstrip(piece.substr(0, c));
  const u32 after = lstrip(piece.substr(c + 1));
  if (before.size() < 8 || after.size() < 6) return false;
  if (!any_opens(after, LIGHT_SENTENCE_OPENERS.data(), LIGHT_SENTENCE_OPENERS.size())) return false;
  for (u32v w : LIGHT_PENDING_WORDS)
    if (contains(before, w)) return false;
  // Nor does a clause that reports speech (业内人士认为，…): the sentence after the comma is
  // still what was said.
  for (u32v w : LIGHT_OPEN_ENDINGS)
    if (endswith(before, w) || contains(before, u32(w) + U"，") || contains(before, u32(w) + U"：")) return false;
  if (count(before, U"“") != count(before, U"”") || count(before, U"（") != count(before, U"）") ||
      count(before, U"(") != count(before, U")") || count(before, U"《") != count(before, U"》"))
    return false;
  return true;
}

u32 split_line(u32v line) {
  u32 out;
  for (const u32& raw : sentence_cut(line)) {
    u32 piece = strip(raw);
    size_t at = u32::npos;
    if (piece.size() >= kLongSentence) {
      // From the second comma on, the first that stands between two complete sentences.
      int seen = 0;
      for (size_t i = 0; i < piece.size() && at == u32::npos; ++i)
        if (is_comma(piece[i]) && ++seen >= 2 && ends_a_sentence(piece, i)) at = i;
    }
    if (at == u32::npos) {
      out += piece;
      continue;
    }
    out += rstrip(u32v(piece).substr(0, at));
    out += U"。";
    out += lstrip(u32v(piece).substr(at + 1));
  }
  return out;
}

// The sentences of a line, trimmed and without blank ones; closing quotation marks and
// brackets after a sentence mark stay with the sentence they close.
std::vector<u32> line_sentences(u32v line) {
  static constexpr u32v kClosers = U"”’」』）)》】";
  std::vector<u32> pieces;
  for (const u32& raw : sentence_cut(line)) {
    u32 piece = strip(raw);
    size_t k = 0;
    while (k < piece.size() && kClosers.find(piece[k]) != u32v::npos) ++k;
    if (k > 0 && !pieces.empty()) {
      pieces.back() += piece.substr(0, k);
      piece = strip(u32v(piece).substr(k));
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
  }
  return pieces;
}

u32 merge_line(u32v line) {
  const std::vector<u32> pieces = line_sentences(line);
  u32 out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Only a statement joins the next sentence: a question or an exclamation keeps its mark.
    if (pieces[i].size() <= kShortSentence && pieces[i].back() == U'。' && i + 1 < pieces.size() &&
        pieces[i + 1].size() <= kShortSentence) {
      out += rstrip(pieces[i], U"。");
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

// A text whose first line is a heading, a summary line or a line without a sentence end gets
// no leader: "说白了，" and a full stop would turn a title into a sentence.
bool takes_leader(u32v text) {
  if (opens_with_leader(text)) return false;
  for (const u32& line : split(text, U"\n")) {
    const u32 l = strip(line);
    if (l.empty()) continue;
    if (_is_heading(l) || _is_summary(l)) return false;
    return contains(U"。！？…”\"", l.back());
  }
  return false;
}

// "说白了，" before the text, which ends with one sentence mark: a final run of "。" becomes
// one "。", a text ending in another end mark (？, ！, a closing quotation) keeps it alone, any
// other text gets a "。"; trailing white space stays.
u32 with_leader(u32v text) {
  const u32 body = rstrip(text);
  const u32v tail = text.substr(body.size());
  const u32 core = rstrip(body, U"。");
  const bool ends = core.size() == body.size() && !core.empty() && contains(U"！？…”\"", core.back());
  return u32(kLeader) + core + (ends ? U"" : U"。") + u32(tail);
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
  if (_sim(t, orig) > kStillCloseRatio) {
    t = _split_long_sentence(t);
    if (_sim(t, orig) > kStillCloseRatio) t = _merge_short_sentences(t);
  }
  if (t == text && takes_leader(text)) t = with_leader(text);
  return t;
}

}  // namespace zerafin::cleanup
