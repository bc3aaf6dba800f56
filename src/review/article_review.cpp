// The on-demand cloud review of a finished rewrite, followed by the same local repairs that
// follow a review elsewhere.
#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "numbers/numbers.h"
#include "pipeline/pipeline.h"
#include "review/review.h"

namespace zerafin::review {

namespace {

// The paragraphs of `text` joined with a blank line.
u32 join_paragraphs(const std::vector<u32>& paras) { return join(paras, U"\n\n"); }

}  // namespace

u32 review_article(const u32& source, const u32& draft, const u32& key, const u32& url,
                   const std::function<bool()>& gone) {
  const std::vector<u32> src_paras = pipeline::split_paragraphs(source);
  const std::vector<u32> draft_paras = pipeline::split_paragraphs(draft);

  u32 text;
  if (src_paras.size() == draft_paras.size()) {
    std::vector<u32> out;
    for (size_t i = 0; i < src_paras.size(); ++i) {
      if (gone && gone()) {
        out.push_back(draft_paras[i]);
        continue;
      }
      const auto r = review_via_claude(src_paras[i], draft_paras[i], 180, key, url);
      if (r && !strip(*r).empty()) {
        u32 p = checks::strip_echo_blocks(strip(*r), src_paras[i]);
        p = relock_review_numbers(src_paras[i], _strip_review_thinking_leak(p));
        out.push_back(_post_review_echo_fix(p, src_paras[i], true));
      } else {
        out.push_back(draft_paras[i]);
      }
    }
    text = join_paragraphs(out);
  } else {
    const auto r = review_via_claude(source, draft, 180, key, url);
    const bool reviewed = r && !r->empty();
    text = reviewed ? *r : draft;
    text = checks::strip_echo_blocks(text, source);
    text = _strip_review_thinking_leak(text);
    // The review's numbers are held to the source paragraph by paragraph, where they pair.
    std::vector<u32> paras = pipeline::split_paragraphs(text);
    if (reviewed && paras.size() == src_paras.size()) {
      for (size_t i = 0; i < paras.size(); ++i) paras[i] = relock_review_numbers(src_paras[i], paras[i]);
      text = join_paragraphs(paras);
    }
  }

  text = cleanup::clean_english_punctuation(text);
  text = numbers::mix_cn_numbers(text);
  text = _dedup_leaders(text);

  std::vector<u32> paras = pipeline::split_paragraphs(text);
  if (paras.size() == src_paras.size()) {
    for (size_t i = 0; i < paras.size(); ++i) {
      u32 p = _post_structure_tweak(paras[i], src_paras[i]);
      p = _strip_extra_leaders(p, src_paras[i]);
      paras[i] = cleanup::_clean_punct_overlap(p);
    }
    text = join_paragraphs(paras);
  }

  paras = pipeline::split_paragraphs(text);
  if (paras.size() == src_paras.size()) {
    for (size_t i = 0; i < paras.size(); ++i) {
      // The regeneration (on a machine without a GPU, the local rewrite) may open the
      // paragraph with a leader word its source lacks: that goes again.
      if (checks::_has_long_dup(src_paras[i], paras[i], 25) || similarity_ratio(src_paras[i], paras[i]) > 0.8)
        paras[i] = _strip_extra_leaders(pipeline::_regen_echo_paragraph(src_paras[i], paras[i]), src_paras[i]);
    }
    text = join_paragraphs(paras);
  }
  return text;
}

}  // namespace zerafin::review
