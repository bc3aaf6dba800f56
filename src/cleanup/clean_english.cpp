// Output character cleanup of raw generations and its chain of repair passes.
#include <unordered_set>

#include "cleanup/cleanup.h"
#include "cleanup/simplified.h"
#include "common/latin_tokens.h"
#include "common/regex.h"
#include "numbers/numbers.h"

namespace zerafin::cleanup {

namespace {

// A Latin letter, 15 or more letters, digits, spaces, quotes, hyphens, commas or full
// stops, then a letter or digit: English prose the model slipped into.
const Regex LONG_LATIN_RE(U"[A-Za-z][A-Za-z0-9 '\"\\-,.]{15,}[A-Za-z0-9]");
const Regex LATIN_WORD_RE(U"[A-Za-z]+");
const Regex LATIN3_RE(U"[A-Za-z]{3,}");
const Regex LATIN2_RE(U"(?<![A-Za-z])[A-Za-z]{2}(?![A-Za-z])");
const Regex LETTER_AFTER_DIGIT_RE(U"(?<=\\d)[A-Za-z](?![A-Za-z])");
const Regex STOPS_RE(U"[。．]{2,}");
const Regex SPACES_RE(U"\\s{2,}");

bool is_ai(u32v s) { return s.size() == 2 && (s[0] == U'a' || s[0] == U'A') && (s[1] == U'i' || s[1] == U'I'); }

// What the source paragraph has and the cleanup therefore keeps.
struct SourceKeep {
  u32 source;                          // the source, width-normalised
  std::unordered_set<char32_t> chars;  // every character but white space
  std::unordered_set<u32> words;       // maximal runs of ASCII letters
  std::unordered_set<u32> tokens;      // its Latin tokens (URLs, paths, C++, Wi-Fi ...)
  bool has_char(char32_t c) const { return chars.count(c) != 0; }
  bool has_word(u32v w) const { return words.count(u32(w)) != 0; }
};

SourceKeep source_keep(u32v orig) {
  SourceKeep k;
  if (orig.empty()) return k;
  k.source = normalize_width(orig);
  for (char32_t c : k.source)
    if (!is_space(c)) k.chars.insert(c);
  for (const u32& w : LATIN_WORD_RE.findall(k.source)) k.words.insert(w);
  for (u32& tok : latin_tokens(k.source)) k.tokens.insert(std::move(tok));
  return k;
}

// Punctuation that is part of a number: a decimal point, clock colon, thousands comma,
// fraction slash or range tilde between two digits; a minus, plus or hyphen before a digit
// (-5℃, +3%, 3-1, COVID-19); "．" between digits counts as a decimal point.
bool is_number_mark(u32v t, size_t i) {
  const char32_t c = t[i];
  const bool digit_after = i + 1 < t.size() && is_ascii_digit(t[i + 1]);
  if (!digit_after) return false;
  if (c == U'-' || c == U'+') return true;
  const bool digit_before = i > 0 && is_ascii_digit(t[i - 1]);
  return digit_before && (c == U'.' || c == U'．' || c == U':' || c == U',' || c == U'/' || c == U'~' || c == U'～');
}

// Replaces a run of English prose by one space, keeping the words and numbers of the source
// that stand in it (iPhone 15, COVID-19): a token stays when the source has it and each of
// its letter runs is a Latin word of the source.
u32 drop_long_latin(const Match& m, const SourceKeep& keep) {
  static const Regex token(U"[A-Za-z0-9]+(?:[.\\-][A-Za-z0-9]+)*");
  if (keep.source.empty()) return U" ";
  u32 kept;
  for (const Match& w : token.finditer(m.group_view())) {
    const u32v tok = w.group_view();
    if (!contains(keep.source, tok)) continue;
    bool words_known = true;
    for (const Match& run : LATIN_WORD_RE.finditer(tok)) words_known = words_known && keep.has_word(run.group_view());
    if (!words_known) continue;
    kept += U" ";
    kept += tok;
  }
  return kept.empty() ? u32(U" ") : kept + U" ";
}

}  // namespace

u32 normalize_width(u32v text) {
  u32 out(text);
  for (char32_t& c : out) {
    if (c >= U'０' && c <= U'９')
      c = U'0' + (c - U'０');
    else if (c >= U'Ａ' && c <= U'Ｚ')
      c = U'A' + (c - U'Ａ');
    else if (c >= U'ａ' && c <= U'ｚ')
      c = U'a' + (c - U'ａ');
    else if (c == U'％')
      c = U'%';
    else if (c > 0x7F && is_decimal(c))
      c = U'0' + digit_value(c);
  }
  return out;
}

u32 _clean_chars(u32v text, u32v orig) {
  if (text.empty()) return u32();
  const SourceKeep keep = source_keep(orig);

  u32 t;
  t.reserve(text.size());
  for (char32_t c : normalize_width(text))
    if (!is_bad_char(c)) t.push_back(c);  // the class of BAD_CHAR_RE

  // A Latin token of the source comes through whole, marks and all: it is masked while the
  // character steps run.
  const LatinMask mask = mask_latin_tokens(t, [&](u32v tok) { return keep.tokens.count(u32(tok)) != 0; });
  t = mask.text;
  auto masked_token = [&](char32_t c) {
    if (!is_latin_placeholder(c)) return false;
    for (const auto& [p, tok] : mask.tokens)
      if (p == c) return true;
    return false;
  };

  if (LONG_LATIN_RE.test(t)) {
    t = LONG_LATIN_RE.sub(
        [&](const Match& m) {
          if (!keep.source.empty() && contains(keep.source, m.group_view())) return m.group();
          return drop_long_latin(m, keep);
        },
        t);
  }

  // Kana and Hangul runs lie outside the keep set, so one filter drops both. The number
  // marks are judged on their neighbours before anything is dropped.
  {
    u32 kept;
    kept.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      const char32_t c = t[i];
      if (keep.has_char(c) || masked_token(c)) {
        kept.push_back(c);
      } else if (is_number_mark(t, i)) {
        kept.push_back(c == U'．' ? U'.' : c);
      } else if (!is_kana(c) && !is_hangul(c) && _keep_char(c)) {
        kept.push_back(c);
      }
    }
    t = std::move(kept);
  }

  // Latin words go unless the source has them (or they are "AI").
  t = LATIN3_RE.sub([&](const Match& m) { return keep.has_word(m.group_view()) ? m.group() : u32(); }, t);
  t = LATIN2_RE.sub(
      [&](const Match& m) { return is_ai(m.group_view()) || keep.has_word(m.group_view()) ? m.group() : u32(); }, t);
  t = LETTER_AFTER_DIGIT_RE.sub([&](const Match& m) { return keep.has_word(m.group_view()) ? m.group() : u32(); }, t);

  t = to_simplified(unmask_latin_tokens(t, mask));
  t = strip_halluc_prefix(t, orig).first;

  t = STOPS_RE.sub(U"。", t);
  return strip(SPACES_RE.sub(U" ", t));
}

u32 clean_english(u32v text, u32v orig, const std::vector<u32>& global_terms) {
  u32 t = _clean_chars(text, orig);
  // Nothing to repair: an emptied generation stays empty, and one that already reads as
  // its source has nothing to be moved toward it.
  if (orig.empty() || t.empty() || t == strip(normalize_width(orig))) return t;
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
