// Every fact of the article survives whatever the model writes: the corpus through the real
// service with a fake inference server that writes like a weak model (synonyms plus its
// typical errors) or answers nonsense, on the synchronous and the streamed route, in both
// modes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "guard/fact_guard.h"
#include "cleanup/simplified.h"
#include "common/similarity.h"
#include "e2e/service_fixture.h"
#include "support/corpus.h"

namespace zerafin::e2e {
namespace {

json weak_model(double rate) { return json{{"weak", json{{"seed", 11}, {"rate", rate}}}}; }
json nonsense(const char* kind) { return json{{"nonsense", json{{"seed", 3}, {"kind", kind}}}}; }

// The promises over one result: exactly the source's paragraphs, each keeping every number of
// its source paragraph by value, no instruction text, no traditional characters, no Latin
// word the source lacks. Returns the first broken promise, or "".
std::string broken_promise(const std::string& source, const std::string& result) {
  const u32 src = from_utf8(source), out = from_utf8(result);
  const std::vector<u32> sp = paragraph_list(src), op = paragraph_list(out);
  if (sp.size() != op.size()) return "paragraphs " + std::to_string(op.size()) + " for " + std::to_string(sp.size());
  for (size_t i = 0; i < sp.size(); ++i) {
    std::map<std::string, int> have;
    for (const auto& v : guard::number_values(op[i], true)) ++have[v];
    for (const auto& v : guard::number_values(sp[i]))
      if (have[v]-- <= 0) return "paragraph " + std::to_string(i) + " lost " + v + ": " + to_utf8(op[i]);
  }
  for (u32v marker : {U"以下是改写", U"改写后：", U"数字锁定", U"所有数字均保持不变", U"铁律", U"段落数量与原文一致"})
    if (contains(out, marker)) return "instruction text " + to_utf8(marker);
  for (char32_t c : out) {
    // The conversion table also changes a few Simplified characters (么, 抬, 著): not those.
    if (c < 0x4E00 || contains(src, c) || u32v(U"么抬著乾瞭").find(c) != u32v::npos) continue;
    if (cleanup::to_simplified(u32(1, c)) != u32(1, c)) return "traditional character " + to_utf8(u32(1, c));
  }
  for (size_t i = 0; i < out.size();) {
    if (!is_ascii_alpha(out[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < out.size() && is_ascii_alpha(out[j])) ++j;
    if (!contains(src, u32v(out).substr(i, j - i))) return "Latin " + to_utf8(u32v(out).substr(i, j - i));
    i = j;
  }
  for (char32_t c : out)
    if (is_kana(c)) return "kana";
  return "";
}

class FactsPort : public ServiceFixture {
 protected:
  std::string rewrite(const std::string& content) {
    const json body{{"content", content}, {"level", 3}, {"skip_review", true}};
    return result_of(testing::http_call("POST", kService + "/api/rewrite", body.dump(),
                                        {{"Content-Type", "application/json"}}, 120));
  }
  std::string rewrite_streamed(const std::string& content) {
    const testing::HttpReply r = stream(json{{"content", content}, {"level", 3}, {"skip_review", true}}, 120);
    const auto events = parse_events(r.body);
    if (events.empty() || !events.back().done_marker) return "<stream cut off: " + r.body + ">";
    return streamed_article(events);
  }

  // Every corpus article (every `step`-th) through the route; each result keeps its promises
  // and most stay rewrites (the guard replaced some paragraphs, not all of them).
  void run_corpus(bool streamed, size_t step = 1) {
    const auto articles = testing::corpus_articles();
    ASSERT_FALSE(articles.empty());
    double sim = 0;
    size_t n = 0;
    for (size_t k = 0; k < articles.size(); k += step, ++n) {
      const auto& a = articles[k];
      const std::string out = streamed ? rewrite_streamed(a.text) : rewrite(a.text);
      EXPECT_EQ(broken_promise(a.text, out), "") << a.name << "\n" << out;
      sim += similarity_ratio(from_utf8(a.text), from_utf8(out));
    }
    EXPECT_LT(sim / static_cast<double>(n), 0.88);
    EXPECT_NE(service_.output().find("[guard]"), std::string::npos);
  }
};

TEST_F(FactsPort, WeakModelWholeArticleKeepsEveryFact) {
  start_fake(weak_model(0.15));
  start_service(false);
  run_corpus(false);
  run_corpus(true, 3);
}

TEST_F(FactsPort, WeakModelParagraphModeKeepsEveryFact) {
  start_fake(weak_model(0.15));
  start_service(true);
  run_corpus(false);
  run_corpus(true, 3);
}

// A server that answers nonsense: every paragraph becomes the local rewrite of its source,
// close to the source and with all of its numbers, on both routes.
class FactsNonsensePort : public FactsPort {
 protected:
  void check_corpus() {
    const auto articles = testing::corpus_articles();
    for (size_t k = 0; k < articles.size(); k += 4) {
      const auto& a = articles[k];
      for (const bool streamed : {false, true}) {
        const std::string out = streamed ? rewrite_streamed(a.text) : rewrite(a.text);
        ASSERT_EQ(broken_promise(a.text, out), "") << a.name << (streamed ? " streamed" : "") << "\n" << out;
        const auto sp = paragraph_list(from_utf8(a.text)), op = paragraph_list(from_utf8(out));
        for (size_t i = 0; i < sp.size(); ++i)
          EXPECT_GT(similarity_ratio(sp[i], op[i]), 0.6) << a.name << " " << i << ": " << to_utf8(op[i]);
      }
    }
  }
};

TEST_F(FactsNonsensePort, WholeArticleKana) {
  start_fake(nonsense("kana"));
  start_service(false);
  check_corpus();
}

TEST_F(FactsNonsensePort, ParagraphModeRandomCharacters) {
  start_fake(nonsense("random"));
  start_service(true);
  check_corpus();
}

// The review route's result passes the guard too: a review that changed a number and added
// an assurance comes back with the source's number and without it.
TEST_F(FactsPort, ReviewResultIsGuarded) {
  start_fake(json::object());
  start_cloud("工厂今年的产量到了1300吨，比上年多了15%。（所有数字均保持不变，段落数量与原文一致。）");
  start_service(true);
  const std::string source = "工厂今年的产量达到了1200吨，比上年多出15%。";
  const json body{{"content", source}, {"deai", "工厂今年产量到了1200吨，比上年多了15%。"}};
  const auto r =
      testing::http_call("POST", kService + "/api/review", body.dump(), {{"Content-Type", "application/json"}}, 60);
  const std::string out = result_of(r);
  EXPECT_EQ(broken_promise(source, out), "") << out;
  EXPECT_EQ(out.find("1300"), std::string::npos) << out;
}

}  // namespace
}  // namespace zerafin::e2e
