// The paragraph road's article limit, end to end: an article of exactly 20,000 characters is
// rewritten in paragraph mode with the fake inference server answering at once, every
// paragraph kept, and one character more is refused at once on every route.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/text.h"
#include "e2e/service_fixture.h"
#include "support/corpus.h"

namespace zerafin::e2e {
namespace {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

// The corpus articles one after another (again from the first when they run out), cut so that
// the trimmed text holds exactly `chars` characters.
std::string article_of(size_t chars) {
  u32 all;
  while (all.size() < chars + 1000) {
    for (const auto& a : testing::corpus_articles()) all += (all.empty() ? U"" : U"\n\n") + from_utf8(a.text);
    if (all.empty()) return "";
  }
  size_t n = chars;
  while (strip(u32v(all).substr(0, n)).size() < chars) ++n;
  return to_utf8(strip(u32v(all).substr(0, n)));
}

using LongArticlePort = ServiceFixture;

TEST_F(LongArticlePort, ParagraphRoadTakesTwentyThousandCharacters) {
  const std::string article = article_of(20000);
  ASSERT_EQ(from_utf8(article).size(), 20000u);
  start_fake(json{{"transform", "echo"}});
  start_service(/*paragraph_mode=*/true);

  // One character more is refused at once, with the paragraph road's limit.
  const std::string above = article + "多";
  for (const char* path : {"/api/rewrite", "/api/rewrite/stream"}) {
    auto r = testing::http_call("POST", kService + path, rewrite_request(above).dump(),
                                {{"Content-Type", "application/json"}}, 30);
    auto v = parse_json(r.body);
    ASSERT_TRUE(v && v->is_object()) << path << r.body;
    EXPECT_EQ((*v)["error"], "文章过长：单次最多 20000 字，本次 20001 字，请分成几部分改写") << path;
  }
  EXPECT_EQ(completions(), 0u);

  const auto t0 = SteadyClock::now();
  auto r = testing::http_call("POST", kService + "/api/rewrite", rewrite_request(article).dump(),
                              {{"Content-Type", "application/json"}}, 170);
  const double seconds = Seconds(SteadyClock::now() - t0).count();
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body.substr(0, 300);
  ASSERT_EQ((*v)["success"], true) << r.body.substr(0, 300);
  const std::string result = (*v)["result"].get<std::string>();
  EXPECT_EQ(block_list(from_utf8(result)).size(), block_list(from_utf8(article)).size());
  EXPECT_EQ((*v)["segments"].size(), block_list(from_utf8(article)).size());
  // The service's own work grows about linearly with the article: far below the client's wait.
  EXPECT_LT(seconds, 90.0) << completions() << " completions";
  std::printf("20000 characters, %zu paragraphs: %.1f s, %zu completions\n", block_list(from_utf8(article)).size(),
              seconds, completions());
}

}  // namespace
}  // namespace zerafin::e2e
