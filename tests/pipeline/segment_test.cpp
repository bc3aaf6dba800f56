#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {
namespace {

std::vector<std::string> u8(const std::vector<u32>& v) {
  std::vector<std::string> out;
  for (const u32& s : v) out.push_back(to_utf8(s));
  return out;
}

TEST(Segment, SplitParagraphs) {
  using V = std::vector<std::string>;
  EXPECT_EQ(u8(split_paragraphs(U"甲\r\n\r\n  乙 \r丙\n")), (V{"甲", "乙", "丙"}));
  EXPECT_EQ(u8(split_paragraphs(U" \n\r\n\t \r ")), V{});
  EXPECT_EQ(u8(split_paragraphs(U"甲\n\u3000\n乙")), (V{"甲", "乙"}));
  // Only CR and LF cut; the line separator stays inside its paragraph.
  EXPECT_EQ(u8(split_paragraphs(U"甲\u2028乙\n丙")), (V{"甲\u2028乙", "丙"}));
}

TEST(Segment, Classifiers) {
  struct Case {
    u32 text;
    int heading, summary, single;  // 1 true, 0 false, -1 not checked
  };
  const u32 hash41 = u32(U"#") + repeat(U"标", 40);
  const Case cases[] = {
      {U"第一章 总则", 1, 0, 0},
      {U"一、背景", 1, 0, 0},
      {U"标题：春天来了。", 0, 0, -1},  // the final "。" decides before the patterns
      {hash41, 0, 0, 0},
      {U"# 目录", 1, 0, 0},
      {U"1. 引言", 1, 0, 0},  // not a numbered item (space), still short and bare
      {U"（3）结果", 1, 0, 0},
      {U"我们今天终于把事情办完了", 0, 0, 0},  // ends with a particle
      {U"我们今天参观了新的博物馆", 1, 0, 0},
      {repeat(U"馆", 20), 1, 0, 0},
      {repeat(U"馆", 21), 0, 0, 0},
      {U"春天，来了", 0, 0, 0},
      {U"摘要：本文讨论三个问题", -1, 1, 0},
      {U"  导语:今天", -1, 1, 0},
      {U"摘要 本文", -1, 0, 0},
      {U"简介今天", -1, 0, 0},
      {U"", 0, 0, 0},
      {U"  \u3000 ", 0, 0, 0},
      {U"今天天气很好。", 0, 0, 1},
      {U"等一下……", 0, 0, 1},
      {U"你好。再见。", 0, 0, 0},
      {U"好的，明白。", 0, 0, 0},
      {U"今天天气很好", -1, 0, 0},
      {repeat(U"好", 24) + U"。", 0, 0, 1},
      {repeat(U"好", 25) + U"。", 0, 0, 0},
      {U"真的吗？！", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    if (c.heading >= 0) {
      EXPECT_EQ(_is_heading(c.text), c.heading == 1);
    }
    if (c.summary >= 0) {
      EXPECT_EQ(_is_summary(c.text), c.summary == 1);
    }
    if (c.single >= 0) {
      EXPECT_EQ(_is_single_short_sentence(c.text), c.single == 1);
    }
  }
}

TEST(Segment, FinalizeSegment) {
  struct Case {
    u32 text, orig, want;
  };
  const Case cases[] = {
      {U"今天天气很好", U"今天天气很好。", U"今天天气很好。"},
      {U"他说“好”", U"他说好。", U"他说“好”"},
      {U"他说\"好\"", U"他说好。", U"他说\"好\""},
      {U"等等…", U"等等。", U"等等…"},
      {U"结果如下  ", U"结果如下。", U"结果如下。"},
      {U"结果如下。  ", U"结果如下。", U"结果如下。  "},
      {U"   ", U"结果如下。", U"   "},
      {U"", U"结果如下。", U""},
      {U"总则部分", U"第一章 总则", U"总则部分"},               // source is a heading
      {U"本文讨论", U"摘要：本文讨论三个问题，", U"本文讨论"},  // source is a summary
      {U"今天很好", U"今天很好", U"今天很好"},                  // short bare source counts as heading
      {U"今天很好", U"", U"今天很好。"},                        // no source
      // A trailing clause mark gives way to the full stop.
      {U"用上了这些新技术，", U"工厂用上了新技术，", U"用上了这些新技术。"},
      {U"甲、乙；  ", U"工厂用上了新技术，", U"甲、乙。"},
      {U"，", U"工厂用上了新技术，", U"，。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.text) + " | " + to_utf8(c.orig));
    EXPECT_EQ(to_utf8(finalize_segment(c.text, c.orig)), to_utf8(c.want));
  }
}

// A chunk cut at a comma keeps the source's mark at its end and gets no full stop; other
// chunks are finished like paragraphs.
TEST(Segment, FinishChunk) {
  const struct {
    u32 text, chunk, want;
  } cases[] = {
      {U"厂里用上了这些新技术", U"工厂引进了一批新的技术，", U"厂里用上了这些新技术，"},
      {U"厂里用上了这些新技术。", U"工厂引进了一批新的技术，", U"厂里用上了这些新技术，"},
      {U"厂里用上了这些新技术，", U"工厂引进了一批新的技术，", U"厂里用上了这些新技术，"},
      {U"厂里用上了这些新技术；", U"工厂引进了一批新的技术，", U"厂里用上了这些新技术；"},
      {U"厂里用上了这些新技术", U"工厂引进了一批新的技术；", U"厂里用上了这些新技术；"},
      {U"厂里用上了这些新技术", U"工厂引进了一批新的技术。", U"厂里用上了这些新技术。"},
      {U"厂里用上了这些新技术", U"工厂去年从外地引进了一批新的生产技术和设备", U"厂里用上了这些新技术。"},
      {U"", U"工厂引进了一批新的技术，", U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.text) + " | " + to_utf8(c.chunk));
    EXPECT_EQ(to_utf8(finish_chunk(c.text, c.chunk)), to_utf8(c.want));
  }
}

// Paragraph breaks in one form: CR LF and CR are line feeds, a line of spaces is a blank
// line, and a text without a blank line has one paragraph per line.
TEST(Segment, NormalizeBreaksAndArticleBlocks) {
  using V = std::vector<std::string>;
  const struct {
    u32 text;
    std::string normal;
    V blocks;
  } cases[] = {
      {U"甲。\n\n乙。", "甲。\n\n乙。", {"甲。", "乙。"}},
      {U" 甲。\n\n\n乙。 ", " 甲。\n\n\n乙。 ", {"甲。", "乙。"}},  // already in form: as it is
      {U"甲。\r\n\r\n乙。", "甲。\n\n乙。", {"甲。", "乙。"}},
      {U"甲。\r\r乙。", "甲。\n\n乙。", {"甲。", "乙。"}},
      {U"甲。\n \u3000\n乙。", "甲。\n\n乙。", {"甲。", "乙。"}},
      {U"甲。\n乙。\n丙。", "甲。\n\n乙。\n\n丙。", {"甲。", "乙。", "丙。"}},
      {U"甲。\r\n  乙。\r\n丙。\r\n", "甲。\n\n乙。\n\n丙。", {"甲。", "乙。", "丙。"}},
      {U"\n甲。\n\u3000\u3000乙。\n\n", "甲。\n\n乙。", {"甲。", "乙。"}},
      // With a blank line somewhere, single line breaks stay inside their block.
      {U"甲。\n乙。\n\n丙。", "甲。\n乙。\n\n丙。", {"甲。\n乙。", "丙。"}},
      {U"甲。", "甲。", {"甲。"}},
      {U"  ", "  ", {}},
      {U"", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.text));
    EXPECT_EQ(to_utf8(normalize_breaks(c.text)), c.normal);
    EXPECT_EQ(u8(article_blocks(c.text)), c.blocks);
  }
}

u32 sentence(long len, char32_t ch, char32_t mark = U'。') { return u32(static_cast<size_t>(len - 1), ch) + mark; }

u32 concat(const std::vector<u32>& v) {
  u32 out;
  for (const u32& s : v) out += s;
  return out;
}

TEST(Segment, SplitChunk) {
  // At most 260 characters: whole.
  const u32 p260 = repeat(U"字", 259) + U"。";
  EXPECT_EQ(split_chunk(p260), std::vector<u32>{p260});

  // 600 characters in 7 sentences: 3 chunks of 3, 3 and 1 sentences.
  std::vector<u32> seven;
  for (int i = 0; i < 6; ++i) seven.push_back(sentence(86, U'甲' + i));
  seven.push_back(sentence(84, U'乙'));
  const u32 p600 = concat(seven);
  ASSERT_EQ(p600.size(), 600u);
  const auto c600 = split_chunk(p600);
  ASSERT_EQ(c600.size(), 3u);
  EXPECT_EQ(c600[0], seven[0] + seven[1] + seven[2]);
  EXPECT_EQ(c600[1], seven[3] + seven[4] + seven[5]);
  EXPECT_EQ(c600[2], seven[6]);

  // Sentences of 10, 10 and 280 characters: 2 chunks, the second 280 long.
  const u32 a = sentence(10, U'甲', U'！'), b = sentence(10, U'乙', U'；'), c = sentence(280, U'丙');
  const auto c300 = split_chunk(a + b + c);
  ASSERT_EQ(c300.size(), 2u);
  EXPECT_EQ(c300[0], a + b);
  EXPECT_EQ(c300[1].size(), 280u);

  // One 300-character sentence without commas: whole, however long.
  const u32 single = sentence(300, U'丁');
  EXPECT_EQ(split_chunk(single), std::vector<u32>{single});

  // One sentence with three "，": 2 chunks of two comma pieces each.
  const u32 q1 = u32(74, U'戊') + U"，", q2 = u32(74, U'己') + U"，", q3 = u32(74, U'庚') + U",",
            q4 = sentence(75, U'辛');
  const auto commas = split_chunk(q1 + q2 + q3 + q4);
  ASSERT_EQ(commas.size(), 2u);
  EXPECT_EQ(commas[0], q1 + q2);
  EXPECT_EQ(commas[1], q3 + q4);

  // Blank pieces are dropped; the rest concatenate back.
  const u32 spaced = a + c + U"   ";
  EXPECT_EQ(concat(split_chunk(spaced)), a + c);

  // A smaller limit is honoured.
  EXPECT_EQ(split_chunk(U"甲。乙。丙。", 2).size(), 3u);
}

TEST(Segment, SplitDenseAndJoinSubs) {
  const auto dense = split_dense(U"  整段。 ");
  ASSERT_EQ(dense.size(), 1u);
  EXPECT_EQ(dense[0].text, U"  整段。 ");
  EXPECT_EQ(dense[0].sep, U"");

  EXPECT_EQ(to_utf8(join_subs({{U"甲。", U"，"}, {U"乙！", U"。"}})), "甲，乙。");
  EXPECT_EQ(to_utf8(join_subs({{U"  改写后。 ", U""}})), "改写后。");
  EXPECT_EQ(to_utf8(join_subs({})), "");
  // A line feed after the end punctuation does not protect it.
  EXPECT_EQ(to_utf8(join_subs({{U"甲；，\n", U"！"}, {U" 乙。 ", U""}})), "甲！乙。");
}

}  // namespace
}  // namespace zerafin::pipeline
