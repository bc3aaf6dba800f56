// Latin tokens through every cleanup step: over a fixture of technical paragraphs, each step
// of the roads run on a paragraph keeps every token of it whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/files.h"
#include "common/latin_tokens.h"
#include "common/text.h"
#include "numbers/numbers.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

std::vector<u32> technical_paragraphs() {
  const auto raw = read_file(std::string(ZERAFIN_FIXTURES) + "/latin/technical_paragraphs.txt");
  return raw ? paragraph_list(from_utf8(*raw)) : std::vector<u32>{};
}

TEST(LatinCleanup, EveryStepKeepsEveryToken) {
  const std::vector<std::pair<const char*, std::function<u32(const u32&)>>> steps = {
      {"clean_english_punctuation", [](const u32& p) { return clean_english_punctuation(p); }},
      {"reduce_ai_hard_replace", [](const u32& p) { return reduce_ai_hard_replace(p); }},
      {"reduce_ai_stage4_visual", [](const u32& p) { return reduce_ai_stage4_visual(p); }},
      {"reduce_ai_post_process", [](const u32& p) { return reduce_ai_post_process(p); }},
      {"_clean_punct_overlap", [](const u32& p) { return _clean_punct_overlap(p); }},
      {"clean_english", [](const u32& p) { return clean_english(p, p); }},
      {"post_correct_text", [](const u32& p) { return post_correct_text(p, p); }},
      {"_light_postprocess", [](const u32& p) { return _light_postprocess(p, p); }},
      {"mix_cn_numbers", [](const u32& p) { return numbers::mix_cn_numbers(p); }},
      {"cn_percent_to_arabic", [](const u32& p) { return numbers::cn_percent_to_arabic(p); }},
      {"_protect_nums", [](const u32& p) { return numbers::_protect_nums(p, p); }},
      {"strip_echoed_rules", [](const u32& p) { return checks::strip_echoed_rules(p); }},
      {"strip_echo_blocks", [](const u32& p) { return checks::strip_echo_blocks(p); }},
  };
  const auto paras = technical_paragraphs();
  ASSERT_GE(paras.size(), 10u);
  for (const u32& p : paras) {
    const std::vector<u32> tokens = latin_tokens(p);
    for (const auto& [name, step] : steps) {
      const u32 out = step(p);
      const std::vector<u32> kept = latin_tokens(out);
      EXPECT_EQ(kept, tokens) << name << ": " << to_utf8(p) << "\n -> " << to_utf8(out);
    }
  }
}

// A generation that wraps the source's tokens in English prose of its own loses the prose and
// keeps the tokens whole; a token the source lacks is no token of the result.
TEST(LatinCleanup, CleanEnglishKeepsTheSourceTokensOfAGeneration) {
  const u32 src = U"配置在/etc/nginx/conf.d/default.conf，改完用nginx -t检查，有问题发邮件到ops@example.com。";
  const u32 gen =
      U"配置放在 /etc/nginx/conf.d/default.conf please note this carefully，改完后用 nginx -t 检查，有问题发邮件给 ops@example.com 或 admin@example.org。";
  const u32 out = clean_english(gen, src);
  for (const u32& tok : latin_tokens(src)) EXPECT_TRUE(contains(out, tok)) << to_utf8(tok) << ": " << to_utf8(out);
  EXPECT_FALSE(contains(out, U"please")) << to_utf8(out);
  EXPECT_FALSE(contains(out, U"admin@example.org")) << to_utf8(out);
}

}  // namespace
