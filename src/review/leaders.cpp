// The structure tweak run on review output (the leader-word passes live in the cleanup).
#include "checks/checks.h"
#include "review/align.h"
#include "review/review.h"

namespace zerafin::review {

namespace {

// A sentence this long (trimmed) takes part in the alignment; a pair mirrors above this ratio
// when the source sentence has words to change (checks::copies_sentence).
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
      if (checks::copies_sentence(o, t, SENTENCE_COPY)) {
        out += rewrite(t, o);
        continue;
      }
    }
    out += piece;
  }
  return out;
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
