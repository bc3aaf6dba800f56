// Rule-echo sentence tests and the two echo filters.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "checks/checks_tables.h"

namespace ck = zerafin::checks;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

TEST(EchoTables, SizesAndDistinctFeatures) {
  EXPECT_EQ(ck::FORCE_SAFE_RULES_TEXT.size(), 89u);
  EXPECT_EQ(ck::ECHO_KEYWORDS.size(), 55u);
  EXPECT_EQ(ck::ECHO_START.size(), 14u);
  EXPECT_EQ(ck::ECHO_FORBID.size(), 14u);
  EXPECT_EQ(ck::ECHO_ACTION.size(), 15u);
  EXPECT_EQ(ck::ECHO_PUNC.size(), 8u);
  EXPECT_EQ(ck::ECHO_OUTPUT.size(), 9u);
  EXPECT_EQ(ck::RULE_START.size(), 13u);
  EXPECT_EQ(ck::RULE_FEAT.size(), 30u);
  std::vector<zerafin::u32v> all;
  for (const auto* l : {&ck::ECHO_START, &ck::ECHO_FORBID, &ck::ECHO_ACTION, &ck::ECHO_PUNC, &ck::ECHO_OUTPUT})
    all.insert(all.end(), l->begin(), l->end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
  EXPECT_EQ(ck::FORCE_SAFE_RULES_TEXT.substr(0, 40),
            U"保持原文的段落和句子划分，禁止合并或拆分句子，禁止把句子拆成多行、禁止一句一行；");
}

struct EchoCase {
  const char32_t* s;
  bool weak_test;    // _is_echo_sentence
  bool strong_test;  // _is_echo_sentence_strong
};

TEST(EchoSentence, EdgeCases) {
  const EchoCase cases[] = {
      // 9 characters: never; 10: both tests apply
      {U"数字铁律保持原文段", false, false},
      {U"数字铁律保持原文段落", true, true},
      // two hits, ratio about 0.39 against the stored opening
      {U"保持原文的段落和句子，不要变化。", true, false},
      // two hits, ratio about 0.33
      {U"保持原文的段落，写得好一些吧。", false, false},
      // rule words without a word about the text itself: content
      {U"今天我们讨论的是模糊说法的问题。", false, false},
      {U"本段今天讨论的是模糊说法的问题。", true, false},
      {U"每一段都写完整并以句号结尾。", false, true},
      {U"段落也要写完整才行啊朋友们。", false, true},
      {U"我告诉用户，用户却不理解这一点。", false, false},
      {U"改写时告诉用户，用户却不理解这一点。", false, true},
      {U"我告诉用户 用户却不理解这一点。", false, false},
      {U" 数字铁律是什么呢朋友们", false, false},
      {U"数字铁律是什么呢朋友们", false, true},
      {U"保持原文的段落和句子划分，禁止合并或拆分句子，禁止把句子拆成多行、禁止一句一行；", true, true},
      {U"本段包含以下数字，请逐一核对。", false, true},
      {U"所有数字必须保留在文中。", false, true},
      {U"所有数字必须原样保留下来。", true, true},
      {U"今天天气很好，我们去公园散步。", false, false},
      // content about data, structures and parts
      {U"以上数据显示，大部分企业的利润结构出现了变化。", false, false},
      {U"所有企业必须保留完整的财务数据。", false, false},
      {U"整个行业的数据都不能代替实地调查。", false, false},
      {U"这些数字显示，全部门店的营收大约增长了一半。", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ck::_is_echo_sentence(c.s), c.weak_test) << to_utf8(c.s);
    EXPECT_EQ(ck::_is_echo_sentence_strong(c.s), c.strong_test) << to_utf8(c.s);
  }
}

TEST(EchoSentence, LengthLimits) {
  // 模糊说法 scores three keyword hits: an echo from 10 to 120 characters, not beyond.
  const u32 base = U"段落模糊说法";
  EXPECT_TRUE(ck::_is_echo_sentence(base + u32(114, U'好')));
  EXPECT_FALSE(ck::_is_echo_sentence(base + u32(115, U'好')));
  // The strong test still looks at 121 to 160 characters, not beyond.
  const u32 iron = U"数字铁律";
  EXPECT_TRUE(ck::_is_echo_sentence_strong(iron + u32(156, U'好')));
  EXPECT_FALSE(ck::_is_echo_sentence_strong(iron + u32(157, U'好')));
  EXPECT_FALSE(ck::_is_echo_sentence(U""));
  EXPECT_FALSE(ck::_is_echo_sentence_strong(U""));
}

// The number rule of the strong test fires only when the sentence speaks about the rewriting:
// a content sentence about data with 大约 and 一半 is kept.
TEST(EchoSentence, ContentAboutDataIsNoStrongEcho) {
  EXPECT_FALSE(ck::_is_echo_sentence_strong(U"数据显示，营收大约增长了一半左右。"));
  EXPECT_FALSE(ck::_is_echo_sentence_strong(U"数据显示，公司保留了大约一半的利润。"));
  EXPECT_TRUE(ck::_is_echo_sentence_strong(U"本段的数字必须原样保留，不能用模糊说法代替。"));
  EXPECT_TRUE(ck::_is_echo_sentence_strong(U"文中数字要原样写出，不得省略。"));
}

TEST(EchoFilters, EmptyAndWhiteSpace) {
  EXPECT_EQ(ck::strip_echoed_rules(U""), U"");
  EXPECT_EQ(ck::strip_echo_blocks(U""), U"");
  // A blank text loses nothing and comes back as it came.
  EXPECT_EQ(ck::strip_echoed_rules(U"  \n\n \u3000"), U"  \n\n \u3000");
  EXPECT_EQ(ck::strip_echo_blocks(U"  \n\n \u3000"), U"  \n\n \u3000");
}

// A block that loses nothing comes back as it came; one that loses a sentence keeps the
// rest of its text, line breaks included.
TEST(EchoFilters, KeepWhatIsNotDropped) {
  struct C {
    const char32_t* in;
    const char32_t* want;
  };
  const C cases[] = {
      {U"第一段的内容。\n第二段的内容。", U"第一段的内容。\n第二段的内容。"},
      {U"第一段的内容。\r\n\r\n第二段的内容。", U"第一段的内容。\r\n\r\n第二段的内容。"},
      {U"标题\n正文的内容。", U"标题\n正文的内容。"},
      {U"  第一段。\n\n\n\n第二段。\n\n", U"  第一段。\n\n\n\n第二段。\n\n"},
      {U"真的吗！！好的？？", U"真的吗！！好的？？"},
      {U"没有句号的一句话", U"没有句号的一句话"},
      {U"以上数据显示，大部分企业的利润结构出现了变化。", U"以上数据显示，大部分企业的利润结构出现了变化。"},
      {U"保持原文的段落和句子划分，不要合并。今天天气很好。\n\n保持原文的段落和句子划分，不要合并。",
       U"今天天气很好。"},
      {U"保持原文的段落和句子划分，不要合并。\n\n数字铁律：数字不能改。", U""},
      {U"第一句。\n保持原文的段落和句子划分，不要合并。\n第三句。\n\n第二段。", U"第一句。\n第三句。\n\n第二段。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_utf8(ck::strip_echoed_rules(c.in)), to_utf8(c.want)) << to_utf8(c.in);
    EXPECT_EQ(to_utf8(ck::strip_echo_blocks(c.in)), to_utf8(c.want)) << to_utf8(c.in);
  }
}

// A sentence that stands in the source is the source's own and stays.
TEST(EchoFilters, SourceSentencesStay) {
  const u32 rule = U"每个段落都必须完整输出，不得省略。";
  const u32 text = rule + U"今天天气很好。";
  EXPECT_EQ(to_utf8(ck::strip_echo_blocks(text)), "今天天气很好。");
  EXPECT_EQ(to_utf8(ck::strip_echo_blocks(text, U"写作要求：" + rule)), to_utf8(text));
  EXPECT_EQ(to_utf8(ck::strip_echoed_rules(text, rule)), to_utf8(text));
}

TEST(EchoFilters, WeakEchoOnlyInSentenceFilter) {
  // Rule talk with the weak words: dropped by the sentence filter, kept by the block filter.
  const u32 in = U"本段为第二部分。这里讲历史。";
  EXPECT_EQ(to_utf8(ck::strip_echoed_rules(in)), "这里讲历史。");
  EXPECT_EQ(to_utf8(ck::strip_echo_blocks(in)), "本段为第二部分。这里讲历史。");
  EXPECT_EQ(to_utf8(ck::strip_echoed_rules(U"改写时数字必须原样。正文。")), "正文。");
}

// Sentences that state content survive both filters, whatever words of the weak rule they hold.
TEST(EchoFilters, ContentSentencesSurvive) {
  const char32_t* content[] = {
      U"数据显示，该公司营收增长两成，成为行业第一。",
      U"该方案保留了原有设计。",
      U"数据显示，营收大约增长了一半左右。",
      U"修改后的版本包含更多细节。",
  };
  for (const char32_t* s : content) {
    EXPECT_EQ(to_utf8(ck::strip_echoed_rules(s)), to_utf8(s));
    EXPECT_EQ(to_utf8(ck::strip_echo_blocks(s)), to_utf8(s));
  }
  const u32 mixed = U"该方案保留了原有设计。本段的数字必须原样保留，不能用模糊说法代替。";
  EXPECT_EQ(to_utf8(ck::strip_echoed_rules(mixed)), "该方案保留了原有设计。");
  EXPECT_EQ(to_utf8(ck::strip_echo_blocks(mixed)), "该方案保留了原有设计。");
}

}  // namespace
