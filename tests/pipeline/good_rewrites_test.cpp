// The whole-article repairs over rewrites that keep every fact: the good rewrites a careful
// writer made (tests/fixtures/good_rewrites) and the fact-keeping rewrites of the weak model
// fake (synonyms, rotated clauses, moved sentences; no error drawn) of the shared corpus.
// Such a rewrite passes the order, completeness and verbatim repairs and the acceptance test
// untouched, without a completion; with one paragraph left out exactly that paragraph is
// written again; with two paragraphs swapped they are put back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "common/similarity.h"
#include "common/text.h"
#include "fakes/good_model.h"
#include "fakes/weak_model.h"
#include "pipeline/machine_view.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"

namespace zerafin::pipeline {
namespace {

using testing::StubModel;
using testing::user_part;

struct Article {
  std::string name;
  std::vector<u32> sources, rewrites;
};

std::vector<Article> good_articles() {
  std::vector<Article> out;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR)) {
    Article art{a.name, {}, {}};
    for (const auto& p : a.paragraphs) {
      art.sources.push_back(from_utf8(p.source));
      art.rewrites.push_back(from_utf8(p.good));
    }
    out.push_back(std::move(art));
  }
  return out;
}

// The weak model's rewrite of every corpus article with no error drawn: every fact kept.
std::vector<Article> weak_articles() {
  std::vector<Article> out;
  for (const auto& a : zerafin::testing::corpus_articles()) {
    const u32 text = from_utf8(a.text);
    fakes::weak_detail::Weak w{std::mt19937_64(7), nlohmann::ordered_json{{"rate", 0}}};
    Article art{a.name, block_list(text), block_list(w.article(text))};
    if (art.sources.size() != art.rewrites.size()) ADD_FAILURE() << a.name << ": the rewrite lost a paragraph";
    out.push_back(std::move(art));
  }
  return out;
}

// A model that answers every prompt with the rewrite of the text it is asked to rewrite
// (the whole article or one of its paragraphs), and the empty text for anything else.
class RewritingModel {
 public:
  explicit RewritingModel(const Article& a)
      : model_([this](const u32& user) {
          const auto it = answers_.find(user);
          return it == answers_.end() ? u32() : it->second;
        }) {
    for (size_t i = 0; i < a.sources.size(); ++i) answers_[a.sources[i]] = a.rewrites[i];
    answers_[join(a.sources, U"\n\n")] = join(a.rewrites, U"\n\n");
  }
  const std::vector<testing::Request>& requests() const { return model_.requests; }

 private:
  std::map<u32, u32> answers_;
  StubModel model_;
};

void expect_untouched(const std::vector<Article>& articles, bool verbatim_and_acceptance) {
  ASSERT_FALSE(articles.empty());
  for (const Article& a : articles) {
    SCOPED_TRACE(a.name);
    const u32 src = join(a.sources, U"\n\n");
    const u32 good = join(a.rewrites, U"\n\n");
    RewritingModel model(a);
    EXPECT_EQ(_fix_paragraph_order(src, good), good);
    EXPECT_EQ(_repair_missing_paragraphs(src, good, 2), good);
    if (verbatim_and_acceptance) {
      EXPECT_EQ(_fix_verbatim_paragraphs(src, good, 2), good);
      EXPECT_TRUE(checks::_full_quality_ok(src, good));
    } else {
      // The weak model's rewrites stay close to their sources: the acceptance test may refuse
      // one as too similar, for no other reason.
      EXPECT_EQ(checks::_full_quality_ok(src, good), !(similarity_ratio(src, good) > 0.65));
    }
    EXPECT_TRUE(model.requests().empty());
  }
}

TEST(GoodRewrites, RepairsLeaveAGoodRewriteAlone) { expect_untouched(good_articles(), true); }

TEST(GoodRewrites, RepairsLeaveAFactKeepingRewriteAlone) { expect_untouched(weak_articles(), false); }

// The whole-article road up to its quality rounds: one generation, nothing repaired, accepted
// at once, nothing copied.
TEST(GoodRewrites, WholeArticleRoadAsksOnce) {
  for (const Article& a : good_articles()) {
    SCOPED_TRACE(a.name);
    const u32 src = join(a.sources, U"\n\n");
    RewritingModel model(a);
    u32 full = rewrite_full_article(src, 2);
    full = _fix_paragraph_order(src, full);
    full = _repair_missing_paragraphs(src, full, 2);
    EXPECT_TRUE(checks::_full_quality_ok(src, full));
    full = _fix_verbatim_paragraphs(src, full, 2);
    EXPECT_EQ(full, join(a.rewrites, U"\n\n"));
    EXPECT_EQ(model.requests().size(), 1u);
  }
}

void expect_lost_paragraph_rewritten(const std::vector<Article>& articles) {
  for (const Article& a : articles) {
    const u32 src = join(a.sources, U"\n\n");
    const u32 good = join(a.rewrites, U"\n\n");
    for (size_t k = 0; k < a.sources.size(); ++k) {
      SCOPED_TRACE(a.name + " without paragraph " + std::to_string(k));
      std::vector<u32> lost = a.rewrites;
      lost.erase(lost.begin() + static_cast<long>(k));
      const u32 out = join(lost, U"\n\n");
      RewritingModel model(a);
      EXPECT_EQ(_fix_paragraph_order(src, out), out);
      EXPECT_EQ(_repair_missing_paragraphs(src, out, 2), good);
      ASSERT_EQ(model.requests().size(), 1u);
      EXPECT_EQ(user_part(model.requests()[0].prompt), a.sources[k]);
    }
  }
}

TEST(GoodRewrites, LostParagraphIsWrittenAgain) { expect_lost_paragraph_rewritten(good_articles()); }

TEST(GoodRewrites, LostParagraphOfAFactKeepingRewriteIsWrittenAgain) {
  expect_lost_paragraph_rewritten(weak_articles());
}

void expect_swaps_put_back(const std::vector<Article>& articles) {
  for (const Article& a : articles) {
    const u32 src = join(a.sources, U"\n\n");
    const u32 good = join(a.rewrites, U"\n\n");
    const size_t n = a.rewrites.size();
    std::vector<std::pair<size_t, size_t>> swaps;
    for (size_t k = 0; k + 1 < n; ++k) swaps.push_back({k, k + 1});
    swaps.push_back({0, n - 1});
    for (const auto& [x, y] : swaps) {
      SCOPED_TRACE(a.name + " with paragraphs " + std::to_string(x) + " and " + std::to_string(y) + " swapped");
      std::vector<u32> swapped = a.rewrites;
      std::swap(swapped[x], swapped[y]);
      RewritingModel model(a);
      const u32 fixed = _fix_paragraph_order(src, join(swapped, U"\n\n"));
      EXPECT_EQ(fixed, good);
      EXPECT_EQ(_repair_missing_paragraphs(src, fixed, 2), good);
      EXPECT_TRUE(model.requests().empty());
    }
  }
}

TEST(GoodRewrites, SwappedParagraphsArePutBack) { expect_swaps_put_back(good_articles()); }

TEST(GoodRewrites, SwappedParagraphsOfAFactKeepingRewriteArePutBack) { expect_swaps_put_back(weak_articles()); }

// The good model of the fake inference server on the test's thread: every prompt answered
// with the good rewrite of the text it asks to rewrite.
class GoodModel {
 public:
  GoodModel()
      : corpus_(fakes::good_corpus_for(nlohmann::ordered_json(
            (zerafin::testing::rewrite_fixtures(ZERAFIN_SOURCE_DIR) / "good_rewrites").string()))),
        model_([this](const u32& user) {
          return from_utf8(fakes::good_model_reply(*corpus_, fakes::weak_detail::text_to_rewrite(user)).text);
        }) {}
  // Completions asked for exactly the text `t`.
  size_t asked_for(u32v t) const {
    size_t n = 0;
    for (const auto& r : model_.requests) n += fakes::weak_detail::text_to_rewrite(user_part(r.prompt)) == t;
    return n;
  }

 private:
  std::shared_ptr<const fakes::GoodCorpus> corpus_;
  StubModel model_;
};

// Fixes the machine facts for the test's thread and releases them afterwards.
struct Machine {
  Machine(bool low_mem, bool gpu) { set_thread_machine(low_mem, gpu); }
  ~Machine() { set_thread_machine(std::nullopt, std::nullopt); }
};

// The paragraph road: a paragraph rewritten in one chunk comes back as its good rewrite,
// finished with its closing mark, after one completion (a heading, summary line or short
// single sentence passes through without one): no retry, no variation without the model.
TEST(GoodRewrites, ParagraphRoadTakesAGoodRewriteAsWritten) {
  Machine machine(false, false);
  size_t checked = 0;
  for (const Article& a : good_articles()) {
    GoodModel model;
    const std::vector<Segment> segs = rewrite_segments(a.sources, true, 2);
    ASSERT_EQ(segs.size(), a.sources.size());
    for (size_t i = 0; i < segs.size(); ++i) {
      const u32& src = a.sources[i];
      if (split_chunk(src).size() != 1) continue;
      SCOPED_TRACE(a.name + " #" + std::to_string(i));
      const bool through = passes_through(src);
      EXPECT_EQ(to_utf8(segs[i].new_text), to_utf8(through ? src : finalize_segment(a.rewrites[i], src)));
      EXPECT_EQ(model.asked_for(src), through ? 0u : 1u);
      ++checked;
    }
  }
  EXPECT_GE(checked, 140u);
}

// A regeneration that is a good rewrite is accepted as the model wrote it: locked numbers
// unchanged, finished with its closing mark, one completion.
TEST(GoodRewrites, RegenerationOfAGoodRewriteIsAccepted) {
  Machine machine(false, true);
  for (const Article& a : good_articles()) {
    for (size_t i = 0; i < a.sources.size(); ++i) {
      const u32& src = a.sources[i];
      if (passes_through(src)) continue;
      SCOPED_TRACE(a.name + " #" + std::to_string(i));
      GoodModel model;
      EXPECT_EQ(to_utf8(_regen_echo_paragraph(src, src)), to_utf8(finalize_segment(a.rewrites[i], src)));
      EXPECT_EQ(model.asked_for(src), 1u);
    }
  }
}

}  // namespace
}  // namespace zerafin::pipeline
