// Latin tokens in the fact guard: compared whole, with their neighbours, over the corpus of
// rewrites that change one token, and never against a good rewrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/checks.h"
#include "guard/fact_guard.h"
#include "cleanup/cleanup.h"
#include "common/latin_tokens.h"
#include "support/rewrite_corpus.h"

namespace zerafin::guard {
namespace {

// The guard noticed the paragraph: it stands replaced, or repaired by the number locks (a
// unit of a number put back: 256MB for the source's 256GB), not as the model wrote it.
bool replaced(u32v source, u32v result) {
  for (const auto& v : guard_facts(source, result).paragraphs)
    if (v.source != "model") return true;
  return false;
}

std::string reason(u32v source, u32v result) {
  const GuardResult g = guard_facts(source, result);
  return g.replacements.empty() ? "" : g.replacements[0].reason;
}

// The changed tokens of the issue, each beside a good rewrite of the same source.
TEST(LatinGuard, ChangedTokensAreCaught) {
  struct Case {
    const char32_t* source;
    const char32_t* good;
    const char32_t* bad;
  } cases[] = {
      {U"OpenAI发布了GPT-4o模型，响应更快。", U"OpenAI推出了GPT-4o模型，回应更快了。",
       U"OpenAI推出了GPT-4模型，回应更快了。"},
      {U"新款手机统一采用USB-C接口。", U"新手机一律用上了USB-C接口。", U"新手机一律用上了USB-A接口。"},
      {U"公司拟发行不超过5亿股A股股票。", U"公司打算发行最多5亿股A股股票。", U"公司打算发行最多5亿股H股股票。"},
      {U"销量最好的是华为Mate 60 Pro和苹果iPhone 15 Pro。", U"卖得最好的是苹果iPhone 15 Pro和华为Mate 60 Pro。",
       U"卖得最好的是苹果iPhone 15和华为Mate 60 Pro。"},
      {U"接口文档见https://www.example.com/api/v2。", U"接口文档可以看https://www.example.com/api/v2。",
       U"接口文档可以看https://www.example.com/api/v1。"},
      {U"他用C++写服务端，用C#写客户端。", U"服务端他拿C++来写，客户端则用C#。", U"服务端他拿C来写，客户端则用C#。"},
      {U"血型为Rh(D-)的献血者很少。", U"Rh(D-)血型的献血者不多。", U"Rh(D)血型的献血者不多。"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(replaced(c.source, c.good)) << to_utf8(c.good);
    EXPECT_TRUE(replaced(c.source, c.bad)) << to_utf8(c.bad);
  }
}

// A source that is its own rewrite passes the whole final chain and the guard with every token,
// and so does the chain's result of a good rewrite.
TEST(LatinGuard, TechnicalParagraphsSurviveTheChainAndTheGuard) {
  const char32_t* paras[] = {
      U"详情见https://www.example.com/news/a-b.html?id=12&lang=zh#top，或发邮件到zhang.san@example.com。",
      U"配置文件在/etc/nginx/conf.d/default.conf，认证规则在/etc/pam.d/common-session，密钥放在~/.ssh/config。",
      U"他熟悉C++、C#、Node.js和.NET，也写过my_script.py。",
      U"这台笔记本支持Wi-Fi 6和USB-C，屏幕做过X-ray检测。",
      U"贵州茅台（600519.SH）今天收涨2.3%，A股和H股走势分化。",
      U"新版本v2.3.1修复了12个问题，GPT-4o接口延迟降到0.5秒。",
      U"献血者的血型为(X-)，需要提前登记。",
  };
  for (const char32_t* p : paras) {
    const u32 out = cleanup::reduce_ai_post_process(p, p);
    for (const u32& tok : latin_tokens(p)) EXPECT_TRUE(contains(out, tok)) << to_utf8(tok) << " in " << to_utf8(out);
    const GuardResult g = guard_facts(p, out);
    EXPECT_TRUE(g.replacements.empty()) << to_utf8(out) << " " << g.replacements[0].reason;
  }
}

// An added abbreviation the source lacks goes together with its brackets; the source's own stays.
TEST(LatinGuard, DroppedWordTakesItsBrackets) {
  struct Case {
    const char32_t* source;
    const char32_t* result;
    const char32_t* want;
  } cases[] = {
      {U"人工智能正在改变世界。", U"人工智能（AI）正在改变世界。", U"人工智能正在改变世界。"},
      {U"人工智能正在改变世界。", U"人工智能 (AI) 正在改变世界。", U"人工智能正在改变世界。"},
      {U"人工智能（AI）正在改变世界。", U"人工智能（AI）正在改变世界。", U"人工智能（AI）正在改变世界。"},
      {U"他说这很好。", U"他说这很好，by the way。", U"他说这很好。"},
  };
  for (const auto& c : cases) {
    const GuardResult g = guard_facts(c.source, c.result);
    EXPECT_TRUE(g.replacements.empty()) << to_utf8(c.result);
    EXPECT_EQ(to_utf8(g.text), to_utf8(c.want));
  }
}

// Over the corpus of rewrites that change one fact: the guard notices nearly every changed
// Latin token, and no good rewrite loses or gains one in its eyes, before or after the final
// chain, which keeps every token of it.
TEST(LatinGuard, ChangedTokenCorpus) {
  const auto cases = testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR);
  size_t latin = 0, caught = 0;
  std::string misses;
  for (const auto& c : cases) {
    const u32 src = from_utf8(c.source), good = from_utf8(c.good), bad = from_utf8(c.bad);
    if (!c.good.empty()) {
      // (Other checks of the guard are tested over this corpus where they live.)
      const std::string plain = reason(src, good);
      EXPECT_TRUE(plain != "latin" && plain != "latin-lost") << c.kind << ": " << c.good;
      const u32 chained = cleanup::reduce_ai_post_process(good, src);
      const std::string after = reason(src, chained);
      EXPECT_TRUE(after != "latin" && after != "latin-lost") << c.kind << ": " << to_utf8(chained);
      for (const u32& tok : latin_tokens(good)) EXPECT_TRUE(contains(chained, tok)) << to_utf8(tok);
    }
    if (c.kind != "latin") continue;
    ++latin;
    if (replaced(src, bad))
      ++caught;
    else
      misses += "\n  " + c.fact;
  }
  if (latin == 0) GTEST_SKIP() << "no Latin cases in tests/fixtures/bad_rewrites";
  std::printf("Latin changes caught: %zu of %zu%s\n", caught, latin, misses.c_str());
  EXPECT_GE(100 * caught, 95 * latin) << misses;
}

}  // namespace
}  // namespace zerafin::guard

namespace zerafin::guard {
namespace {

// Over the good rewrites: the final chain keeps every token of each, the guard takes no good
// rewrite for a Latin fault before or after the chain, and a source that is its own rewrite
// passes the chain and the guard untouched in its tokens.
TEST(LatinGuard, GoodRewriteCorpus) {
  const auto articles = testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR);
  if (articles.empty()) GTEST_SKIP() << "no good rewrites in tests/fixtures/good_rewrites";
  for (const auto& a : articles) {
    for (const auto& p : a.paragraphs) {
      const u32 src = from_utf8(p.source), good = from_utf8(p.good);
      const u32 chained = cleanup::reduce_ai_post_process(good, src);
      EXPECT_EQ(latin_tokens(chained), latin_tokens(good)) << a.name << ": " << to_utf8(chained);
      for (u32v t : {u32v(good), u32v(chained)}) {
        const std::string why = reason(src, t);
        EXPECT_TRUE(why != "latin" && why != "latin-lost") << a.name << ": " << to_utf8(t);
      }
      const u32 same = cleanup::reduce_ai_post_process(src, src);
      const GuardResult g = guard_facts(src, same);
      EXPECT_TRUE(g.replacements.empty()) << a.name << ": " << to_utf8(same);
      EXPECT_EQ(latin_tokens(g.text), latin_tokens(src)) << a.name;
    }
  }
}

}  // namespace
}  // namespace zerafin::guard
