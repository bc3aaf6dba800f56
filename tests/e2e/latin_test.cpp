// Technical paragraphs through the real service: with a model that copies its source, every
// URL, address, path, version, ticker and name such as C++ or Wi-Fi reaches the user whole, on
// both roads and in both modes, and the guard replaces nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/latin_tokens.h"
#include "e2e/service_fixture.h"

namespace zerafin::e2e {
namespace {

std::vector<std::string> technical_article() {
  const auto raw = read_file(std::string(ZERAFIN_FIXTURES) + "/latin/technical_paragraphs.txt");
  std::vector<std::string> out;
  if (!raw) return out;
  for (const u32& p : paragraph_list(from_utf8(*raw))) out.push_back(to_utf8(p));
  out.resize(std::min<size_t>(out.size(), 8));
  return out;
}

std::string joined(const std::vector<std::string>& paras) {
  std::string out;
  for (const auto& p : paras) out += (out.empty() ? "" : "\n\n") + p;
  return out;
}

std::string head(const std::string& p, size_t n) { return to_utf8(from_utf8(p).substr(0, n)); }
std::string tail(const std::string& p, size_t n) {
  const u32 t = from_utf8(p);
  return to_utf8(t.substr(t.size() > n ? t.size() - n : 0));
}

// The fake model copies its source: the whole article for the whole-article prompt (the only
// one holding a paragraph break), each paragraph for its own prompt.
json copying_model(const std::vector<std::string>& paras) {
  json replies = json::array();
  replies.push_back(json{{"match", tail(paras[0], 4) + "\n\n" + head(paras[1], 4)}, {"reply", joined(paras)}});
  for (const auto& p : paras) replies.push_back(json{{"match", head(p, 5)}, {"reply", p}});
  return json{{"replies", replies}};
}

// The tokens of the source that the result lacks (as a multiset), or "".
std::string lost_tokens(const std::string& source, const std::string& result) {
  std::map<u32, int> have;
  for (const u32& t : latin_tokens(from_utf8(result))) ++have[t];
  std::string lost;
  for (const u32& t : latin_tokens(from_utf8(source)))
    if (have[t]-- <= 0) {
      lost += ' ';
      lost += to_utf8(t);
    }
  return lost;
}

class LatinPort : public ServiceFixture {
 protected:
  std::string rewrite(const std::string& content) {
    return result_of(testing::http_call("POST", kService + "/api/rewrite", rewrite_request(content).dump(),
                                        {{"Content-Type", "application/json"}}, 120));
  }
  std::string rewrite_streamed(const std::string& content) {
    return streamed_article(parse_events(stream(rewrite_request(content), 120).body));
  }
  void expect_tokens_whole(bool paragraph_mode) {
    const auto paras = technical_article();
    ASSERT_GE(paras.size(), 5u);
    start_fake(copying_model(paras));
    start_service(paragraph_mode);
    const std::string source = joined(paras);
    for (const bool streamed : {false, true}) {
      const std::string out = streamed ? rewrite_streamed(source) : rewrite(source);
      EXPECT_EQ(lost_tokens(source, out), "") << (streamed ? "streamed\n" : "synchronous\n") << out;
      EXPECT_EQ(paragraph_list(from_utf8(out)).size(), paras.size()) << out;
    }
    EXPECT_EQ(service_.output().find("[guard]"), std::string::npos) << service_.output();
  }
};

TEST_F(LatinPort, WholeArticleModeKeepsEveryToken) { expect_tokens_whole(false); }

TEST_F(LatinPort, ParagraphModeKeepsEveryToken) { expect_tokens_whole(true); }

// A list of technical tokens is no English prose: it reaches the model's prompt.
TEST_F(LatinPort, TokenListsReachThePrompt) {
  start_fake(json::object());
  start_service(true);
  const std::string source = "这款路由器支持Node.js, Wi-Fi, USB-C等多种标准，售价299元。";
  rewrite(source);
  bool seen = false;
  for (const std::string& p : prompts()) seen = seen || p.find("Node.js, Wi-Fi, USB-C") != std::string::npos;
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zerafin::e2e
