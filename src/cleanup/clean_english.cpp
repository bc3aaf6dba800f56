// Output character cleanup of raw generations and its chain of repair passes.
#include "cleanup/cleanup.h"
#include "cleanup/simplified.h"
#include "common/regex.h"
#include "numbers/numbers.h"

namespace zerafin::cleanup {

namespace {

// A Latin letter, 15 or more letters, digits, spaces, quotes, hyphens, commas or full
// stops, then a letter or digit: English prose the model slipped into.
const Regex LONG_LATIN_RE(U"[A-Za-z][A-Za-z0-9 '\"\\-,.]{15,}[A-Za-z0-9]");
const Regex LATIN3_RE(U"[A-Za-z]{3,}");
const Regex LATIN2_RE(U"(?<![A-Za-z])[A-Za-z]{2}(?![A-Za-z])");
const Regex LETTER_AFTER_DIGIT_RE(U"(?<=\\d)[A-Za-z](?![A-Za-z])");
const Regex STOPS_RE(U"[。．]{2,}");
const Regex SPACES_RE(U"\\s{2,}");

bool is_ai(u32v s) {
  return s.size() == 2 && (s[0] == U'a' || s[0] == U'A') && (s[1] == U'i' || s[1] == U'I');
}

}  // namespace

u32 clean_english(u32v text, u32v orig, const std::vector<u32>& global_terms) {
  u32 t;
  t.reserve(text.size());
  for (char32_t c : text)
    if (!is_bad_char(c)) t.push_back(c);  // the class of BAD_CHAR_RE

  if (LONG_LATIN_RE.test(t)) t = LONG_LATIN_RE.sub(U" ", t);

  // Kana and Hangul runs lie outside the keep set, so one filter drops both.
  {
    u32 kept;
    kept.reserve(t.size());
    for (char32_t c : t)
      if (!is_kana(c) && !is_hangul(c) && _keep_char(c)) kept.push_back(c);
    t = std::move(kept);
  }

  t = LATIN3_RE.sub(U"", t);
  t = LATIN2_RE.sub([](const Match& m) { return is_ai(m.group_view()) ? m.group() : u32(); }, t);
  t = LETTER_AFTER_DIGIT_RE.sub(U"", t);

  t = to_simplified(t);
  t = strip_halluc_prefix(t).first;

  t = STOPS_RE.sub(U"。", t);
  t = strip(SPACES_RE.sub(U" ", t));

  if (orig.empty()) return t;
  using namespace zerafin::numbers;
  t = restore_names(orig, t, global_terms);
  t = restore_numbers(orig, t);
  t = lock_adhesion(orig, t);
  t = lock_numbers(orig, t);
  t = lock_units(orig, t);
  t = lock_hist_unit(orig, t);
  t = lock_vague(orig, t);
  t = lock_yuan(orig, t);
  t = lock_currency(orig, t);
  t = lock_percent(orig, t);
  t = lock_tail(orig, t);
  t = lock_magnitude(orig, t);
  t = lock_quantifier(orig, t);
  t = lock_halluc_retain(orig, t);
  return t;
}

}  // namespace zerafin::cleanup
