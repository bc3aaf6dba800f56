// The shared corpus of realistic, fact-dense Chinese articles (tests/fixtures/corpus/),
// for the property tests: a rewrite equal to its source must come back unchanged, and the
// fakes' rewrites of it must keep every number with its unit.
#pragma once

#include <string>
#include <vector>

namespace zerafin::testing {

struct CorpusArticle {
  std::string name;  // file name, e.g. "07_finance.txt"
  std::string text;  // the file as UTF-8, trailing newline trimmed
};

// Every article of the corpus, sorted by file name; [] when the directory is missing.
std::vector<CorpusArticle> corpus_articles();

// Every non-blank paragraph (split at blank lines, trimmed) of every article, in order.
std::vector<std::string> corpus_paragraphs();

}  // namespace zerafin::testing
