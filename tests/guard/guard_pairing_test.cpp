// Pairing in the fact guard: swapped, split and merged paragraphs are judged against their
// own sources and come back in the source's order and count, each the model's own text.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "guard/fact_guard.h"
#include "guard/guard_internal.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"

namespace zerafin::guard {
namespace {

using detail::pair_paragraphs;

// Articles as (source paragraphs, good paragraphs): the good-rewrite corpus, and the article
// corpus as its own rewrite.
std::vector<std::pair<std::vector<u32>, std::vector<u32>>> articles() {
  std::vector<std::pair<std::vector<u32>, std::vector<u32>>> out;
  for (const auto& a : testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR)) {
    std::vector<u32> s, g;
    for (const auto& p : a.paragraphs) {
      s.push_back(from_utf8(p.source));
      g.push_back(from_utf8(p.good));
    }
    out.emplace_back(std::move(s), std::move(g));
  }
  for (const auto& a : testing::corpus_articles()) {
    const std::vector<u32> s = paragraph_list(from_utf8(a.text));
    out.emplace_back(s, s);
  }
  return out;
}

// The first sentence end of `t` that leaves text on both sides, or npos.
size_t first_cut(u32v t) {
  for (size_t k = 0; k + 1 < t.size(); ++k)
    if (t[k] == U'。' && strip(t.substr(k + 1)).size() >= 2) return k + 1;
  return u32v::npos;
}

// Every paragraph that the guard lets pass when the good rewrite comes in order passes as the
// model's own text in the changed result too, and stands where its source stands.
void expect_model_text(const std::vector<u32>& src, const std::vector<u32>& good, const u32& result,
                       const std::string& what) {
  const GuardResult base = guard_facts(join(src, U"\n\n"), join(good, U"\n\n"));
  const GuardResult g = guard_facts(join(src, U"\n\n"), result);
  const std::vector<u32> paras = paragraph_list(g.text);
  ASSERT_EQ(paras.size(), src.size()) << what;
  for (size_t i = 0; i < src.size(); ++i) {
    if (base.paragraphs[i].source != "model") continue;
    EXPECT_EQ(g.paragraphs[i].source, "model") << what << " " << i << " " << g.paragraphs[i].reason;
    EXPECT_EQ(paras[i], strip(good[i])) << what << " " << i;
  }
}

TEST(GuardPairing, SwappedSplitAndMergedParagraphsStayTheModels) {
  const auto arts = articles();
  ASSERT_FALSE(arts.empty());
  for (size_t a = 0; a < arts.size(); ++a) {
    const auto& [src, good] = arts[a];
    const size_t n = src.size();
    if (n < 3) continue;
    // Two neighbours swapped, and the first and the last.
    for (auto [x, y] : {std::pair<size_t, size_t>{1, 2}, {0, n - 1}}) {
      std::vector<u32> r = good;
      std::swap(r[x], r[y]);
      if (r == good) continue;
      expect_model_text(src, good, join(r, U"\n\n"), "article " + std::to_string(a) + " swapped");
    }
    // A paragraph split in two at a sentence end.
    for (size_t i = 0; i < n; ++i) {
      const size_t cut = first_cut(good[i]);
      if (cut == u32v::npos) continue;
      std::vector<u32> r = good;
      r[i] = good[i].substr(0, cut) + U"\n\n" + good[i].substr(cut);
      expect_model_text(src, good, join(r, U"\n\n"), "article " + std::to_string(a) + " split " + std::to_string(i));
      break;
    }
    // Two neighbouring paragraphs merged into one.
    for (size_t i = 1; i + 1 < n; ++i) {
      if (first_cut(good[i]) == u32v::npos && first_cut(good[i + 1]) == u32v::npos) continue;
      if (good[i].empty() || u32v(U"。！？”").find(good[i].back()) == u32v::npos) continue;
      std::vector<u32> r(good.begin(), good.begin() + static_cast<long>(i));
      r.push_back(good[i] + good[i + 1]);
      r.insert(r.end(), good.begin() + static_cast<long>(i) + 2, good.end());
      expect_model_text(src, good, join(r, U"\n\n"), "article " + std::to_string(a) + " merged " + std::to_string(i));
      break;
    }
  }
}

// The guard replaces no good rewrite for reasons of style, whole articles in order.
TEST(GuardPairing, GoodRewritesPassTheStyleChecks) {
  const std::set<std::string> style = {"bad", "garble", "repeated", "short", "unrelated", "script", "merged"};
  size_t n = 0;
  for (const auto& a : testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR)) {
    std::vector<u32> s, g;
    for (const auto& p : a.paragraphs) {
      s.push_back(from_utf8(p.source));
      g.push_back(from_utf8(p.good));
    }
    for (const auto& r : guard_facts(join(s, U"\n\n"), join(g, U"\n\n")).replacements) {
      EXPECT_FALSE(style.count(r.reason)) << a.name << " " << r.index << " " << r.reason;
    }
    ++n;
  }
  EXPECT_GT(n, 0u);
  // The style checks get the source: a rewrite may open with a word the source has (使用),
  // double a character where words meet (财政政策) or end where its source ends (a colon).
  const char32_t* cases[][2] = {
      {U"很多老人开始学着使用智能手机。", U"使用智能手机的老人越来越多。"},
      {U"货币政策还需要财政政策配合。", U"还需要财政政策配合货币政策。"},
      {U"主要措施有以下三项：", U"具体措施包括以下三项："},
  };
  for (const auto& c : cases) EXPECT_TRUE(guard_facts(c[0], c[1]).replacements.empty()) << to_utf8(c[1]);
}

TEST(GuardPairing, PairsByContent) {
  const std::vector<u32> src = {U"地铁5号线今日开通，全长12.6公里。", U"共设8座车站，总投资约158亿元。",
                                U"乘客都说很方便，通勤时间缩短了不少。"};
  struct Case {
    std::vector<u32> out;
    std::vector<std::vector<size_t>> outs;
    std::vector<size_t> run;
  } cases[] = {
      // in order
      {{U"5号线今天开通，全长12.6公里。", U"一共8座车站，投资约158亿元。", U"乘客说很方便，通勤时间缩短不少。"},
       {{0}, {1}, {2}},
       {0, 1, 2}},
      // swapped
      {{U"一共8座车站，投资约158亿元。", U"5号线今天开通，全长12.6公里。", U"乘客说很方便，通勤时间缩短不少。"},
       {{1}, {0}, {2}},
       {0, 1, 2}},
      // the middle one lost
      {{U"5号线今天开通，全长12.6公里。", U"乘客说很方便，通勤时间缩短不少。"}, {{0}, {}, {1}}, {0, 1, 2}},
      // the first one split
      {{U"5号线今天开通。", U"全长12.6公里。", U"一共8座车站，投资约158亿元。", U"乘客说很方便，通勤时间缩短不少。"},
       {{0, 1}, {2}, {3}},
       {0, 1, 2}},
      // the last two merged
      {{U"5号线今天开通，全长12.6公里。", U"一共8座车站，投资约158亿元。乘客说很方便，通勤时间缩短不少。"},
       {{0}, {1}, {1}},
       {0, 1, 1}},
      // nothing alike: by position when the counts agree
      {{U"カカカカ", U"乱码乱码", U"甲乙丙丁"}, {{0}, {1}, {2}}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const auto p = pair_paragraphs(src, c.out);
    EXPECT_EQ(p.outs, c.outs) << to_utf8(join(c.out, U" | "));
    EXPECT_EQ(p.run, c.run) << to_utf8(join(c.out, U" | "));
  }
}

// A merged paragraph that cannot be cut back along its sources, or that fails against them,
// gives way to the safe text of each.
TEST(GuardPairing, MergedParagraphThatCannotBeDivided) {
  const u32 src = U"地铁5号线今日开通，全长12.6公里。\n\n共设8座车站，总投资约158亿元。";
  const GuardResult a = guard_facts(src, U"5号线今天开通，全长12.6公里，一共8座车站，投资约158亿元。");
  ASSERT_EQ(paragraph_list(a.text).size(), 2u);
  ASSERT_EQ(a.replacements.size(), 2u);
  EXPECT_EQ(a.replacements[0].reason, "merged");
  const GuardResult b = guard_facts(src, U"5号线今天开通，全长12.8公里。一共8座车站，投资约158亿元。");
  ASSERT_EQ(b.replacements.size(), 2u);
  EXPECT_EQ(b.replacements[0].reason, "numbers");
}

// An article of 20,000 characters (about 180 paragraphs) with paragraphs swapped, split and
// merged pairs in well under a second: no similarity of every paragraph with every other.
TEST(GuardPairing, LongArticleStaysFast) {
  const auto paras = testing::corpus_paragraphs();
  std::vector<u32> src;
  size_t chars = 0;
  for (size_t k = 0; chars < 20000; ++k) {
    src.push_back(from_utf8(paras[k % paras.size()]) + U"第" + u32(1, U'0' + k % 10) + U"段。");
    chars += src.back().size();
  }
  std::vector<u32> out = src;
  for (size_t k = 5; k + 3 < out.size(); k += 20) std::swap(out[k], out[k + 1]);
  out[40] += out[41];
  out.erase(out.begin() + 41);
  const auto t0 = std::chrono::steady_clock::now();
  const auto p = pair_paragraphs(src, out);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(secs, 1.0);
  EXPECT_EQ(p.outs[5], std::vector<size_t>{6});
  EXPECT_EQ(p.outs[6], std::vector<size_t>{5});
  EXPECT_EQ(p.run[41], 40u);
}

}  // namespace
}  // namespace zerafin::guard
