// Copy, verbatim-block, garble and Latin-name checks.
#include "checks/checks.h"
#include "checks/verdict_common.h"
#include "checks/verdict_tables.h"
#include <algorithm>
#include <map>
#include <set>

#include "common/latin_tokens.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "common/words.h"

namespace zerafin::checks {

namespace {

const Regex kComparisonNoObject(U"比(低|高|贵|便宜|少|多|差|强|弱|大|小)[。！？]");
const Regex kComparativeAtEnd(U"(低于|高于|贵于|多于|少于|优于|差于)[。，！？]");
const Regex kNumeralTwoOne(U"两一");
const Regex kSpaceBeforeMark(U"[一-鿿] [，。！？、；：]");
const Regex kSpaceBetweenIdeographs(U"(?<=[一-鿿]) (?=[一-鿿])");
const Regex kDoubledIdeograph(U"([一-鿿])\\1");

// A one-character word that stands on its own at the head of a phrase: a common verb,
// preposition, adverb, adjective or conjunction of the dictionary (用, 以, 把, 再).
bool free_single_word(const Word& w) {
  if (w.size() != 1 || w.freq < 10000) return false;
  switch (w.tag) {
    case WordTag::Verb:
    case WordTag::Prep:
    case WordTag::Adverb:
    case WordTag::Adj:
    case WordTag::Conj: return true;
    default: return false;
  }
}

// A doubled ideograph at `i`, `i + 1` that ordinary Chinese writes: a character of _ok_dup,
// a four-character reduplication (高高兴兴, 三三两两, 家家户户), a reduplicated word or a
// word holding the pair (慢慢, 天天, 一一, 足足有), or two words meeting (财政|政策,
// 假期|期间, 应用|用|起来). Garble is a character doubled inside a word: a one-character piece
// beside the word it repeats (经济|济|增长, ，可|可以).
bool ordinary_doubling(u32v t, const std::vector<Word>& words, size_t i) {
  const char32_t c = t[i];
  if (_ok_dup.find(c) != u32v::npos) return true;
  if (i + 3 < t.size() && t[i + 2] == t[i + 3] && t[i + 2] != c && is_cjk(t[i + 2])) return true;
  if (i >= 2 && t[i - 2] == t[i - 1] && t[i - 1] != c && is_cjk(t[i - 1])) return true;
  const size_t k = word_at(words, i), l = word_at(words, i + 1);
  if (k == l) return true;
  const Word &left = words[k], &right = words[l];
  if (left.size() >= 2 && right.size() >= 2) return true;
  if (left.size() == 1 && right.size() == 1) return true;  // 问问, 说说: a verb tried
  // One side is a lone copy of the character beside the word it belongs to. A lone copy
  // before the word usually ends a word the dictionary does not know (代表团|团长, 学生会|会长,
  // 疫情|情况) or one written with Latin letters or digits (A股股票, 2025年年底): garble only
  // where no such character stands before it (，可可以).
  if (left.size() == 1) {
    if (k == 0) return false;
    const char32_t before = t[words[k - 1].end - 1];
    return is_cjk(before) || is_ascii_alnum(before) || is_decimal(before);
  }
  // A lone copy after the word (经济|济|增长) is a stutter, unless it is a word of its own that
  // opens the next phrase (个别应用|用|起来, 可以|以|个人名义) or an unknown word goes on there
  // (one lone character after it).
  if (free_single_word(right)) return true;
  if (l + 1 >= words.size()) return false;
  const Word& o = words[l + 1];
  return o.size() == 1 && is_cjk(t[o.begin]);
}

// True when the space at `pos` (between two ideographs) splits a word: the characters on
// both sides, read without the space, belong to one word.
bool space_splits_word(u32v t, size_t pos) {
  size_t a = pos, b = pos + 1;
  while (a > 0 && pos - a < 8 && is_cjk(t[a - 1])) --a;
  while (b < t.size() && b - pos - 1 < 8 && is_cjk(t[b])) ++b;
  u32 joined(t.substr(a, pos - a));
  const size_t cut = joined.size();
  joined += t.substr(pos + 1, b - pos - 1);
  const std::vector<size_t> bounds = word_bounds(joined);
  return !std::binary_search(bounds.begin(), bounds.end(), cut);
}

// Characters after a number that make it a quantity rather than part of a name: units,
// times, counts (5999元, 2024年, 3个, 20%).
constexpr u32v kQuantityMarks = U"年月日号时点分秒元角块万亿千百十个只台部款家人名位次倍岁天周斤克吨米里%％";

// Light copying: an aligned sentence pair more similar than this copies its source sentence.
// (The order repair's duplicate bound and the review's copy guard share 0.85: separate rules.)
constexpr double kMildEchoRatio = 0.85;

bool is_compound_gap(char32_t c) { return c == U' ' || c == U'\t' || c == U'\u00A0'; }

}  // namespace

bool _has_long_dup(u32v orig, u32v text, long min_len) {
  if (orig.empty() || text.empty()) return false;
  if (static_cast<long>(orig.size()) < min_len) return false;
  // A shared run counts what could have been reworded: a URL, a path or a run of numbers
  // with their units and names (第一产业用电量623亿千瓦时，增长8.8%；…) is a fact to keep,
  // prose copied whole is a copy.
  std::vector<bool> rewordable;
  for (const Opcode& op : opcodes(orig, text, false)) {
    if (op.tag != OpTag::Equal || op.i2 - op.i1 < min_len) continue;
    if (rewordable.empty()) rewordable = detail::rewordable(orig);
    const size_t n = detail::rewordable_count(rewordable, static_cast<size_t>(op.i1), static_cast<size_t>(op.i2));
    if (static_cast<long>(n) >= min_len) return true;
  }
  return false;
}

bool _mild_echo(u32v text, u32v orig) {
  if (text.empty() || orig.empty()) return false;
  return detail::aligned_copy(orig, text, kMildEchoRatio);
}

bool _has_garble(u32v text) {
  if (text.empty()) return false;
  if (kComparisonNoObject.test(text) || kComparativeAtEnd.test(text) || kNumeralTwoOne.test(text) ||
      kSpaceBeforeMark.test(text))
    return true;
  // A space between two ideographs is garble where it splits a word (中 国); between two
  // words it separates the parts of a headline (寒潮来袭 北方多地气温骤降).
  for (const Match& m : kSpaceBetweenIdeographs.finditer(text))
    if (space_splits_word(text, m.start())) return true;
  // Doubled ideographs, numerals included, left to right and without overlap.
  std::vector<Word> words;
  for (const Match& m : kDoubledIdeograph.finditer(text)) {
    if (words.empty()) words = cut_words(text);
    if (!ordinary_doubling(text, words, m.start())) return true;
  }
  return false;
}

std::vector<u32> latin_compounds(u32v text) {
  struct Atom {
    size_t start, end;
    bool token;
  };
  // Tokens, and the plain numbers between them.
  const std::vector<TextSpan> spans = latin_token_spans(text);
  std::vector<Atom> atoms;
  size_t pos = 0;
  auto numbers_until = [&](size_t limit) {
    while (pos < limit) {
      if (!is_ascii_digit(text[pos])) {
        ++pos;
        continue;
      }
      size_t e = pos;
      while (e < limit && is_ascii_digit(text[e])) ++e;
      if (e + 1 < limit && text[e] == U'.' && is_ascii_digit(text[e + 1])) {
        ++e;
        while (e < limit && is_ascii_digit(text[e])) ++e;
      }
      const bool quantity = e < text.size() && kQuantityMarks.find(text[e]) != u32v::npos;
      if (!quantity)
        atoms.push_back({pos, e, false});
      else
        atoms.push_back({pos, pos, false});  // an empty atom: it ends the group
      pos = e;
    }
  };
  for (const TextSpan& s : spans) {
    numbers_until(s.start);
    atoms.push_back({s.start, s.end, true});
    pos = s.end;
  }
  numbers_until(text.size());

  std::vector<u32> out;
  u32 cur;
  bool has_token = false;
  size_t last_end = 0;
  auto close = [&] {
    if (has_token) out.push_back(cur);
    cur.clear();
    has_token = false;
  };
  for (const Atom& a : atoms) {
    if (a.start == a.end) {
      close();
      continue;
    }
    bool joined = !cur.empty();
    for (size_t k = last_end; joined && k < a.start; ++k) joined = is_compound_gap(text[k]);
    if (!joined) close();
    cur.append(text.substr(a.start, a.end - a.start));
    has_token = has_token || a.token;
    last_end = a.end;
  }
  close();
  return out;
}

bool _en_missing(u32v orig, u32v text) {
  // A name said twice is kept by one mention (LPR ... LPR rewritten with one LPR).
  const std::vector<u32> src = latin_compounds(orig);
  if (src.empty()) return false;
  std::vector<u32> out = latin_compounds(text);
  std::sort(out.begin(), out.end());
  for (const u32& c : src)
    if (!std::binary_search(out.begin(), out.end(), c)) return true;
  return false;
}

bool _en_added(u32v orig, u32v text) {
  const std::vector<u32> added = latin_tokens(text);
  if (added.empty()) return false;
  std::set<u32> src;
  for (u32& t : latin_tokens(orig)) src.insert(std::move(t));
  for (const u32& t : added)
    if (!src.count(t)) return true;
  return false;
}

}  // namespace zerafin::checks
