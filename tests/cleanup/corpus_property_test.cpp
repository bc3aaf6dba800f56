// Properties of the cleanup over the shared corpus of realistic articles: run on a source
// paragraph as its own rewrite, the cleanups change nothing but what they are for.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "guard/retry.h"
#include "cleanup/cleanup.h"
#include "common/regex.h"
#include "common/text.h"
#include "numbers/numbers.h"
#include "support/corpus.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

std::vector<u32> paragraphs() {
  std::vector<u32> out;
  for (const std::string& p : zerafin::testing::corpus_paragraphs()) out.push_back(from_utf8(p));
  return out;
}

// Ideographs, digits and letters in order: what a text says, without its punctuation.
u32 skeleton(u32v s) {
  u32 out;
  for (char32_t c : s)
    if (is_cjk(c) || is_alnum(c)) out.push_back(c);
  return out;
}

// Numbers with their sign and their inner points, colons and commas (-5, 85.6, 10:30, 1.2.3).
std::vector<u32> numbers_of(u32v s) {
  static const Regex re(U"[-−+]?\\d+(?:[.:,]\\d+)*");
  return re.findall(s);
}

std::vector<u32> latin_words(u32v s) {
  static const Regex re(U"[A-Za-z][A-Za-z0-9]*");
  return re.findall(s);
}

TEST(CorpusCleanup, CharacterStepsKeepASourceParagraph) {
  const auto paras = paragraphs();
  ASSERT_FALSE(paras.empty());
  int failed = 0;
  for (const u32& p : paras) {
    const u32 got = _clean_chars(p, p);
    if (got != strip(normalize_width(p)) && ++failed <= 5) ADD_FAILURE() << to_utf8(p) << "\n -> " << to_utf8(got);
  }
  EXPECT_EQ(failed, 0) << "of " << paras.size();
}

// The whole cleanup, its repair passes included.
TEST(CorpusCleanup, CleanEnglishKeepsASourceParagraph) {
  const auto paras = paragraphs();
  ASSERT_FALSE(paras.empty());
  int failed = 0;
  for (const u32& p : paras) {
    const u32 want = strip(normalize_width(p));
    const u32 got = clean_english(p, p, {});
    if (got != want && ++failed <= 5) ADD_FAILURE() << to_utf8(p) << "\n -> " << to_utf8(got);
  }
  EXPECT_EQ(failed, 0) << "of " << paras.size();
}

TEST(CorpusCleanup, PostProcessKeepsFactsAndSentences) {
  const auto paras = paragraphs();
  int failed = 0;
  for (const u32& p : paras) {
    const u32 out = reduce_ai_post_process(p);
    const u32 out_skeleton = skeleton(out);
    std::vector<u32> lost;
    for (const u32& n : numbers_of(numbers::cn_percent_to_arabic(p)))
      if (!contains(out, n)) lost.push_back(n);
    for (const u32& w : latin_words(p))
      if (!contains(out, w)) lost.push_back(w);
    // Every sentence stays, up to its stock phrases and Chinese percentages.
    for (const u32& s : sentence_cut(p, true)) {
      const u32 said = skeleton(numbers::cn_percent_to_arabic(clean_english_punctuation(reduce_ai_hard_replace(s))));
      if (!said.empty() && !contains(out_skeleton, said)) lost.push_back(strip(s));
    }
    if (!lost.empty() && ++failed <= 5)
      ADD_FAILURE() << to_utf8(p) << "\n -> " << to_utf8(out) << "\n lost: " << to_utf8(join(lost, U" | "));
  }
  EXPECT_EQ(failed, 0) << "of " << paras.size();
}

// A whole article keeps its paragraphs, numbers and Latin words through the chain.
TEST(CorpusCleanup, PostProcessKeepsArticles) {
  for (const auto& a : zerafin::testing::corpus_articles()) {
    const u32 text = from_utf8(a.text);
    const u32 out = reduce_ai_post_process(text);
    EXPECT_EQ(block_list(out).size(), block_list(text).size()) << a.name;
    for (const u32& n : numbers_of(numbers::cn_percent_to_arabic(text)))
      EXPECT_TRUE(contains(out, n)) << a.name << ": " << to_utf8(n);
    for (const u32& w : latin_words(text)) EXPECT_TRUE(contains(out, w)) << a.name << ": " << to_utf8(w);
  }
}

// The model-free rewrite changes words, never the numbers or Latin words.
TEST(CorpusCleanup, LightRewriteKeepsNumbersAndLatinWords) {
  for (const u32& p : paragraphs()) {
    const u32 out = _light_postprocess(p, p);
    for (const u32& n : numbers_of(p)) EXPECT_TRUE(contains(out, n)) << to_utf8(p) << ": " << to_utf8(n);
    for (const u32& w : latin_words(p)) EXPECT_TRUE(contains(out, w)) << to_utf8(p) << ": " << to_utf8(w);
  }
}

TEST(CorpusCleanup, EchoFiltersKeepSourceText) {
  int failed = 0;
  for (const u32& p : paragraphs()) {
    if (checks::strip_echo_blocks(p) != p && ++failed <= 5) ADD_FAILURE() << "blocks: " << to_utf8(p);
    if (checks::strip_echoed_rules(p) != p && ++failed <= 5) ADD_FAILURE() << "rules: " << to_utf8(p);
  }
  for (const auto& a : zerafin::testing::corpus_articles()) {
    const u32 text = from_utf8(a.text);
    EXPECT_EQ(checks::strip_echo_blocks(text), text) << a.name;
  }
  EXPECT_EQ(failed, 0);
}

// A source paragraph never counts as opening with an invented word, nor as another fault
// that needs no source.
TEST(CorpusCleanup, SourceParagraphsAreNoInventedContent) {
  int failed = 0;
  for (const u32& p : paragraphs())
    if (guard::_need_retry(p) && ++failed <= 5) ADD_FAILURE() << to_utf8(p);
  EXPECT_EQ(failed, 0);
}

TEST(CorpusCleanup, EmptyAndBlankTextsStayAsTheyCame) {
  const std::vector<u32> terms = {U"张三丰"};
  EXPECT_EQ(clean_english(U"", U"张三丰说，张三丰笑", terms), U"");
  EXPECT_EQ(_light_postprocess(U""), U"");
  EXPECT_EQ(_light_postprocess(U"", U"原文。"), U"");
  for (const u32& blank : {u32(U""), u32(U"  \n\n \u3000")}) {
    EXPECT_EQ(reduce_ai_hard_replace(blank), blank);
    EXPECT_EQ(clean_english_punctuation(blank), blank);
    EXPECT_EQ(checks::strip_echo_blocks(blank), blank);
    EXPECT_EQ(checks::strip_echoed_rules(blank), blank);
    EXPECT_EQ(_light_postprocess(blank, U"原文。"), blank);
  }
  EXPECT_EQ(reduce_ai_post_process(U""), U"");
  EXPECT_EQ(post_correct_text(U"原文。", U""), U"");
}

}  // namespace
