// Tests shared by the badness and the retry test, and the invented-word table.
#include "checks/verdict_common.h"

#include <algorithm>

#include "checks/checks.h"
#include "checks/verdict_tables.h"
#include "cleanup/cleanup.h"
#include "common/latin_tokens.h"
#include "common/similarity.h"
#include "common/word_break.h"
#include "common/words.h"
#include "numbers/numbers.h"

namespace zerafin::checks {

const HallucWordTable HALLUC_WORDS{};

const std::vector<u32v>& HallucWordTable::words() const {
  static const std::vector<u32v> table = [] {
    std::vector<u32v> w(cleanup::HALLUC_PREFIXES.begin(), cleanup::HALLUC_PREFIXES.end());
    w.insert(w.end(), HALLUC_EXTRA_WORDS.begin(), HALLUC_EXTRA_WORDS.end());
    return w;
  }();
  return table;
}

namespace detail {

double foreign_share(u32v text) {
  if (text.empty()) return 0.0;
  size_t n = 0;
  for (char32_t c : text)
    if (is_kana(c) || is_hangul(c) || is_ascii_alpha(c)) ++n;
  return static_cast<double>(n) / static_cast<double>(text.size());
}

bool severe_fault(u32v text, std::optional<u32v> orig) {
  if (std::any_of(text.begin(), text.end(), is_bad_char)) return true;
  if (foreign_share(text) > 0.3 && !(orig && foreign_share(*orig) > 0.3)) return true;
  // The invented words are openers: 使用, 辣椒, 鞋子 or a historical name inside a sentence
  // are ordinary words, and any word the source has is the source's own.
  const u32v source = orig ? *orig : u32v();
  for (const u32& para : paragraph_list(text)) {
    for (u32v w : HALLUC_WORDS)
      if (startswith(para, w) && !contains(source, w)) return true;
  }
  return cleanup::strip_halluc_prefix(text, source).second;
}

bool light_fault(u32v orig, u32v text) {
  if (is_truncated(text) && !is_truncated(orig)) return true;
  if (has_repeated_chars(text) && !has_repeated_chars(orig)) return true;
  if (has_fragments(text) && !has_fragments(orig)) return true;
  // The source asks the question itself when its own text counts as one.
  if (has_halluc_sentence(orig, text) && !has_halluc_sentence(orig, orig)) return true;
  return has_inner_repeat(text) && !has_inner_repeat(orig);
}

bool style_fault(u32v orig, u32v text) {
  if (strip(text).empty()) return !strip(orig).empty();
  return severe_fault(text, orig) || light_fault(orig, text);
}

namespace {

// A key term of `orig` stands for a name the rewrite must keep when it has three characters or
// more and stands as whole words somewhere in the source (王守仁, 贵州龙场). Two characters are
// too often an ordinary word that a rewrite may well change (自己, 可以, 下调, 签约, 占比),
// and windows across words (年补贴, 菜价) are no names at all.
bool name_like(u32v orig, const std::vector<WordSpan>& words, u32v term) {
  if (term.size() < 3) return false;
  for (size_t p = orig.find(term); p != u32v::npos; p = orig.find(term, p + 1)) {
    const size_t k = word_at(words, p), l = word_at(words, p + term.size() - 1);
    if (words[k].begin == p && words[l].end == p + term.size()) return true;
  }
  return false;
}

// True when the rewrite kept a part of two characters or more of `term`.
bool part_kept(u32v term, u32v text) {
  for (size_t len = 2; len < term.size(); ++len)
    for (size_t a = 0; a + len <= term.size(); ++a)
      if (contains(text, term.substr(a, len))) return true;
  return false;
}

}  // namespace

bool lost_terms(u32v orig, u32v text, const std::vector<u32>& global_terms) {
  for (const u32& t : global_terms)
    if (contains(orig, t) && !contains(text, t)) return true;
  const std::vector<u32> lost = cleanup::extract_key_terms(orig, text);
  if (lost.empty()) return false;
  // Longest first: a term inside a longer one of which the rewrite kept a part is kept too
  // (周敏说 and 敏说 where the rewrite says 周敏介绍; 同比增长 and 同比 where it says
  // 比上年同期增长).
  std::vector<u32> terms = lost;
  std::sort(terms.begin(), terms.end(), [](const u32& a, const u32& b) { return a.size() > b.size(); });
  const std::vector<WordSpan> words = word_spans(orig);
  std::vector<u32> kept;
  for (const u32& t : terms) {
    bool inside = false;
    for (const u32& k : kept) inside = inside || contains(k, t);
    if (inside) continue;
    if (part_kept(t, text)) {
      kept.push_back(t);
      continue;
    }
    if (name_like(orig, words, t)) return true;
  }
  return false;
}

std::vector<u32> sentence_pieces(u32v text, size_t min_len) {
  std::vector<u32> out;
  for (u32& piece : sentence_cut(text, true))
    if (strip(piece).size() >= min_len) out.push_back(std::move(piece));
  return out;
}

std::vector<bool> rewordable(u32v text) {
  std::vector<bool> out(text.size(), false);
  for (size_t i = 0; i < text.size(); ++i) out[i] = is_cjk(text[i]);
  auto fixed = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && i < out.size(); ++i) out[i] = false;
  };
  for (const TextSpan& s : latin_token_spans(text)) fixed(s.start, s.end);
  for (const numbers::Quantity& q : numbers::read_quantities(text)) {
    size_t begin = q.start;
    if (begin > 0 && text[begin - 1] == U'第') --begin;
    if (begin >= 3 && text.substr(begin - 3, 3) == U"百分之") begin -= 3;
    fixed(begin, std::max({q.number_end, q.end, q.unit_end}));
  }
  for (const Name& n : find_names(text)) fixed(n.begin, n.end);
  return out;
}

size_t rewordable_count(const std::vector<bool>& marks, size_t begin, size_t end) {
  size_t n = 0;
  for (size_t i = begin; i < end && i < marks.size(); ++i) n += marks[i] ? 1 : 0;
  return n;
}

bool aligned_copy(u32v orig, u32v text, double bound) {
  const std::vector<u32> so = sentence_pieces(orig, 8);
  const std::vector<u32> st = sentence_pieces(text, 8);
  if (so.empty() || so.size() != st.size()) return false;
  for (size_t i = 0; i < so.size(); ++i)
    if (copies_sentence(strip(so[i]), strip(st[i]), bound)) return true;
  return false;
}

}  // namespace detail

bool copies_sentence(u32v orig, u32v text, double bound) {
  if (similarity_ratio(orig, text) <= bound) return false;
  return detail::rewordable_count(detail::rewordable(orig), 0, orig.size()) >= detail::kCopiedSentenceWords;
}

}  // namespace zerafin::checks
