// Retry test of paragraph generations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checks/checks.h"
#include "guard/retry.h"
#include "cleanup/cleanup.h"
#include "support/ideograph_runs.h"
#include "support/rewrite_corpus.h"

namespace ck = zerafin::checks;
using zerafin::u32;
using zerafin::u32v;

namespace {

using zerafin::checks::testing::run;

// `src` with the characters at the given positions replaced by characters it does not hold.
u32 changed(u32 src, std::initializer_list<size_t> at) {
  char32_t fresh = 0x9100;
  for (size_t i : at) src[i] = fresh++;
  return src;
}

// Sentences of `n` distinct ideographs each, closed by "。".
u32 sentences(char32_t base, int count, size_t n = 10) {
  u32 s;
  for (int i = 0; i < count; ++i) s += run(base + 0x40 * i, n) + U"。";
  return s;
}

}  // namespace

TEST(Retry, SourceFreeFaults) {
  EXPECT_TRUE(zerafin::guard::_need_retry(U""));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"好\x01"));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"abcd" + run(0x8000, 6)));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"abc" + run(0x8000, 7)));
  // Invented words count as paragraph openers the source does not have.
  EXPECT_TRUE(zerafin::guard::_need_retry(U"九寨沟的门票涨价了。"));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"他们来到了九寨沟。"));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"鞋子都湿了。"));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"鞋子都湿了。", U"鞋子都湿透了。"));
  // Without a source a copy goes unnoticed; a heading source gets no exemption here.
  const u32 para = sentences(0x8000, 2);
  EXPECT_FALSE(zerafin::guard::_need_retry(para));
  EXPECT_TRUE(zerafin::guard::_need_retry(para, para));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"清代官员的俸禄收入", U"清代官员的俸禄收入"));
  // Light faults are not tested here.
  EXPECT_FALSE(zerafin::guard::_need_retry(U"哈哈哈 他没说完，", std::nullopt));
}

TEST(Retry, WholeTextSimilarity) {
  // 4 of 30 changed: 0.867, under 0.88 for a 30-character source.
  const u32 s30 = run(0x8000, 30);
  EXPECT_FALSE(zerafin::guard::_need_retry(changed(s30, {3, 10, 17, 24}), s30));
  EXPECT_TRUE(zerafin::guard::_need_retry(changed(s30, {3, 10, 17}), s30));  // 0.9
  // 31 characters use 0.82: 4 changed gives 0.871.
  const u32 s31 = run(0x8000, 31);
  EXPECT_TRUE(zerafin::guard::_need_retry(changed(s31, {3, 10, 17, 24}), s31));
  // Exactly 0.82 (41 of 50 kept) does not retry; 0.84 does.
  const u32 s50 = run(0x8000, 50);
  EXPECT_FALSE(zerafin::guard::_need_retry(changed(s50, {2, 7, 12, 17, 22, 27, 32, 37, 42}), s50));
  EXPECT_TRUE(zerafin::guard::_need_retry(changed(s50, {2, 7, 12, 17, 22, 27, 32, 37}), s50));
}

TEST(Retry, CopiedSentenceAtSamePosition) {
  const u32 a = run(0x8000, 22) + U"。", b = run(0x8100, 22) + U"。", c = run(0x8200, 22) + U"。";
  const u32 x = run(0x8300, 22) + U"。", y = run(0x8400, 22) + U"。", z = run(0x8500, 22) + U"。";
  const u32 orig = a + b + c;
  EXPECT_TRUE(zerafin::guard::_need_retry(x + b + y, orig));
  EXPECT_FALSE(zerafin::guard::_need_retry(b + x + y, orig));      // another position
  EXPECT_FALSE(zerafin::guard::_need_retry(x + b + y + z, orig));  // one more long sentence
  // A short sentence (under 8 trimmed characters) is left out of both lists.
  EXPECT_TRUE(zerafin::guard::_need_retry(x + b + y, orig + U"很短的一句。"));
  // A sentence with fewer than 20 characters a rewrite could have changed is no copy: a
  // short closing sentence kept as it stands.
  const u32 tail = run(0x8600, 12) + U"。";
  EXPECT_FALSE(zerafin::guard::_need_retry(x + tail, a + tail));
  const u32 src = U"在补贴标准上，二孩每年补贴3000元，三孩每年补贴5000元，发放至孩子满三周岁。以上标准和去年相同。";
  EXPECT_FALSE(zerafin::guard::_need_retry(
      U"补贴会一直发到孩子满三周岁，金额按孩次区分：三孩每年5000元，二孩每年3000元。以上标准和去年相同。", src));
}

TEST(Retry, VerbatimBlock) {
  const u32 orig = run(0x8000, 60);
  EXPECT_TRUE(zerafin::guard::_need_retry(run(0x8400, 20) + orig.substr(10, 30) + run(0x8500, 10), orig));
  EXPECT_FALSE(zerafin::guard::_need_retry(run(0x8400, 21) + orig.substr(10, 29) + run(0x8500, 10), orig));
}

TEST(Retry, SentenceCount) {
  struct Case {
    int n_o, n_t;
    bool retry;
  };
  const Case cases[] = {
      {1, 1, false}, {1, 2, true},   {2, 1, false},   {3, 2, false},  {3, 1, true},  {4, 2, true},
      {5, 3, true},  {10, 7, false}, {10, 13, false}, {10, 14, true}, {20, 9, true},
  };
  // Sentences of one length each: the text's length moves with its count.
  for (const Case& c : cases)
    EXPECT_EQ(zerafin::guard::_need_retry(sentences(0x8800, c.n_t, 9), sentences(0x8000, c.n_o, 9)), c.retry)
        << c.n_o << " -> " << c.n_t;
  // (2, 0): a blank generation of a two-sentence source.
  EXPECT_TRUE(zerafin::guard::_need_retry(U"   ", sentences(0x8000, 2, 9)));
}

// The level prompts allow splitting long sentences and merging short ones: a rewrite that
// does so keeps its words, and only a count whose length moved with it (under 70% of the
// source: sentences lost; over 135%: sentences padded) retries.
TEST(Retry, SplitsAndMergesKeepTheirWords) {
  const u32 one = run(0x8000, 39) + U"。";  // one sentence of 40 characters
  struct Case {
    u32 text;
    bool retry;
  };
  const Case split_cases[] = {
      {run(0x8800, 19) + U"。" + run(0x8900, 19) + U"。", false},                            // 1 -> 2, 100%
      {run(0x8800, 12) + U"。" + run(0x8900, 12) + U"。" + run(0x8A00, 14) + U"。", false},  // 1 -> 3
      {run(0x8800, 26) + U"。" + run(0x8900, 26) + U"。", false},                            // 135%
      {run(0x8800, 27) + U"。" + run(0x8900, 27) + U"。", true},                             // 140%: padded
  };
  for (const Case& c : split_cases) EXPECT_EQ(zerafin::guard::_need_retry(c.text, one), c.retry) << c.text.size();
  // 5 -> 3 and 4 -> 1 by merging, the words kept; and 4 -> 1 that lost most of them.
  const u32 five = sentences(0x8000, 5, 9);
  EXPECT_FALSE(zerafin::guard::_need_retry(
      run(0x8800, 15) + U"，" + run(0x8900, 15) + U"。" + run(0x8A00, 9) + U"。" + run(0x8B00, 9) + U"。", five));
  const u32 four = sentences(0x8000, 4, 9);
  EXPECT_FALSE(zerafin::guard::_need_retry(run(0x8800, 39) + U"。", four));
  EXPECT_TRUE(zerafin::guard::_need_retry(run(0x8800, 26) + U"。", four));  // 27 of 40, under 70%
}

TEST(Retry, LengthLoss) {
  const u32 s15 = run(0x8000, 15), s14 = run(0x8000, 14);
  EXPECT_TRUE(zerafin::guard::_need_retry(run(0x8400, 5), s15));
  EXPECT_FALSE(zerafin::guard::_need_retry(run(0x8400, 6), s15));
  EXPECT_FALSE(zerafin::guard::_need_retry(run(0x8400, 5), s14));
}

TEST(Retry, LatinNames) {
  const u32 orig = U"这家公司推出的GPT模型影响很大。";
  EXPECT_TRUE(zerafin::guard::_need_retry(U"这家企业发布的gpt模型影响深远。", orig));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"这家企业发布的GPT模型影响深远。", orig));
  // Tokens are compared whole: a single letter is a name too (A股), and GPT-4 is not GPT-4o.
  EXPECT_TRUE(zerafin::guard::_need_retry(U"股票市场近来起伏很大。", U"A股市场最近的波动很大。"));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"A股市场近来起伏很大。", U"A股市场最近的波动很大。"));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"这家企业发布的GPT-4模型影响深远。", U"这家公司推出的GPT-4o模型影响很大。"));
}

TEST(Retry, LostTermsOnShortSource) {
  EXPECT_TRUE(zerafin::guard::_need_retry(U"他们来了。", U"王守仁王守仁"));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"王守仁来了。", U"王守仁王守仁"));
  // Two characters are too often an ordinary word that a rewrite may change.
  EXPECT_FALSE(zerafin::guard::_need_retry(U"他们来了。", U"王府王府到"));
  const u32 src = U"他每年的养廉银相当可观。";
  EXPECT_TRUE(zerafin::guard::_need_retry(U"他每年拿到的补贴相当可观。", src, {U"养廉银"}));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"他每年拿到的补贴相当可观。", src, {U"总督"}));
}

// A number the fact guard would find lost, changed, invented or glued is worth another
// generation; a value the source repeats may be said once.
TEST(Retry, NumbersTheGuardWouldReject) {
  const u32 src = U"考生可于每科开考前30分钟进入考场，考试结束前15分钟不得离场。";
  EXPECT_TRUE(zerafin::guard::_need_retry(U"考试结束前15分钟不能离开考场，大家要早点到。", src));      // 30 lost
  EXPECT_TRUE(zerafin::guard::_need_retry(U"每科开考前35分钟可以进场，结束前15分钟不得离开。", src));  // 30 changed
  EXPECT_TRUE(
      zerafin::guard::_need_retry(U"每科开考前30分钟可以进场，结束前15分钟不得离开，共有8个考场。", src));  // invented
  EXPECT_FALSE(zerafin::guard::_need_retry(U"每科开考前30分钟可以进场，结束前15分钟不得离开。", src));
  // The three products named twice in the source, once in the rewrite.
  EXPECT_FALSE(zerafin::guard::_need_retry(
      U"三款主推新品在线上一共卖出约9.3亿元，直播渠道贡献了将近四成。",
      U"品牌主推的三款新品表现亮眼。三款产品的线上销售额合计约9.3亿元，其中直播渠道占比接近四成。"));
}

TEST(Retry, NumberMutation) {
  EXPECT_TRUE(zerafin::guard::_need_retry(U"城里有100人。", U"城里有10人。"));
  EXPECT_FALSE(zerafin::guard::_need_retry(U"城里有10人。", U"城里有10人。"));
  // A zero against a positive source number counts as a change, and raises nothing.
  EXPECT_TRUE(zerafin::guard::_need_retry(U"来了0个人", U"来了5个人"));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"城里有0人。", U"城里有10人。"));
  // 3,000 is one number, the same as 3000.
  EXPECT_FALSE(zerafin::guard::_need_retry(U"这座城市一共住着3,000位居民。", U"城里有3000人。"));
  EXPECT_TRUE(zerafin::guard::_need_retry(U"这座城市一共住着3,000位居民。", U"城里有30人。"));
}

namespace {

// Every good rewrite of both rewrite corpora (sentences split and merged, clauses and
// sentences moved, URLs, paths and figures kept as they stand) against its source and the
// global terms of its article: no retry, and no light copy to vary without the model.
TEST(Retry, GoodRewritesAreNotRetried) {
  struct Item {
    std::string where;
    u32 source, good;
    std::vector<u32> terms;
  };
  std::vector<Item> items;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR)) {
    std::vector<u32> sources;
    for (const auto& p : a.paragraphs) sources.push_back(zerafin::from_utf8(p.source));
    const std::vector<u32> terms = zerafin::cleanup::extract_global_terms(sources);
    for (size_t i = 0; i < a.paragraphs.size(); ++i)
      items.push_back({a.name + " #" + std::to_string(i), sources[i], zerafin::from_utf8(a.paragraphs[i].good), terms});
  }
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    const u32 source = zerafin::from_utf8(c.source);
    items.push_back(
        {c.kind + ": " + c.fact, source, zerafin::from_utf8(c.good), zerafin::cleanup::extract_global_terms({source})});
  }
  size_t checked = 0;
  for (const Item& it : items) {
    if (it.good.empty() || it.good == it.source) continue;
    ++checked;
    EXPECT_FALSE(zerafin::guard::_need_retry(it.good, it.source, it.terms)) << it.where << "\n"
                                                                            << zerafin::to_utf8(it.good);
    EXPECT_FALSE(ck::_mild_echo(it.good, it.source)) << it.where << "\n" << zerafin::to_utf8(it.good);
  }
  EXPECT_GE(checked, 250u);
}

}  // namespace
