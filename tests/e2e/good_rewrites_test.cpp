// A good rewrite comes back as the model wrote it: articles of the good-rewrite corpus through
// the real service, with the fake engine answering the good rewrite of whatever each prompt
// asks for, on the four roads (synchronous and streamed, whole-article and paragraph mode).
// Every paragraph must come back as its good rewrite after the road's intended steps (the
// output number form where the road uses it, the leader-word fix, the punctuation
// normalisation), none replaced by the fact guard, every name and Latin token kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "e2e/service_fixture.h"
#include "fakes/good_model.h"
#include "support/rewrite_corpus.h"

namespace zerafin::e2e {
namespace {

// The hard cases, by article name: URLs, paths, addresses and a phone number; a paragraph long
// enough to be rewritten in chunks, with large numbers and scales; Chinese numerals; people,
// clubs and places.
const std::vector<std::string> kArticles = {"网站服务升级说明", "迎峰度夏电力保供", "中老年人健步走",
                                            "中超第28轮海港主场取胜"};

std::vector<testing::GoodArticle> chosen_articles() {
  std::vector<testing::GoodArticle> out;
  for (auto& a : testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    if (std::find(kArticles.begin(), kArticles.end(), a.name) != kArticles.end()) out.push_back(std::move(a));
  return out;
}

// The finished article of a stream (the final event's result, else per paragraph its last
// done or update event) and its status event, if any.
struct Streamed {
  std::string result;
  json status;
  bool complete = false;
};

Streamed read_stream(const std::string& body) {
  Streamed s;
  std::map<long, std::string> last;
  std::string final_result;
  bool have_final = false;
  for (const auto& e : parse_events(body)) {
    if (e.done_marker) s.complete = true;
    if (!e.value.is_object()) continue;
    if (e.value.contains("status") && e.value["status"].is_object()) s.status = e.value["status"];
    if (has_flag(e, "final") && e.value["result"].is_string()) {
      final_result = e.value["result"].get<std::string>();
      have_final = true;
    }
    if ((has_flag(e, "done") || has_flag(e, "update")) && e.value["new"].is_string())
      last[e.value["index"].get<long>()] = e.value["new"].get<std::string>();
  }
  if (have_final) {
    s.result = final_result;
  } else {
    for (const auto& [i, t] : last) s.result += (s.result.empty() ? "" : "\n\n") + t;
  }
  return s;
}

class GoodRewritesPort : public ServiceFixture {
 protected:
  // Every chosen article through one road: each paragraph is its good rewrite after the
  // road's intended steps, no paragraph replaced, every name and token kept.
  void check_road(bool paragraph_mode, bool streamed) {
    const auto articles = chosen_articles();
    ASSERT_EQ(articles.size(), kArticles.size());
    start_fake(json{{"good_rewrites", (testing::rewrite_fixtures(ZERAFIN_SOURCE_DIR) / "good_rewrites").string()}});
    start_service(paragraph_mode);
    // The streamed paragraph road puts every paragraph in the output number form.
    const bool mix_numbers = paragraph_mode && streamed;
    for (const auto& a : articles) {
      std::string content;
      for (const auto& p : a.paragraphs) content += (content.empty() ? "" : "\n\n") + p.source;
      std::string result;
      json status;
      if (streamed) {
        const Streamed s = read_stream(stream(rewrite_request(content), 60).body);
        ASSERT_TRUE(s.complete) << a.name << ": the stream was cut off";
        result = s.result;
        status = s.status;
      } else {
        const auto r = testing::http_call("POST", kService + "/api/rewrite", rewrite_request(content).dump(),
                                          {{"Content-Type", "application/json"}}, 60);
        result = result_of(r);
        if (const auto v = parse_json(r.body); v && v->is_object() && v->contains("status")) status = (*v)["status"];
      }
      const std::vector<u32> out = paragraph_list(from_utf8(result));
      ASSERT_EQ(out.size(), a.paragraphs.size()) << a.name << "\n" << result;
      for (size_t i = 0; i < out.size(); ++i) {
        const auto& p = a.paragraphs[i];
        const u32 src = from_utf8(p.source);
        const u32 expected = fakes::expected_after_intended_steps(src, from_utf8(p.good), paragraph_mode, mix_numbers);
        EXPECT_TRUE(out[i] == expected) << a.name << " #" << i
                                        << " [-expected-|+result+]: " << fakes::marked_difference(expected, out[i]);
        for (const auto& n : p.names)
          EXPECT_TRUE(contains(out[i], from_utf8(n))) << a.name << " #" << i << " lost " << n;
        const std::vector<u32> have = fakes::latin_tokens(out[i]);
        for (const u32& t : fakes::latin_tokens(src))
          EXPECT_NE(std::find(have.begin(), have.end(), t), have.end())
              << a.name << " #" << i << " lost the token " << to_utf8(t) << ": " << to_utf8(out[i]);
        if (status.is_object() && status["paragraphs"].is_array() && i < status["paragraphs"].size()) {
          const json& ps = status["paragraphs"][i];
          const std::string source = ps.value("source", "");
          // "kept" only where the source itself is what was expected (a heading passed through).
          EXPECT_TRUE(source == "model" || (source == "kept" && out[i] == expected))
              << a.name << " #" << i << ": " << ps.dump();
        }
      }
    }
    const std::string log = service_.output();
    size_t at = log.find("[guard]");
    EXPECT_EQ(at, std::string::npos) << log.substr(at == std::string::npos ? 0 : at, 400);
    // Every prompt was one the fake knew: nothing above is an echo of the prompt.
    EXPECT_EQ(testing::read_all(engine_ + "/fake_llama_unmapped.log"), "");
  }
};

TEST_F(GoodRewritesPort, SynchronousWholeArticle) { check_road(false, false); }

TEST_F(GoodRewritesPort, StreamedWholeArticle) { check_road(false, true); }

TEST_F(GoodRewritesPort, SynchronousParagraphMode) { check_road(true, false); }

TEST_F(GoodRewritesPort, StreamedParagraphMode) { check_road(true, true); }

}  // namespace
}  // namespace zerafin::e2e
