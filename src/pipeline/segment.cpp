// Paragraph segmentation, paragraph classifiers, chunking and the joining of sub-results.
#include <algorithm>

#include "checks/checks.h"
#include "common/regex.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "pipeline/segment_internal.h"

namespace zerafin::pipeline {

namespace {

constexpr u32v END_MARKS = U"。！？…";
constexpr u32v CLAUSE_MARKS = U"，,、；";
constexpr u32v PARTICLES = U"的了呢吗吧啊呀啦么哦唉在是就被把从和与及为而也又很更不都着过地得太那这";

const Regex HEADING_RE(U"^(#+\\s*|第[0-9一二三四五六七八九十百千]+[章节回讲篇卷部]|标题[:：]|副标题[:：]|题记|序言|结语|后记|目录)");
const Regex NUMBERED_ITEM_RE(U"^[（(]?[一二三四五六七八九十0-9]+[、.)．）]\\S{0,6}$");
const Regex SUMMARY_RE(U"^(摘要|内容摘要|文章摘要|导语|简介)([:：])");
const Regex SUB_END_PUNCT_RE(U"[。！？；，,]+$");

bool has_any(u32v s, u32v chars) {
  return std::any_of(s.begin(), s.end(), [&](char32_t c) { return contains(chars, c); });
}

// Cuts right after every character of `marks` (the mark stays with its piece) and keeps the
// pieces that are not blank, untrimmed.
std::vector<u32> cut_after(u32v text, u32v marks) {
  std::vector<u32> out;
  u32 cur;
  auto flush = [&] {
    if (!strip(cur).empty()) out.push_back(cur);
    cur.clear();
  };
  for (char32_t c : text) {
    cur.push_back(c);
    if (contains(marks, c)) flush();
  }
  flush();
  return out;
}

}  // namespace

std::vector<u32> non_blank_sentences(u32v text, bool with_semicolon) {
  std::vector<u32> out;
  for (u32& p : sentence_cut(text, with_semicolon))
    if (!strip(p).empty()) out.push_back(std::move(p));
  return out;
}

std::vector<u32> split_paragraphs(u32v text) { return paragraph_list(text); }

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
  return non_blank_sentences(t, false).size() == 1;
}

u32 finalize_segment(u32v text, u32v orig) {
  const u32 t = rstrip(text);
  if (t.empty()) return u32(text);
  if (_is_heading(orig) || _is_summary(orig)) return u32(text);
  if (!checks::is_truncated(t)) return u32(text);
  return t + U"。";
}

std::vector<u32> split_chunk(u32v para, long max_len) {
  max_len = std::max(1L, max_len);
  const long len = static_cast<long>(para.size());
  if (len <= max_len) return {u32(para)};
  std::vector<u32> pieces = non_blank_sentences(para, true);
  if (pieces.size() <= 1) pieces = cut_after(para, U"，,");
  if (pieces.size() <= 1) return {u32(para)};
  const long n = static_cast<long>(pieces.size());
  const long target = std::max(2L, (len + max_len - 1) / max_len);
  const long per = std::max(1L, (n + target - 1) / target);
  std::vector<u32> chunks;
  for (long i = 0; i < n; i += per) {
    u32 chunk;
    for (long k = i; k < std::min(n, i + per); ++k) chunk += pieces[k];
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

std::vector<SubResult> split_dense(u32v para) { return {SubResult{u32(para), U""}}; }

u32 join_subs(const std::vector<SubResult>& sub_results) {
  u32 out;
  for (const SubResult& s : sub_results) {
    if (!s.sep.empty()) {
      out += strip(SUB_END_PUNCT_RE.sub(U"", s.text));
      out += s.sep;
    } else {
      out += strip(s.text);
    }
  }
  return out;
}

}  // namespace zerafin::pipeline
