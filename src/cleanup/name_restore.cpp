// Name restoration: puts back key terms (names) that a rewrite garbled. It writes a name only
// over a garbled copy of it, never over a word the rewrite spells correctly, and never where
// the rewrite already has the name.
#include <algorithm>
#include <unordered_set>

#include "cleanup/cleanup.h"
#include "cleanup/name_restore.h"
#include "common/similarity.h"
#include "common/words.h"
#include "numbers/numbers.h"

namespace zerafin::cleanup {

bool garbled_copy(u32v orig, u32v work, const std::vector<size_t>& bounds, size_t pos, u32v t) {
  const size_t n = t.size();
  if (n < 2 || pos + n > work.size()) return false;
  const u32v w = work.substr(pos, n);
  size_t diff = n;
  for (size_t k = 0; k < n; ++k) {
    if (w[k] == t[k]) continue;
    if (diff != n) return false;  // more than one position differs
    diff = k;
  }
  if (diff == n) return false;  // the term itself
  const char32_t c = w[diff];
  if (!(is_cjk(c) || is_ascii_alpha(c)) || numbers::is_numeral_char(c) || numbers::is_numeral_char(t[diff]))
    return false;
  if (contains(orig, c)) return false;  // a character of the source: a word of its own
  if (!on_bounds(bounds, pos, pos + n)) return false;
  return !is_dict_word(w);
}

namespace {

void write_at(u32& work, size_t pos, u32v t) { work.replace(pos, t.size(), t); }

}  // namespace

void prefix_repair(u32v orig, u32& work, u32v t) {
  if (t.size() < 3) return;  // a two-character term has no prefix to keep
  const u32v pref = t.substr(0, 2);
  std::vector<size_t> bounds = word_bounds(work);
  for (size_t idx = work.find(pref); idx != u32::npos; idx = work.find(pref, idx + 1)) {
    if (!garbled_copy(orig, work, bounds, idx, t)) continue;
    write_at(work, idx, t);  // same length: the offsets after it stay
    bounds = word_bounds(work);
  }
}

void suffix_repair(u32v orig, u32& work, u32v t) {
  const size_t n = t.size();
  if (n < 3 || work.find(t) != u32::npos) return;
  const u32v suf = t.substr(n - 2);
  const std::vector<size_t> bounds = word_bounds(work);
  for (size_t idx = work.find(suf); idx != u32::npos; idx = work.find(suf, idx + 1)) {
    if (idx < n - 2) continue;
    const size_t start = idx - (n - 2);
    if (garbled_copy(orig, work, bounds, start, t)) {
      write_at(work, start, t);
      return;
    }
  }
}

u32 span_repair(u32v orig, u32v work, const std::vector<u32>& terms) {
  u32 out(work);
  const std::vector<size_t> bounds = word_bounds(work);
  for (const Opcode& op : opcodes(orig, work)) {
    if (op.tag == OpTag::Equal || op.j2 == op.j1) continue;
    const size_t i1 = static_cast<size_t>(op.i1), i2 = static_cast<size_t>(op.i2);
    const size_t j1 = static_cast<size_t>(op.j1), j2 = static_cast<size_t>(op.j2);
    for (const auto& t : terms) {
      if (contains(out, t)) continue;
      // The span's source side touches an occurrence of the term.
      bool touches = false;
      for (size_t a = orig.find(t); a != u32v::npos && !touches; a = orig.find(t, a + 1))
        touches = a < std::max(i2, i1 + 1) && i1 < a + t.size();
      if (!touches) continue;
      const size_t lo = j1 + 1 >= t.size() ? j1 + 1 - t.size() : 0;
      bool done = false;
      for (size_t pos = lo; pos < j2 && !done; ++pos)
        if (u32v(out).substr(pos, t.size()) == work.substr(pos, t.size()) && garbled_copy(orig, work, bounds, pos, t)) {
          write_at(out, pos, t);
          done = true;
        }
      if (done) break;
    }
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
  for (const auto& t : terms) prefix_repair(orig, work, t);
  for (const auto& t : terms) suffix_repair(orig, work, t);
  return span_repair(orig, work, terms);
}

}  // namespace zerafin::cleanup
