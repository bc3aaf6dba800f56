// Measure-word and historical-unit locks: what stands right after a number kept the way
// the source wrote it.
#include <functional>

#include "common/words.h"

#include "numbers/locks_tables.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// The frame of both locks: the number segments of both texts, when the source has some and
// both have as many, paired by value before position and visited from the last rewrite
// segment to the first. `rule` edits `out` at or behind the end of the rewrite's segment, so
// the positions of the pairs still to come stay valid.
u32 for_each_pair_from_back(u32v orig, u32v new_text,
                            const std::function<void(const NumSeg&, const NumSeg&, u32&)>& rule) {
  u32 out(new_text);
  const std::vector<NumSeg> om = _num_matches(orig);
  const std::vector<NumSeg> nm = _num_matches(new_text);
  if (om.empty() || om.size() != nm.size()) return out;
  for (const Pair& p : pair_segments(orig, om, new_text, nm)) rule(om[p.o], nm[p.n], out);
  return out;
}

const std::vector<u32v>* allowed_nouns(u32v unit) {
  for (const auto& [u, nouns] : HIST_UNITS)
    if (u == unit) return &nouns;
  return nullptr;
}

bool noun_allowed(u32v unit, u32v noun) {
  const std::vector<u32v>* nouns = allowed_nouns(unit);
  if (nouns == nullptr) return false;
  for (u32v n : *nouns)
    if (n == noun) return true;
  return false;
}

bool is_swap(u32v from, u32v to) {
  for (const auto& [a, b] : HIST_UNIT_SWAPS)
    if (a == from && b == to) return true;
  return false;
}

}  // namespace

u32 _quant_after(u32v text, long pos) {
  if (pos < 0 || pos >= static_cast<long>(text.size())) return U"";
  const char32_t c = text[static_cast<size_t>(pos)];
  return contains(QUANT_CHARS, c) ? u32(1, c) : U"";
}

u32 lock_quantifier(u32v orig, u32v new_text) {
  return for_each_pair_from_back(orig, new_text, [&](const NumSeg& o, const NumSeg& n, u32& out) {
    const u32 oq = _quant_after(orig, o.end);
    const u32 nq = _quant_after(out, n.end);
    if (!oq.empty() && !nq.empty() && oq != nq) out[static_cast<size_t>(n.end)] = oq[0];
  });
}

std::pair<u32, u32> _hist_unit_noun(u32v text, long pos) {
  if (pos < 0 || pos > static_cast<long>(text.size())) return {U"", U""};
  const u32v rest = text.substr(static_cast<size_t>(pos));
  for (const auto& entry : HIST_UNITS) {
    const u32v unit = entry.first;
    if (!startswith(rest, unit)) continue;
    u32 noun;
    for (char32_t c : rest.substr(unit.size())) {
      if (contains(NOUN_STOP_NUMERALS, c) || contains(NOUN_STOP_PUNCT, c)) break;
      if (contains(NOUN_STOP_FUNCTION, c) && !noun.empty()) break;
      noun.push_back(c);
      if (noun.size() >= 4) break;
    }
    // The noun ends with its first word of two characters or more: 桃园 of 桃园预计能收获,
    // 土地 of 土地种优质稻, 斤大米 of 斤大米, never the start of the next word.
    for (const Word& w : cut_words(rest.substr(unit.size(), noun.size() + 4))) {
      if (w.end > noun.size()) break;
      if (w.size() >= 2) {
        noun.resize(w.end);
        break;
      }
    }
    return {u32(unit), noun};
  }
  return {U"", U""};
}

u32 lock_hist_unit(u32v orig, u32v new_text) {
  return for_each_pair_from_back(orig, new_text, [&](const NumSeg& o, const NumSeg& n, u32& out) {
    const auto [ou, on] = _hist_unit_noun(orig, o.end);
    const auto [nu, nn] = _hist_unit_noun(out, n.end);
    const size_t at = static_cast<size_t>(n.end);
    if (!ou.empty() && !nu.empty() && ou != nu && is_swap(ou, nu)) {
      out.replace(at, nu.size(), ou);
      return;
    }
    if (ou.empty() || ou != nu || nn.empty()) return;
    const size_t noun_at = at + nu.size();
    if (!on.empty() && on != nn) {
      // The source's noun comes back where it is one the unit measures (180两白银 for 180两斤
      // 大米) or where the rewrite wrote it with something stuck before it (三十里的路). Two
      // nouns the unit knows nothing of are two ordinary words (20亩桃园 and 20亩桃树).
      if ((!noun_allowed(ou, nn) && endswith(nn, on)) || noun_allowed(ou, on)) out.replace(noun_at, nn.size(), on);
    } else if (on.empty() && !noun_allowed(ou, nn)) {
      out.erase(noun_at, nn.size());
    }
  });
}

}  // namespace zerafin::numbers
