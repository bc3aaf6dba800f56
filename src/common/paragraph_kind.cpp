// Paragraph kinds: headings, summary lines, short single sentences.
#include "common/paragraph_kind.h"

#include <algorithm>

#include "common/regex.h"

namespace zerafin {

namespace {

constexpr u32v END_MARKS = U"。！？…";
constexpr u32v CLAUSE_MARKS = U"，,、；";
constexpr u32v PARTICLES = U"的了呢吗吧啊呀啦么哦唉在是就被把从和与及为而也又很更不都着过地得太那这";

// Only the opening is anchored, so a matching prefix such as "第3章" or "题记" is enough whatever
// follows it.
const Regex HEADING_RE(
    U"^(#+\\s*|第[0-9一二三四五六七八九十百千]+[章节回讲篇卷部]|标题[:：]|副标题[:：]|题记|序言|结语|后记|目录)");
// At most six characters without white space may follow the number mark, so "一、背景" matches and a
// longer list item does not.
const Regex NUMBERED_ITEM_RE(U"^[（(]?[一二三四五六七八九十0-9]+[、.)．）]\\S{0,6}$");
const Regex SUMMARY_RE(U"^(摘要|内容摘要|文章摘要|导语|简介)([:：])");
bool has_any(u32v s, u32v chars) {
  return std::any_of(s.begin(), s.end(), [&](char32_t c) { return contains(chars, c); });
}

}  // namespace

std::vector<u32> non_blank_sentences(u32v text, bool with_semicolon) {
  std::vector<u32> out;
  for (u32& p : sentence_cut(text, with_semicolon))
    if (!strip(p).empty()) out.push_back(std::move(p));
  return out;
}

// Order matters: the two heading patterns run before the clause-mark test, otherwise "一、背景" would
// be refused for its 、. Text of 21 to 40 characters can pass only through those patterns.
bool _is_heading(u32v text) {
  const u32 t = strip(text);
  if (t.empty()) return false;
  if (t.size() > 40) return false;
  if (contains(END_MARKS, t.back())) return false;
  if (contains(t, U'。')) return false;
  if (HEADING_RE.match(t)) return true;
  if (NUMBERED_ITEM_RE.match(t)) return true;
  if (has_any(t, CLAUSE_MARKS)) return false;
  if (contains(PARTICLES, t.back())) return false;
  return t.size() <= 20;
}

bool _is_summary(u32v text) {
  const u32 t = strip(text);
  return !t.empty() && SUMMARY_RE.match(t).has_value();
}

bool _is_single_short_sentence(u32v text) {
  const u32 t = strip(text);
  if (t.empty()) return false;
  if (t.size() > 25) return false;
  if (has_any(t, CLAUSE_MARKS)) return false;
  if (!contains(END_MARKS, t.back())) return false;
  // The end mark alone does not prove a single sentence: "真的？好！" passes every test above, but it
  // cuts into two pieces and is refused here.
  return non_blank_sentences(t, false).size() == 1;
}

}  // namespace zerafin
