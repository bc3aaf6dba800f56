// Leader-word cleanup and the structure tweak of review output.
#include <gtest/gtest.h>

#include "common/similarity.h"
#include "review/review.h"

namespace zerafin::review {
namespace {

struct Case {
  u32 in, want;
};

TEST(ReviewLeaders, DedupKeepsTheFirstOfEachWordPerBlock) {
  const Case cases[] = {
      {U"说白了，甲很好。说白了，乙也很好。", U"说白了，甲很好。乙也很好。"},
      {U"说白了，甲很好。其实，乙也很好。", U"说白了，甲很好。其实，乙也很好。"},
      // Of a sequence only the first word survives, and only it counts as seen.
      {U"说到底，其实，甲很好。其实乙也很好。", U"说到底，甲很好。其实，乙也很好。"},
      // Every block has its own seen set; blank-line runs collapse to one blank line.
      {U"说白了，甲。\n\n说白了，乙。", U"说白了，甲。\n\n说白了，乙。"},
      {U"甲。\n\n\n\n乙。", U"甲。\n\n乙。"},
      {U"甲。\n\n \n\n乙。", U"甲。\n\n乙。"},
      // The kept separator is always "，"; sentences are trimmed, a line feed after a mark goes.
      {U"说白了、甲很好。 其实 乙也好。\n丙。", U"说白了，甲很好。其实，乙也好。丙。"},
      {U"其实,,、 甲。", U"其实，甲。"},
      // A plain prefix test: 其实力 opens with 其实.
      {U"其实力量很大。", U"其实，力量很大。"},
      {U"", U""},
      {U"没有领头词。", U"没有领头词。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(_dedup_leaders(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(ReviewLeaders, StripExtraRemovesOneLeaderTheSourceLacks) {
  struct Case3 {
    u32 text, orig, want;
  } cases[] = {
      {U"说白了，今天很好。", U"今天很好。", U"今天很好。"},
      {U"说白了，今天很好。", U"说白了，今天不错。", U"说白了，今天很好。"},
      {U"说白了，其实，今天很好。", U"今天很好。", U"其实，今天很好。"},
      // Trimmed when a leader goes, untouched (untrimmed) otherwise.
      {U"  其实， 今天很好。  ", U"今天很好。", U"今天很好。"},
      {U"  今天很好。  ", U"今天很好。", U"  今天很好。  "},
      // 然而 is not in this list.
      {U"然而今天很好。", U"今天很好。", U"然而今天很好。"},
      {U"说白了，今天。", U"", U"说白了，今天。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(to_utf8(_strip_extra_leaders(c.text, c.orig)), to_utf8(c.want)) << to_utf8(c.text);
}

TEST(ReviewLeaders, TweakTableRunsInOrder) {
  EXPECT_EQ(TWEAK_REP.size(), 27u);
  EXPECT_EQ(to_utf8(_tweak_sentence(U"同样是旗舰机型")), to_utf8(U"即便是旗舰机型"));
  EXPECT_EQ(to_utf8(_tweak_sentence(U"但是而且另一方面一方面")), to_utf8(U"不过并且同时一来"));
  EXPECT_EQ(to_utf8(_tweak_sentence(U"你手里的那台用了两三年")), to_utf8(U"你那台使用了两三年"));
}

TEST(ReviewLeaders, StructureTweakOnlyTouchesMirroredAlignedSentences) {
  const u32 orig = U"但是我们今天一起去城东那家新开的饭店里吃了一顿很香的午饭。短句。而且大家都很开心地回了家里。";
  // First long sentence mirrors its source; the second does not; the short one stays.
  const u32 text =
      U" 但是我们今天一起去城东那家新开的饭店里吃了一顿特别香的午饭。 短句。后来各自散了，没人再提这件事情。";
  EXPECT_EQ(
      to_utf8(_post_structure_tweak(text, orig)),
      to_utf8(U"不过我们今天一起去城东那家新开的饭店里吃了一顿特别香的午饭。 短句。后来各自散了，没人再提这件事情。"));
  // A mirrored sentence with fewer than 20 characters to change is kept as it stands.
  EXPECT_EQ(to_utf8(_post_structure_tweak(U"但是我们今天一起去城东吃了午饭。后来各自散了，没人再提。",
                                          U"但是我们今天一起去城东吃午饭。而且大家都很开心地回了家里。")),
            to_utf8(U"但是我们今天一起去城东吃了午饭。后来各自散了，没人再提。"));

  // Different numbers of aligned sentences, or none in the source: unchanged.
  EXPECT_EQ(to_utf8(_post_structure_tweak(U"但是我们今天一起去城东那家新开的饭店里吃了一顿特别香的午饭。", orig)),
            to_utf8(U"但是我们今天一起去城东那家新开的饭店里吃了一顿特别香的午饭。"));
  EXPECT_EQ(to_utf8(_post_structure_tweak(U"但是短。", U"但是短。")), to_utf8(U"但是短。"));
  EXPECT_EQ(to_utf8(_post_structure_tweak(U"", orig)), "");

  // A ratio of exactly 0.88 is not above the threshold.
  const u32 a = U"但是孩童放学以来常到桥头玩耍老人坐在树荫旁闲谈喝茶";
  const u32 b = U"但是孩童放学以来常到桥头玩耍老人坐在树荫旁闲说笑话";
  ASSERT_EQ(similarity_ratio(a, b), 0.88);
  EXPECT_EQ(to_utf8(_post_structure_tweak(b, a)), to_utf8(b));
  const u32 c = U"但是孩童放学以来常到桥头玩耍老人坐在树荫旁闲谈说笑";  // 0.92
  EXPECT_EQ(to_utf8(_post_structure_tweak(c, a)), to_utf8(U"不过孩童放学以来常到桥头玩耍老人坐在树荫旁闲谈说笑"));
}

}  // namespace
}  // namespace zerafin::review
