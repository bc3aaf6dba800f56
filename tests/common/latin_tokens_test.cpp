// Latin tokens: what a token is, and masking them around a step.
#include "common/latin_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zerafin {
namespace {

using V = std::vector<u32>;

TEST(LatinTokens, WholeRunsWithTheirJoiners) {
  struct Case {
    const char32_t* text;
    V want;
  } cases[] = {
      {U"", {}},
      {U"见https://www.example.com/news/a-b.html?id=1&x=%20#top。",
       {U"https://www.example.com/news/a-b.html?id=1&x=%20#top"}},
      {U"发到zhang.san@example.com，", {U"zhang.san@example.com"}},
      {U"改/etc/nginx/conf.d/default.conf和/etc/pam.d/common-session",
       {U"/etc/nginx/conf.d/default.conf", U"/etc/pam.d/common-session"}},
      {U"密钥在~/.ssh/config里", {U"~/.ssh/config"}},
      {U"C++、C#、F#和Node.js，.NET框架", {U"C++", U"C#", U"F#", U"Node.js", U".NET"}},
      {U"Wi-Fi、X-ray、USB-C，600519.SH", {U"Wi-Fi", U"X-ray", U"USB-C", U"600519.SH"}},
      {U"血型(X-)，A+和B-、GPT-4o", {U"X-", U"A+", U"B-", U"GPT-4o"}},
      {U"先运行nginx -t，再看ls --all，加上-v参数", {U"nginx", U"-t", U"ls", U"--all", U"-v"}},
      {U"my_file.txt与snake_case", {U"my_file.txt", U"snake_case"}},
      // a point, colon or question mark after the last letter belongs to the sentence
      {U"见example.com.", {U"example.com"}},
      {U"用GPT?对AI:", {U"GPT", U"AI"}},
      {U"访问https://a.com/。", {U"https://a.com/"}},
      // single letters are tokens, digits alone are not
      {U"A股和H股，3-5元，1.5倍，10:30，50%", {U"A", U"H"}},
      {U"iPhone 15 Pro", {U"iPhone", U"Pro"}},
      // a slash opens a path only when another part follows; a hyphen before words stays apart
      {U"A股/B股", {U"A", U"B"}},
      {U"AI-驱动，X - Y", {U"AI", U"X", U"Y"}},
      {U"AT&T和P&G", {U"AT&T", U"P&G"}},
  };
  for (const auto& c : cases) EXPECT_EQ(latin_tokens(c.text), c.want) << to_utf8(c.text);
}

TEST(LatinTokens, SpansAndInside) {
  const u32 t = U"用C++写/etc/x/y";
  const auto spans = latin_token_spans(t);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].start, 1u);
  EXPECT_EQ(spans[0].end, 4u);
  EXPECT_FALSE(inside_span(spans, 0));
  EXPECT_TRUE(inside_span(spans, 3));
  EXPECT_FALSE(inside_span(spans, 4));
  EXPECT_TRUE(inside_span(spans, 5));
  EXPECT_FALSE(inside_span({}, 0));
}

TEST(LatinTokens, MaskRoundTrip) {
  // The text holds a character of the placeholder plane itself: it is never used, and stays.
  const u32 t = U"甲\U000F0000乙 C++ 与 Node.js，Wi-Fi。";
  const LatinMask m = mask_latin_tokens(t);
  ASSERT_EQ(m.tokens.size(), 3u);
  for (const auto& [p, tok] : m.tokens) EXPECT_NE(p, U'\U000F0000');
  EXPECT_EQ(m.text.find(U"C++"), u32::npos);
  EXPECT_EQ(unmask_latin_tokens(m.text, m), t);
  // Only the tokens asked for.
  const LatinMask some = mask_latin_tokens(t, [](u32v tok) { return tok == U"Wi-Fi"; });
  EXPECT_EQ(some.tokens.size(), 1u);
  EXPECT_EQ(unmask_latin_tokens(some.text, some), t);
  // A step that deletes every ASCII mark leaves the tokens whole.
  const u32 out = with_latin_tokens_kept(U"用C++, 读a.b.", [](u32v s) {
    u32 r;
    for (char32_t c : s)
      if (c != U'+' && c != U'.' && c != U',') r.push_back(c);
    return r;
  });
  EXPECT_EQ(out, U"用C++ 读a.b");
  EXPECT_EQ(with_latin_tokens_kept(U"", [](u32v s) { return u32(s); }), U"");
}

}  // namespace
}  // namespace zerafin
