// The shared article corpus is whole and well formed, so the property tests built on it
// really cover what they claim.
#include <gtest/gtest.h>

#include "support/corpus.h"

namespace zerafin::testing {
namespace {

// Counts the non-empty stretches between "\n\n" separators. For "A\n\nB" the first stretch ends at
// 1 and the next starts at 3, ends at the text size 4 and moves start to 6, which ends the loop
// with 2. An empty text gives 0.
size_t count_paragraphs(const std::string& text) {
  size_t n = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) ++n;
    start = end + 2;
  }
  return n;
}

TEST(Corpus, HoldsFortyWellFormedArticles) {
  auto articles = corpus_articles();
  ASSERT_EQ(articles.size(), 40u);
  // Strictly less, so the names are sorted and no two are equal.
  for (size_t i = 1; i < articles.size(); ++i) EXPECT_LT(articles[i - 1].name, articles[i].name);
  for (const auto& a : articles) {
    size_t n = count_paragraphs(a.text);
    EXPECT_GE(n, 3u) << a.name;
    EXPECT_LE(n, 8u) << a.name;
    // Together with the paragraph count this makes every gap exactly one empty line.
    EXPECT_EQ(a.text.find("\n\n\n"), std::string::npos) << a.name;
    for (const char* bad : {" \n", "\t\n", "\r"})
      EXPECT_EQ(a.text.find(bad), std::string::npos) << a.name << " has trailing white space";
    EXPECT_FALSE(a.text.empty() || a.text.back() == '\n') << a.name;
  }
}

TEST(Corpus, ParagraphsAreTrimmedAndPlenty) {
  auto paragraphs = corpus_paragraphs();
  EXPECT_GE(paragraphs.size(), 150u);
  for (const auto& p : paragraphs) {
    // Fatal, since front() and back() below are undefined on an empty string.
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.find("\n\n"), std::string::npos) << p;
    for (char edge : {p.front(), p.back()})
      EXPECT_FALSE(edge == ' ' || edge == '\t' || edge == '\r' || edge == '\n') << p;
  }
}

}  // namespace
}  // namespace zerafin::testing
