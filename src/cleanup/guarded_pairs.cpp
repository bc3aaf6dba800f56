// Phrase pairs that fire only where their replacement reads right.
#include <algorithm>
#include <memory>
#include <vector>

#include "cleanup/cleanup_tables.h"
#include "common/regex.h"
#include "common/words.h"

namespace zerafin::cleanup {

namespace {

struct CompiledGuards {
  std::vector<std::unique_ptr<Regex>> correct, light;
};

// Slot i belongs to guards[i]: an empty pattern leaves a null slot, so indexes stay aligned and a
// caller must test the slot before using it.
std::vector<std::unique_ptr<Regex>> compile(const PairGuard* guards, size_t n) {
  std::vector<std::unique_ptr<Regex>> out(n);
  for (size_t i = 0; i < n; ++i)
    if (!guards[i].pattern.empty()) out[i] = std::make_unique<Regex>(guards[i].pattern);
  return out;
}

// Compiled on the first call and kept until exit, so pointers into it stay valid.
const CompiledGuards& compiled() {
  static const CompiledGuards c{compile(CORRECT_MAP_GUARDS.data(), CORRECT_MAP_GUARDS.size()),
                                compile(LIGHT_SYN_GUARDS.data(), LIGHT_SYN_GUARDS.size())};
  return c;
}

// Every occurrence of `from` in `t` replaced by `to` where the word after it has two
// characters or more.
u32 replace_before_whole_word(u32v t, u32v from, u32v to) {
  const std::vector<Word> words = cut_words(t);
  u32 out;
  size_t at = 0;
  for (size_t p = t.find(from); p != u32v::npos; p = t.find(from, p + from.size())) {
    const size_t q = p + from.size();
    // The word that starts at q, if one does.
    auto next = std::lower_bound(words.begin(), words.end(), q, [](const Word& w, size_t x) { return w.begin < x; });
    // With a two-character `from` at p = 5, q is 7: a word beginning at 7 with two ideographs
    // qualifies, while one that began at 6 and runs across 7 does not. The size test also keeps
    // t[q + 1] in range.
    const bool whole = q < t.size() && next != words.end() && next->begin == q && next->size() >= 2 && is_cjk(t[q]) &&
                       is_cjk(t[q + 1]);
    // `at` stays put, so the next append copies the skipped occurrence unchanged.
    if (!whole) continue;
    out.append(t.substr(at, p - at)).append(to);
    at = q;
  }
  out.append(t.substr(at));
  return out;
}

}  // namespace

// Pairs run in table order, each on the result of the one before.
void apply_guarded_pairs(u32& t, const Pair* table, size_t n, u32v orig) {
  const PairGuard* guards = nullptr;
  const std::vector<std::unique_ptr<Regex>>* res = nullptr;
  // Guards are found by the table's address and size; any other table, even an equal copy, gets
  // plain replacement.
  if (table == CORRECT_MAP.data() && n == CORRECT_MAP.size()) {
    guards = CORRECT_MAP_GUARDS.data();
    res = &compiled().correct;
  } else if (table == LIGHT_SYN_REP.data() && n == LIGHT_SYN_REP.size()) {
    guards = LIGHT_SYN_GUARDS.data();
    res = &compiled().light;
  }
  for (size_t i = 0; i < n; ++i) {
    const auto& [from, to] = table[i];
    if (t.find(from) == u32::npos) continue;
    if (!orig.empty() && contains(orig, from)) continue;
    // With an empty `orig`, a source_form pair with a non-empty `to` is skipped.
    if (guards && guards[i].source_form && !contains(orig, to)) continue;
    if (guards && guards[i].off) continue;
    // This flag wins over a pattern on the same pair.
    if (guards && guards[i].whole_next_word) {
      t = replace_before_whole_word(t, from, to);
    } else if (res && (*res)[i]) {
      const u32 repl(to);
      t = (*res)[i]->sub([&repl](const Match&) { return repl; }, t);
    } else {
      t = replace(t, from, to);
    }
  }
}

}  // namespace zerafin::cleanup
