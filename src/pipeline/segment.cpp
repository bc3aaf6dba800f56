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
