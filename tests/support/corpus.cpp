#include "support/corpus.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "support/support.h"

namespace zerafin::testing {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<CorpusArticle> corpus_articles() {
  std::vector<CorpusArticle> out;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(fixture_path("corpus/articles"), ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::string text = read_all(entry.path().string());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back({entry.path().filename().string(), std::move(text)});
  }
  std::sort(out.begin(), out.end(),
            [](const CorpusArticle& a, const CorpusArticle& b) { return a.name < b.name; });
  return out;
}

std::vector<std::string> corpus_paragraphs() {
  std::vector<std::string> out;
  for (const auto& article : corpus_articles()) {
    std::string paragraph;
    auto flush = [&] {
      auto t = trim(paragraph);
      if (!t.empty()) out.emplace_back(t);
      paragraph.clear();
    };
    std::string_view rest = article.text;
    while (!rest.empty() || !paragraph.empty()) {
      size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (trim(line).empty()) {
        flush();
      } else {
        if (!paragraph.empty()) paragraph += '\n';
        paragraph += line;
      }
      if (rest.empty()) flush();
    }
  }
  return out;
}

}  // namespace zerafin::testing
