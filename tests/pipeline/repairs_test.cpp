#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/similarity.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

using testing::StubModel;

// A block of `len` distinct ideographs starting at U+4E00 + 100 * set; blocks of different
// sets share no character.
u32 block(int set, int len = 20) {
  u32 s;
  for (int i = 0; i < len; ++i) s.push_back(static_cast<char32_t>(0x4E00 + 100 * set + i));
  return s;
}

// `b` with k characters replaced by characters found nowhere else (spread out, never
// adjacent), so ratio(b, copy) = (len - k) / len.
u32 near_copy(const u32& b, int k, int salt = 0) {
  u32 s = b;
  for (int i = 0; i < k; ++i) s[1 + 2 * i] = static_cast<char32_t>(0x9000 + 50 * salt + i);
  return s;
}

u32 J(std::initializer_list<u32> parts) { return join(std::vector<u32>(parts), U"\n\n"); }

u32 rewrite_of(const u32& src) { return u32(U"改") + src; }

TEST(OrderRepair, UnchangedCases) {
  const u32 A = block(0), B = block(1), C = block(2);
  const std::pair<u32, u32> cases[] = {
      {U"", J({B, A})},
      {J({A, B}), U""},
      {A + U"\n\n" + B + U"\n" + C, J({C, B})},  // with blank lines, a block keeps its lines
      {J({A, B}), B + A},                        // output of one block
      {J({A, B, C}), u32(U" ") + A + U"\n\n\n\n" + B + U"\n\n" + B + U"\n\n" + C + U" "},  // in order
      {J({A, B}), J({A, A, B})},  // equal neighbours are in order
  };
  for (const auto& [orig, out] : cases) {
    SCOPED_TRACE(to_utf8(out));
    EXPECT_EQ(_fix_paragraph_order(orig, out), out);
  }
}

// Sources pasted with single line breaks or CR LF have one paragraph per line; an output
// in single lines comes back with blank-line breaks, reordered or not.
TEST(OrderRepair, LineBreakSeparatorsAreParagraphBreaks) {
  const u32 A = block(0), B = block(1), C = block(2);
  for (const u32 sep : {U"\n", U"\r\n", U"\r\n\r\n", U"\r", U"\n \n"}) {
    SCOPED_TRACE(to_utf8(sep));
    const u32 src = A + sep + B + sep + C;
    EXPECT_EQ(_fix_paragraph_order(src, J({C, A, B})), J({A, B, C}));
    EXPECT_EQ(_fix_paragraph_order(src, C + sep + A + sep + B), J({A, B, C}));
    EXPECT_EQ(_fix_paragraph_order(src, A + sep + B + sep + C), J({A, B, C}));
  }
}

TEST(OrderRepair, ShuffledBlocksBackInSourceOrder) {
  const u32 A = block(0), B = block(1), C = block(2);
  const u32 a = near_copy(A, 3), b = near_copy(B, 4), c = near_copy(C, 2);
  EXPECT_EQ(_fix_paragraph_order(J({A, B, C}), u32(U"  ") + c + U"\n\n\n" + a + U"\n\n" + b + U"\n"), J({a, b, c}));
}

TEST(OrderRepair, LowResemblanceFloorAtQuarter) {
  // Best ratios 0.25 and 0.25 (one shared character of four): the mean of exactly 0.25 repairs.
  const u32 S = J({U"甲乙丙丁", U"戊己庚辛"});
  EXPECT_EQ(to_utf8(_fix_paragraph_order(S, J({U"戊子丑寅", U"甲卯辰巳"}))), "甲卯辰巳\n\n戊子丑寅");
  // 2/9 and 0.25: mean below the floor, unchanged.
  const u32 low = J({U"戊子丑寅午", U"甲卯辰巳"});
  EXPECT_EQ(_fix_paragraph_order(S, low), low);
  // An output unrelated to the source.
  const u32 unrelated = J({block(5), block(6)});
  EXPECT_EQ(_fix_paragraph_order(J({block(0), block(1)}), unrelated), unrelated);
}

TEST(OrderRepair, NearDuplicatesDroppedAboveBoundary) {
  const u32 P = block(0), Q = block(1);
  const u32 src = J({P, Q});
  // Best indices 1, 0, 0; the two blocks of source 0 are compared with each other.
  const u32 dup90 = near_copy(P, 2);  // ratio 0.9 against P
  const u32 dup85 = near_copy(P, 3);  // exactly 0.85
  ASSERT_EQ(similarity_ratio(P, dup85), 0.85);
  EXPECT_EQ(_fix_paragraph_order(src, J({Q, P, dup90})), J({P, Q}));
  EXPECT_EQ(_fix_paragraph_order(src, J({Q, P, dup85})), J({P, dup85, Q}));
  // X, Y, Z in repaired order with Y dropped as a copy of X: Z is compared with X (0.8),
  // not with Y (0.9), and stays.
  const u32 Z = near_copy(P, 4);
  ASSERT_EQ(similarity_ratio(dup90, Z), 0.9);
  EXPECT_EQ(_fix_paragraph_order(src, J({Q, P, dup90, Z})), J({P, Z, Q}));
  // A new block resembling two source blocks equally maps to the earlier one.
  const u32 half = slice(P, 0, 10) + slice(Q, 0, 10);
  const u32 q1 = near_copy(Q, 1);
  EXPECT_EQ(_fix_paragraph_order(src, J({q1, half})), J({half, q1}));
}

// Only paragraphs paired with a source paragraph say whether the output is out of order: a
// paragraph the model added stays between the paired ones around it, the second half of a
// split paragraph goes with its first half.
TEST(OrderRepair, UnpairedBlocksKeepToTheirNeighbours) {
  const u32 A = block(0), B = block(1), C = block(2);
  // X resembles C but stands between A and B: in order, unchanged.
  const u32 X = slice(C, 0, 8) + block(7, 12);
  const u32 added = J({A, X, B, C});
  EXPECT_EQ(_fix_paragraph_order(J({A, B, C}), added), added);
  // B split in two and moved in front of A: both halves go back after A, in their order.
  const u32 B1 = slice(B, 0, 12), B2 = slice(B, 12, 20);
  EXPECT_EQ(_fix_paragraph_order(J({A, B, C}), J({B1, B2, A, C})), J({A, B1, B2, C}));
}

TEST(MissingRepair, UnchangedCases) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  const u32 A = block(0), B = block(1), C = block(2);
  const std::pair<u32, u32> cases[] = {
      {U"", J({A, B})},
      {J({A, B}), U""},
      {A + U"\n" + B + U"\n" + C, J({A})},
      {J({A, B, C}), A},
      // Every source block found (extra output blocks and shared best matches are fine).
      {J({A, B}), u32(U" ") + near_copy(A, 5) + U"\n\n\n" + B + U"\n\n" + block(7) + U" "},
  };
  for (const auto& [orig, out] : cases) {
    SCOPED_TRACE(to_utf8(out));
    EXPECT_EQ(_repair_missing_paragraphs(orig, out, 2), out);
  }
  EXPECT_TRUE(model.requests.empty());
}

TEST(MissingRepair, RegeneratesExactlyTheMissingBlocks) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  const u32 A = block(0), B = block(1), C = block(2);
  const u32 a = near_copy(A, 2), c = near_copy(C, 3);
  // B has no counterpart; an invented closing block is dropped; separators normalised.
  EXPECT_EQ(_repair_missing_paragraphs(J({A, B, C}), a + U"\n\n\n" + c + U"\n\n" + block(9), 4),
            J({a, rewrite_of(B), c}));
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(testing::user_part(model.requests[0].prompt), B);
  EXPECT_FALSE(contains(model.requests[0].prompt, FORCE_BLOCK));
  EXPECT_EQ(model.requests[0].opts.temperature, 0.01);
}

TEST(MissingRepair, MatchFloorAndSharedBestMatch) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  // A best ratio of exactly 0.2 is not missing: nothing to do.
  const u32 src = J({U"甲乙丙丁戊", U"己庚辛壬癸"});
  const u32 out = J({U"甲子丑寅卯", U"己庚辛壬癸"});
  ASSERT_EQ(similarity_ratio(U"甲乙丙丁戊", U"甲子丑寅卯"), 0.2);
  EXPECT_EQ(_repair_missing_paragraphs(src, out, 2), out);
  EXPECT_TRUE(model.requests.empty());

  // A and B both best-match new block 0 (0.9 and 0.5); C is missing. A takes block 0, B is
  // rewritten on its own although 0.5 >= 0.2, C too.
  const u32 A = block(0), C = block(2);
  const u32 B = slice(A, 0, 12) + block(3, 8);
  const u32 n0 = near_copy(A, 2);
  ASSERT_EQ(similarity_ratio(B, n0), 0.5);
  EXPECT_EQ(_repair_missing_paragraphs(J({A, B, C}), J({n0, block(8)}), 2), J({n0, rewrite_of(B), rewrite_of(C)}));
  EXPECT_EQ(model.requests.size(), 2u);
}

// Each output block stands for one source block at most: of two near-identical source
// paragraphs, an output that holds one of them has lost the other, however alike they are.
TEST(MissingRepair, OneOutputBlockStandsForOneSourceBlock) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  const u32 A = block(0), A2 = near_copy(A, 1, 1), B = block(1);
  EXPECT_EQ(_repair_missing_paragraphs(J({A, A2}), J({A, B}), 2), J({A, rewrite_of(A2)}));
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(testing::user_part(model.requests[0].prompt), A2);
}

TEST(MissingRepair, EngineDownKeepsSourceBlocks) {
  StubModel model([](const u32&) { return U""; });
  const u32 A = block(0), B = block(1), C = block(2);
  EXPECT_EQ(_repair_missing_paragraphs(J({A, B, C}), J({C, A}), 2), J({A, B, C}));
  EXPECT_EQ(model.requests.size(), 1u);
}

// A paragraph of 40 distinct ideographs: too long for a heading (the blocks of 20 above are
// headings, which the verbatim repair leaves alone). near_copy(para(s), k) has ratio
// (40 - k) / 40 against it.
u32 para(int set) { return block(set, 40); }

TEST(VerbatimRepair, UnchangedCases) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  const u32 A = para(0), B = para(1);
  const std::pair<u32, u32> cases[] = {
      {U"", J({A, B})},
      {J({A, B}), U""},
      {A, J({A, B})},
      {J({A, B}), A + B},
      // Nothing above 0.65; exactly 0.65 is not flagged.
      {J({A, B}), u32(U" ") + near_copy(A, 14) + U"\n\n\n" + near_copy(B, 18) + U" "},
  };
  ASSERT_EQ(similarity_ratio(A, near_copy(A, 14)), 0.65);
  for (const auto& [orig, out] : cases) {
    SCOPED_TRACE(to_utf8(out));
    EXPECT_EQ(_fix_verbatim_paragraphs(orig, out, 2), out);
  }
  EXPECT_TRUE(model.requests.empty());
}

TEST(VerbatimRepair, AtMostThreeHighestSimilarityFirst) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  std::vector<u32> src, out;
  // Similarities 0.9, 0.7, 0.95, 0.7, 0.8 at positions 0 to 4.
  const int subs[] = {4, 12, 2, 12, 8};
  for (int i = 0; i < 5; ++i) {
    src.push_back(para(i));
    out.push_back(near_copy(src.back(), subs[i], i));
  }
  const u32 got = _fix_verbatim_paragraphs(join(src, U"\n\n"), join(out, U"\n\n"), 3);
  EXPECT_EQ(got, J({rewrite_of(src[0]), out[1], rewrite_of(src[2]), out[3], rewrite_of(src[4])}));
  ASSERT_EQ(model.requests.size(), 3u);  // in output order, forced
  EXPECT_EQ(testing::user_part(model.requests[0].prompt), src[0]);
  EXPECT_EQ(testing::user_part(model.requests[1].prompt), src[2]);
  EXPECT_EQ(model.requests[0].opts.temperature, 0.88);
  EXPECT_TRUE(contains(model.requests[0].prompt, FORCE_BLOCK));

  // Equal similarities keep output order: 0.7, 0.9, 0.7, 0.7 -> positions 1, 0, 2.
  const int subs2[] = {12, 4, 12, 12};
  std::vector<u32> src2, out2;
  for (int i = 0; i < 4; ++i) {
    src2.push_back(para(i));
    out2.push_back(near_copy(src2.back(), subs2[i], i));
  }
  EXPECT_EQ(_fix_verbatim_paragraphs(join(src2, U"\n\n"), join(out2, U"\n\n"), 3),
            J({rewrite_of(src2[0]), rewrite_of(src2[1]), rewrite_of(src2[2]), out2[3]}));

  // Exactly three flagged: all three; max_force 1: only the closest.
  src2.pop_back();
  out2.pop_back();
  EXPECT_EQ(_fix_verbatim_paragraphs(join(src2, U"\n\n"), join(out2, U"\n\n"), 3),
            J({rewrite_of(src2[0]), rewrite_of(src2[1]), rewrite_of(src2[2])}));
  EXPECT_EQ(_fix_verbatim_paragraphs(join(src2, U"\n\n"), join(out2, U"\n\n"), 3, 1),
            J({out2[0], rewrite_of(src2[1]), out2[2]}));
}

// A copy of source block 2 standing at position 1 is rewritten from source block 2, the
// block it was measured against, not from source block 1 at its own position.
TEST(VerbatimRepair, RewritesFromTheSourceBlockItCopies) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  const u32 S0 = para(0), S1 = para(1), S2 = para(2);
  const u32 out = J({para(5), near_copy(S2, 2), para(6)});
  EXPECT_EQ(_fix_verbatim_paragraphs(J({S0, S1, S2}), out, 2), J({para(5), rewrite_of(S2), para(6)}));
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(testing::user_part(model.requests[0].prompt), S2);

  // A flagged block past the last source position is rewritten from its source block too.
  const u32 longer = J({para(5), para(6), near_copy(S0, 4)});
  EXPECT_EQ(_fix_verbatim_paragraphs(J({S0, S1}), longer, 2), J({para(5), para(6), rewrite_of(S0)}));
}

// Headings, summary lines and short single sentences are kept as they are on purpose.
TEST(VerbatimRepair, KeptHeadingsAreNoCopies) {
  StubModel model([](const u32& user) { return rewrite_of(user); });
  const u32 src = J({U"开发者调查报告发布", U"摘要：今年共有3.2万名开发者参与调查。", U"记者来了。", para(0)});
  const u32 out =
      J({U"开发者调查报告发布", U"摘要：今年共有3.2万名开发者参与调查。", U"记者来了。", near_copy(para(0), 16)});
  EXPECT_EQ(_fix_verbatim_paragraphs(src, out, 2), out);
  EXPECT_TRUE(model.requests.empty());
  // The paragraph that still copies its source is rewritten all the same.
  const u32 copied = J({U"开发者调查报告发布", U"摘要：今年共有3.2万名开发者参与调查。", U"记者来了。", para(0)});
  EXPECT_EQ(_fix_verbatim_paragraphs(src, copied, 2),
            J({U"开发者调查报告发布", U"摘要：今年共有3.2万名开发者参与调查。", U"记者来了。", rewrite_of(para(0))}));
  EXPECT_EQ(model.requests.size(), 1u);
}

TEST(VerbatimRepair, FailedRewritesKeepBlocks) {
  StubModel model([](const u32&) { return U""; });
  const u32 A = para(0), B = para(1);
  EXPECT_EQ(_fix_verbatim_paragraphs(J({A, B}), u32(U" ") + A + U"\n\n\n" + B + U" ", 2), J({A, B}));
  EXPECT_EQ(model.requests.size(), 2u);
}

}  // namespace
}  // namespace zerafin::pipeline
