/*
 * Reads the text fixtures into memory and cuts them into blocks; the block list is rebuilt from
 * the sorted article list on each call, so both follow the same order.
 */
#include "support/corpus.h"

#include <algorithm>
#include <filesystem>

#include "common/text.h"
#include "support/support.h"

namespace zerafin::testing {

std::vector<CorpusArticle> corpus_articles() {
  std::vector<CorpusArticle> out;
  std::error_code ec;
  // With the error code passed, a directory that cannot be opened gives an empty loop instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(fixture_path("corpus/articles"), ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::string text = read_all(entry.path().string());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back({entry.path().filename().string(), std::move(text)});
  }
  // Directory iteration has no defined order, so sorting makes runs repeatable.
  std::sort(out.begin(), out.end(), [](const CorpusArticle& a, const CorpusArticle& b) { return a.name < b.name; });
  return out;
}

std::vector<std::string> corpus_paragraphs() {
  std::vector<std::string> out;
  for (const auto& article : corpus_articles())
    for (const auto& block : block_list(from_utf8(article.text))) out.push_back(to_utf8(block));
  return out;
}

}  // namespace zerafin::testing
