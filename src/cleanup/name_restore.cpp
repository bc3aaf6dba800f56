// Name restoration: puts back key terms that a rewrite lost or garbled.
#include <algorithm>
#include <unordered_set>

#include "cleanup/cleanup.h"
#include "cleanup/name_restore.h"
#include "common/similarity.h"
#include "numbers/numbers.h"

namespace zerafin::cleanup {

namespace {

// A term is never written over a number: every digit or Chinese numeral character of the
// text it would replace must stand at the same place in the term (多花5%到10% keeps its
// numbers whatever the term 百分 says).
bool spares_numbers(u32v old_text, u32v t) {
  for (size_t k = 0; k < old_text.size(); ++k)
    if (numbers::is_numeral_char(old_text[k]) && (k >= t.size() || t[k] != old_text[k])) return false;
  return true;
}

// The rewritten side of a span still writes a number of its source side: a digit, or a
// Chinese numeral character the source side has too (百分之五 rewritten as 5%).
bool keeps_number(u32v lost, u32v hit) {
  for (char32_t c : hit)
    if (is_decimal(c) || (numbers::is_numeral_char(c) && lost.find(c) != u32v::npos)) return true;
  return false;
}

// The working text with `t` written over the len(t) characters from `pos` (the text grows
// when fewer are left).
void write_at(u32& work, size_t pos, u32v t) {
  const size_t end = std::min(work.size(), pos + t.size());
  work.replace(pos, end - pos, t);
}

}  // namespace

// A term whose first two characters recur inside it (三三三, 一二一二) would find a new
// occurrence in each copy it writes; for such a term the search goes on after the copy
// just checked, so the pass ends.
void prefix_repair(u32& work, u32v t) {
  if (t.size() < 2) return;
  const u32v pref = t.substr(0, 2);
  const bool recurs = t.find(pref, 1) != u32v::npos;
  for (size_t idx = work.find(pref); idx != u32::npos;) {
    const u32v old_text = u32v(work).substr(idx, t.size());
    if (old_text != t && spares_numbers(old_text, t)) write_at(work, idx, t);
    idx = work.find(pref, recurs ? idx + t.size() : idx + 1);
  }
}

void suffix_repair(u32& work, u32v t) {
  const size_t n = t.size();
  if (n < 3 || work.find(t) != u32::npos) return;
  const u32v suf = t.substr(n - 2);
  for (size_t idx = work.find(suf); idx != u32::npos; idx = work.find(suf, idx + 1)) {
    const size_t start = idx >= n - 2 ? idx - (n - 2) : 0;
    const u32v cand = u32v(work).substr(start, n);
    size_t same = 0;
    for (size_t k = 0; k < n && k < cand.size(); ++k)
      if (cand[k] == t[k]) ++same;
    if (cand != t && same + 1 >= n && spares_numbers(cand, t)) {
      write_at(work, start, t);
      return;
    }
  }
}

u32 span_repair(u32v orig, u32v work, const std::vector<u32>& terms) {
  u32 out;
  out.reserve(work.size());
  for (const Opcode& op : opcodes(orig, work)) {
    const u32v hit = work.substr(op.j1, op.j2 - op.j1);
    if (op.tag == OpTag::Equal) {
      out += hit;
      continue;
    }
    const u32v lost = orig.substr(op.i1, op.i2 - op.i1);
    const u32* put = nullptr;
    for (const auto& t : terms)
      if (lost.find(t) != u32v::npos) {
        put = &t;
        break;
      }
    out += put && !keeps_number(lost, hit) ? u32v(*put) : hit;
  }
  return out;
}

u32 restore_names(u32v orig, u32v new_text, const std::vector<u32>& global_terms) {
  std::vector<u32> terms = extract_key_terms(orig, new_text);
  if (!global_terms.empty()) {
    std::unordered_set<u32> seen(terms.begin(), terms.end());
    for (const auto& g : global_terms)
      if (!g.empty() && orig.find(g) != u32v::npos && new_text.find(g) == u32v::npos && seen.insert(g).second)
        terms.push_back(g);
  }
  if (terms.empty()) return u32(new_text);

  u32 work(new_text);
  for (const auto& t : terms) prefix_repair(work, t);
  for (const auto& t : terms) suffix_repair(work, t);
  return span_repair(orig, work, terms);
}

}  // namespace zerafin::cleanup
