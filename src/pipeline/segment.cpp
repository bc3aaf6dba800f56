// Paragraph segmentation, chunking and the joining of sub-results.
#include <algorithm>

#include "checks/checks.h"
#include "common/paragraph_kind.h"
#include "common/regex.h"
#include "common/text.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {

namespace {

const Regex SUB_END_PUNCT_RE(U"[。！？；，,]+$");
// Marks that end a clause inside a sentence.
constexpr u32v CLAUSE_END = U"，,、；";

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

std::vector<u32> split_paragraphs(u32v text) { return paragraph_list(text); }

bool passes_through(u32v para) { return _is_heading(para) || _is_summary(para) || _is_single_short_sentence(para); }

u32 normalize_breaks(u32v text) {
  // Lines with their ends unified; a line of white space only becomes empty.
  std::vector<u32> lines;
  u32 cur;
  size_t non_blank = 0;
  bool blank_between = false;  // an empty line after a non-blank one, before another
  bool pending_blank = false;
  auto end_line = [&] {
    if (strip(cur).empty()) {
      if (non_blank > 0) pending_blank = true;
      lines.emplace_back();
    } else {
      if (pending_blank) blank_between = true;
      pending_blank = false;
      ++non_blank;
      lines.push_back(std::move(cur));
    }
    cur.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\r' || c == U'\n') {
      if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
      end_line();
    } else {
      cur.push_back(c);
    }
  }
  end_line();

  if (non_blank == 0) return u32(text);
  if (!blank_between && non_blank >= 2) return join(paragraph_list(text), U"\n\n");
  return join(lines, U"\n");
}

std::vector<u32> article_blocks(u32v text) { return block_list(normalize_breaks(text)); }

u32 finalize_segment(u32v text, u32v orig) {
  u32 t = rstrip(text);
  if (t.empty()) return u32(text);
  if (_is_heading(orig) || _is_summary(orig)) return u32(text);
  if (!checks::is_truncated(t)) return u32(text);
  // A paragraph that stops at a clause mark ends with the full stop in its place, not after
  // it ("…新技术，" gives "…新技术。").
  const u32 bare = rstrip(t, CLAUSE_END);
  if (!bare.empty()) t = bare;
  return t + U"。";
}

u32 finish_chunk(u32v text, u32v chunk) {
  const u32 src = rstrip(chunk);
  if (src.empty() || !contains(CLAUSE_END, src.back())) return finalize_segment(text, chunk);
  // A chunk cut at a comma is the inside of a sentence: it keeps the source's mark at its
  // end, and a full stop the model put there goes.
  u32 t = rstrip(text);
  if (endswith(t, U"。")) t.pop_back();
  t = rstrip(t);
  if (t.empty()) return u32(text);
  if (!contains(CLAUSE_END, t.back())) t.push_back(src.back());
  return t;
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
