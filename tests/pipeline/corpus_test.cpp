// Over the shared corpus of realistic articles: a reply equal to its source comes back
// unchanged from every paragraph repair, also when the article was pasted with single line
// breaks (then in its blank-line form), and no repair asks the model for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"
#include "support/corpus.h"

namespace zerafin::pipeline {
namespace {

using testing::StubModel;

// The paragraph ends with a closing mark (a title line of the corpus does not).
bool is_closed(const u32& p) { return !p.empty() && contains(u32v(U"。！？…\"”"), p.back()); }

TEST(PipelineCorpus, ReplyEqualToItsSourceComesBackUnchanged) {
  const auto articles = zerafin::testing::corpus_articles();
  ASSERT_FALSE(articles.empty());
  StubModel model([](const u32&) { return U""; });
  for (const auto& a : articles) {
    SCOPED_TRACE(a.name);
    const u32 text = from_utf8(a.text);
    const std::vector<u32> paras = split_paragraphs(text);
    ASSERT_GE(paras.size(), 2u);
    const u32 blank_lines = join(paras, U"\n\n");
    ASSERT_EQ(normalize_breaks(text), text);
    for (const u32 sep : {U"\n\n", U"\n", U"\r\n"}) {
      const u32 src = join(paras, sep);
      EXPECT_EQ(_restore_paragraphs(src, src), blank_lines);
      EXPECT_EQ(_fix_paragraph_order(src, src), blank_lines);
      EXPECT_EQ(_repair_missing_paragraphs(src, src, 2), blank_lines);
      // Every block is a verbatim copy; with nothing from the model they all stay.
      EXPECT_EQ(_fix_verbatim_paragraphs(src, src, 2), blank_lines);
      EXPECT_EQ(fix_article_leaders(src, blank_lines), blank_lines);
    }
    EXPECT_EQ(_restore_paragraphs(text, text), text);
    EXPECT_EQ(_fix_paragraph_order(text, text), text);
    EXPECT_EQ(_repair_missing_paragraphs(text, text, 2), text);
    EXPECT_EQ(fix_article_leaders(text, text), text);
    EXPECT_EQ(keep_passed_through(paras, blank_lines), blank_lines);
  }
  // Only the verbatim repair asked, at most three times per call.
  for (const auto& r : model.requests) EXPECT_TRUE(contains(r.prompt, FORCE_BLOCK));
}

// A closed paragraph equal to its source is finished unchanged, and so is each of its
// chunks; a passed-through paragraph is no copy to repair.
TEST(PipelineCorpus, ParagraphEqualToItsSourceIsFinishedUnchanged) {
  for (const std::string& p8 : zerafin::testing::corpus_paragraphs()) {
    const u32 p = from_utf8(p8);
    SCOPED_TRACE(p8);
    if (!is_closed(p)) continue;
    EXPECT_EQ(finalize_segment(p, p), p);
    for (const u32& chunk : split_chunk(p)) EXPECT_EQ(finish_chunk(chunk, chunk), chunk);
    if (_is_heading(p) || _is_summary(p) || _is_single_short_sentence(p)) {
      EXPECT_EQ(_regen_echo_paragraph(p, p), p);
    }
  }
}

}  // namespace
}  // namespace zerafin::pipeline
