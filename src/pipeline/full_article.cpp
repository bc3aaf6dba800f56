// Whole-article generation with paragraph restoration, and the single-paragraph rewrite
// (plain or forced) that the block repairs fall back on.
#include <algorithm>
#include <string>

#include "common/text.h"
#include "pipeline/generation.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_tables.h"
#include "common/paragraph_kind.h"

namespace zerafin::pipeline {

namespace {

constexpr u32v SYSTEM_OPEN = U"<|im_start|>system\n";
constexpr u32v USER_OPEN = U"<|im_end|>\n<|im_start|>user\n";
constexpr u32v ASSISTANT_OPEN = U"<|im_end|>\n<|im_start|>assistant\n";
constexpr u32v END_MARKER = U"<|im_end|>";
// Token budget of the whole-article reply: this share of the article's length, at least
// kMinReplyTokens.
constexpr double kReplyShare = 1.2;
constexpr long kMinReplyTokens = 1100;
// Temperatures where the level table has no entry: the whole article, a single paragraph; a
// forced single paragraph samples at least kForcedTemperature. (The 0.85 is a temperature, not
// one of the 0.85 similarity bounds.)
constexpr double kArticleTemperature = 0.85;
constexpr double kSingleTemperature = 0.75;
constexpr double kForcedTemperature = 0.88;
// Token budget of a single paragraph: twice its length, at least kMinSingleTokens.
constexpr size_t kSingleShare = 2;
constexpr size_t kMinSingleTokens = 200;

u32 decimal(size_t n) {
  const std::string s = std::to_string(n);
  return u32(s.begin(), s.end());
}

// The reply up to its first end marker, trimmed.
u32 cut_reply(u32v reply) {
  const long at = find(reply, END_MARKER);
  return strip(at >= 0 ? reply.substr(0, static_cast<size_t>(at)) : reply);
}

}  // namespace

u32 rewrite_full_article(u32v content, long level) {
  if (strip(content).empty()) return u32(content);
  const std::vector<u32> nums = number_list(content);
  const size_t n_paras = split_paragraphs(content).size();

  u32 prompt(SYSTEM_OPEN);
  prompt += FULL_SYSTEM;
  if (!nums.empty()) {
    prompt += NUM_BLOCK_HEAD;
    prompt += join(nums, U"、");
    prompt += FULL_NUM_BLOCK_TAIL;
  }
  prompt += PARA_COUNT_HEAD;
  prompt += decimal(n_paras);
  prompt += PARA_COUNT_MID;
  prompt += decimal(n_paras);
  prompt += PARA_COUNT_TAIL;
  prompt += USER_OPEN;
  prompt += content;
  prompt += ASSISTANT_OPEN;

  const long scaled = static_cast<long>(kReplyShare * static_cast<double>(content.size()));
  engine::GenerateOptions opts;
  opts.max_new = static_cast<int>(std::max(kMinReplyTokens, scaled));
  opts.sample = true;
  opts.temperature = temperature_for(level, kArticleTemperature);
  const u32 reply = cut_reply(generate_text(prompt, opts));
  return _restore_paragraphs(reply, content);
}

u32 _restore_paragraphs(u32v result, u32v original) {
  if (result.empty()) return u32(result);
  const std::vector<u32> src = split_paragraphs(original);
  const size_t n = src.size();
  if (n <= 1) return u32(result);
  // A reply that has paragraph breaks of its own (blank lines, or one paragraph per line) is
  // never re-cut: cutting it by length would split its paragraphs across the source's, and
  // the repairs that follow place what it has and regenerate what it lacks. It comes back
  // with its paragraphs separated by blank lines.
  const u32 norm = normalize_breaks(result);
  if (block_list(norm).size() >= 2) return norm;

  double total = 0;
  for (const u32& p : src) total += static_cast<double>(p.size());
  const std::vector<u32> pieces = non_blank_sentences(result, true);
  if (pieces.empty()) return u32(result);

  const double reply_len = static_cast<double>(result.size());
  std::vector<long> bounds;
  double cum = 0;
  for (size_t k = 0; k + 1 < n; ++k) {
    cum += static_cast<double>(src[k].size());
    bounds.push_back(static_cast<long>((cum / total) * reply_len));
  }

  // One paragraph per source paragraph whenever the reply has that many pieces: a paragraph
  // also closes when the pieces left are only just enough for the paragraphs still to come.
  std::vector<u32> paras;
  u32 cur;
  long running = 0;
  size_t bi = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    cur += pieces[k];
    running += static_cast<long>(pieces[k].size());
    if (bi >= bounds.size()) continue;
    const size_t left = pieces.size() - 1 - k;
    if (running >= bounds[bi] || left <= bounds.size() - bi) {
      paras.push_back(strip(cur));
      cur.clear();
      ++bi;
    }
  }
  if (!strip(cur).empty()) paras.push_back(strip(cur));
  return join(paras, U"\n\n");
}

u32 _rewrite_single_para(u32v para_in, long level, bool force) {
  const u32 para = strip(para_in);
  if (para.empty()) return U"";
  const std::vector<u32> nums = number_list(para);

  u32 prompt(SYSTEM_OPEN);
  prompt += FULL_SYSTEM;
  if (force) prompt += FORCE_BLOCK;
  if (!nums.empty()) {
    prompt += NUM_BLOCK_HEAD;
    prompt += join(nums, U"、");
    prompt += SINGLE_NUM_BLOCK_TAIL;
  }
  prompt += USER_OPEN;
  prompt += para;
  prompt += ASSISTANT_OPEN;

  double temperature = temperature_for(level, kSingleTemperature);
  if (force) temperature = std::max(temperature, kForcedTemperature);
  engine::GenerateOptions opts;
  opts.max_new = static_cast<int>(std::max<size_t>(kMinSingleTokens, kSingleShare * para.size()));
  opts.sample = true;
  opts.temperature = temperature;
  const u32 reply = cut_reply(generate_text(prompt, opts));

  std::vector<u32> kept;
  for (u32& line : split(reply, U"\n"))
    if (!strip(line).empty()) kept.push_back(std::move(line));
  return join(kept, U"\n");
}

u32 _rewrite_all_paras_force(u32v content, long level) {
  std::vector<u32> taken;
  std::vector<const char*> kept_why;  // per block: why its source stayed, nullptr when rewritten
  bool any_rewritten = false;
  for (const u32& block : article_blocks(content)) {
    const long misses = engine::thread_engine_misses();
    u32 r = _rewrite_single_para(block, level, true);
    if (!r.empty()) {
      any_rewritten = true;
      taken.push_back(std::move(r));
      kept_why.push_back(nullptr);
    } else {
      taken.push_back(block);
      kept_why.push_back(empty_cause(misses));
    }
  }
  // Nothing came back from the model at all (engine down): report no rewrite, so the caller
  // keeps the one it already has instead of taking the source article as a rewrite.
  if (!any_rewritten) return U"";
  for (size_t i = 0; i < taken.size(); ++i) {
    if (kept_why[i]) {
      note_origin(taken[i], "local", kept_why[i]);
    } else {
      forget_origin(article_blocks(content)[i]);
    }
  }
  return join(taken, U"\n\n");
}

}  // namespace zerafin::pipeline
