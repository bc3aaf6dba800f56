// Length cap of rewrites that the small model padded far beyond their source.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "common/log.h"
#include "common/regex.h"

namespace zerafin::cleanup {

namespace {

// A source paragraph shorter than this (trimmed) is never capped.
constexpr size_t kMinSource = 15;
// A rewrite longer than 3/2 of its source (trimmed lengths, in integers) is capped.
constexpr size_t kOverlongNumerator = 3, kOverlongDenominator = 2;
// The cap keeps sentences, priority ones first, until this share of the source's length.
constexpr double kKeptShare = 1.2;
// A cap that falls below this share of the source's length keeps the first sentences instead:
// kFirstSentencesShare of them, at least kMinFirstSentences.
constexpr double kTooShortShare = 0.8;
constexpr double kFirstSentencesShare = 0.6;
constexpr size_t kMinFirstSentences = 2;

u32 concat(const std::vector<const u32*>& parts) {
  u32 out;
  for (const u32* p : parts) out += *p;
  return out;
}

}  // namespace

u32 _compress_overlong_segment(u32v orig_paragraph, u32v rewrited_paragraph) {
  static const Regex priority_re(U"\\d|[督抚州县省品官衙院寺府部阁司监道座厂公司银行]");
  const size_t len_orig = strip(orig_paragraph).size();
  const size_t len_new = strip(rewrited_paragraph).size();
  // 1.5 x len_orig is exact in doubles; compared in integers all the same.
  if (len_orig < kMinSource || kOverlongDenominator * len_new <= kOverlongNumerator * len_orig)
    return u32(rewrited_paragraph);

  std::vector<u32> sentences;
  for (const u32& raw : sentence_cut(rewrited_paragraph)) {
    u32 s = strip(raw);
    if (!s.empty()) sentences.push_back(std::move(s));
  }
  if (sentences.empty()) return u32(rewrited_paragraph);

  const size_t target_len = static_cast<size_t>(kKeptShare * static_cast<double>(len_orig));
  std::vector<const u32*> priority, rest;
  for (const u32& s : sentences) (priority_re.test(s) ? priority : rest).push_back(&s);

  std::vector<const u32*> keep;
  size_t total = 0;
  for (const auto* group : {&priority, &rest}) {
    for (const u32* s : *group) {
      if (total >= target_len) break;
      keep.push_back(s);
      total += s->size();
    }
  }
  u32 compressed = concat(keep);

  if (static_cast<double>(compressed.size()) < kTooShortShare * static_cast<double>(len_orig)) {
    const size_t n = std::max<size_t>(
        kMinFirstSentences, static_cast<size_t>(kFirstSentencesShare * static_cast<double>(sentences.size())));
    std::vector<const u32*> first;
    for (size_t i = 0; i < sentences.size() && i < n; ++i) first.push_back(&sentences[i]);
    compressed = concat(first);
  }

  char buf[160];
  std::snprintf(buf, sizeof buf, "[超长压缩] orig:%zu before:%zu after:%zu ratio:%.2f", len_orig, len_new,
                compressed.size(), static_cast<double>(len_new) / static_cast<double>(len_orig));
  log_line(buf);
  return compressed;
}

}  // namespace zerafin::cleanup
