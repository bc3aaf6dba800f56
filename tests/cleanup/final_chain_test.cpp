// The final post-processing chain: stock phrases, full-stop thinning and the whole chain.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

struct Case {
  u32 in;
  u32 want;
};

TEST(CleanupTables, SizesAndOrderSensitiveEntries) {
  EXPECT_EQ(hard_replacements.front().first, U"你是否遇到过这样的情况：");
  EXPECT_EQ(hard_replacements.back().second, U"来表达她的关心和期待");
  EXPECT_EQ(QUOTE_CHARS.size(), 33u);
  EXPECT_EQ(punctuation_map[10].first, U"{");
  EXPECT_EQ(CORRECT_MAP[7].first, U"两七八个大厂");
  EXPECT_EQ(CORRECT_MAP[15].first, U"两七八个");
  EXPECT_EQ(LIGHT_SYN_REP[37].first, U"说白了");
  EXPECT_EQ(LIGHT_SYN_REP[38].second, U"归根结底");
  EXPECT_EQ(LIGHT_LEADER_WORDS.back(), U"由此");
}

TEST(ReduceAiHardReplace, PairsThenPatterns) {
  const Case cases[] = {
      {U"", U""},
      {U"众所周知，在当今社会进行沟通很重要。", U"大家都知道，现在聊聊很重要。"},
      // pair 10, then pattern 4 folds the doubled 说白了
      {U"也就是说，说白了，这很简单。", U"说白了，这很简单。"},
      // pair 26 adds 很 once per occurrence
      {U"重要的意义", U"很重要的意义"},
      // the pairs written with …… need the ellipses themselves
      {U"并不是他的错，而是我的错。", U"并不是他的错，而是我的错。"},
      {U"如果下雨，那么就不去。", U"如果下雨，那么就不去。"},
      {U"并不是……而是……", U"不是……其实是……"},
      {U"并不是真的累，而是心烦。", U"不是真的累，其实是心烦。"},
      {U"通过读书的方式来学习", U"用读书来学习"},
      {U"在学习的过程中进步", U"在学习的时候进步"},
      {U"当他回到家时，灯亮了。", U"他回到家的时候，灯亮了。"},
      {U"首先，我们看。其次，再看。再次。", U"我们看。再看。"},
      // an ordinal inside a clause is a word of the sentence
      {U"价格倒在其次，所以少进一些。", U"价格倒在其次，所以少进一些。"},
      {U"他再次。", U"他再次。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_hard_replace(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// The 当…时 pattern must not cut the 当 off words built on it.
TEST(ReduceAiHardReplace, WhenPatternLeavesWordsWithDang) {
  for (u32v word : {U"当年", U"当然", U"当地", U"当天", U"当初", U"当时", U"当前", U"每当", U"相当", U"应当"}) {
    const u32 in = u32(word) + U"的人们回到这里时，";
    EXPECT_EQ(to_utf8(reduce_ai_hard_replace(in)), to_utf8(in));
  }
}

TEST(ReduceAiStage4Visual, ThinsFullStopsPerLine) {
  const u32 a = repeat(U"甲", 19), b = repeat(U"乙", 14);
  const Case cases[] = {
      {U"", U""},
      // 60 characters, three stops: the first and the last stay
      {a + U"。" + a + U"。" + a + U"。", a + U"。" + a + U"，" + a + U"。"},
      // 61 characters, four stops: the first two and the last stay
      {U"丙" + b + U"。" + b + U"。" + b + U"。" + b + U"。", U"丙" + b + U"。" + b + U"。" + b + U"，" + b + U"。"},
      // two stops, titles and numbered items: unchanged, white space included
      {U"  甲。乙。  ", U"  甲。乙。  "},
      {U"  【提要】甲。乙。丙。 ", U"  【提要】甲。乙。丙。 "},
      {U"标题：甲。乙。丙。", U"标题：甲。乙。丙。"},
      {U"一、甲。乙。丙。", U"一、甲。乙。丙。"},
      {U"A、甲。乙。丙。", U"A、甲。乙。丙。"},
      // a thinned line loses its surrounding white space; blank lines stay
      {U"  甲。乙。丙。  ", U"甲。乙，丙。"},
      {U"甲。乙。丙。\n\n丁。戊。己。\n", U"甲。乙，丙。\n\n丁。戊，己。\n"},
      // ASCII stops are converted before they are counted; those of a Latin token are not stops
      {U"甲.乙.丙.丁", U"甲。乙，丙。丁"},
      {U"见a.b.c.d。甲。乙。", U"见a.b.c.d。甲，乙。"},
      // a point inside a token does not number an item: the line is thinned
      {U"Node.js很快。它很稳。它很流行。", U"Node.js很快。它很稳，它很流行。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_stage4_visual(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(ReduceAiPostProcess, PartExamples) {
  const Case cases[] = {
      {U"", U""},
      {U"第一段以汉字结尾\n\n第二段以汉字开头", U"第一段以汉字结尾\n\n第二段以汉字开头"},
      {U"今天 天气", U"今天天气"},
      {U"甲 乙 丙 丁", U"甲乙 丙丁"},
      {U"花了5元元。", U"花了5元。"},
      {U"修改说明：改了几处\n第二行内容。", U"\n\n第二行内容。"},
      {U"也就是说，说白了", U"说白了"},
      {U"并不是他的错，而是我的错。", U"并不是他的错，而是我的错。"},
      {U"## 小标题\n正文。", U"小标题\n正文。"},
      {U"关于__下划线__和~~删除线~~", U"关于下划线和删除线"},
      {U"大家好，我是小王。今天聊聊理财。", U"今天聊聊理财。"},
      {U"今天很好。用户我觉得不错。", U"今天很好。我觉得不错。"},
      {U"已精简至300字\n正文。", U"\n\n正文。"},
      {U"占比百分之六十左右。", U"占比60%左右。"},
      {U"增长了NUM_3个点。", U"增长了个点。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_post_process(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// Number forms survive the whole chain.
TEST(ReduceAiPostProcess, NumberFormsSurvive) {
  const Case cases[] = {
      {U"利润增长三十%。", U"利润增长30%。"},
      {U"营收1,000万元。", U"营收1,000万元。"},
      {U"会议定于2024-01-15召开。", U"会议定于2024-01-15召开。"},
      {U"价格上涨3-5元。", U"价格上涨3到5元。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_post_process(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// A template token on a line of its own goes without joining its neighbours.
TEST(ReduceAiPostProcess, TemplateTokenNeverJoinsParagraphs) {
  const Case cases[] = {
      {U"第一段。\n\n{NUM_1}\n\n第二段。", U"第一段。\n\n第二段。"},
      {U"第一段。【NUM_2】\n\n第二段。", U"第一段。\n\n第二段。"},
      {U"第一段。\n\nNUM3第二段。", U"第一段。\n\n第二段。"},
      {U"NUM_1\n\n正文。\n\n【NUM_2】", U"正文。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_post_process(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

TEST(ReduceAiPostProcess, KeepsParagraphCountOfArticle) {
  u32 in;
  for (int i = 0; i < 5; ++i) {
    if (i) in += U"\n\n";
    in += U"众所周知，第" + repeat(U"段", i + 1) + U"的内容很长。它有好几句话。还有第三句。最后一句。";
  }
  const u32 out = reduce_ai_post_process(in);
  EXPECT_EQ(block_list(out).size(), 5u) << to_utf8(out);
  EXPECT_EQ(count(out, U"\n\n"), 4);
  EXPECT_FALSE(contains(out, U"众所周知"));
}

// 当…时 is rewritten only where 当 opens a clause; the words built on 当 stay.
TEST(ReduceAiHardReplace, WhenPatternOnlyAtClauseStart) {
  const Case cases[] = {
      {U"操作不当导致事故时，责任由企业承担。", U"操作不当导致事故时，责任由企业承担。"},
      {U"处置失当造成损失时，应当赔偿。", U"处置失当造成损失时，应当赔偿。"},
      {U"两家门当户对的人家结亲时，很热闹。", U"两家门当户对的人家结亲时，很热闹。"},
      {U"中小企业首当其冲受到冲击时，", U"中小企业首当其冲受到冲击时，"},
      {U"员工不得在上班时间离开岗位时，", U"员工不得在上班时间离开岗位时，"},
      {U"他说，当价格上涨时，销量下降。", U"他说，价格上涨的时候，销量下降。"},
      {U"当他回到家时。", U"他回到家的时候。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_hard_replace(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// The greeting, note and 用户 patterns take their real shapes only; content stays.
TEST(ReduceAiPostProcess, ContentThatLooksLikeResidueStays) {
  const Case cases[] = {
      {U"我是谁？这是一个古老的问题。", U"我是谁？这是一个古老的问题。"},
      {U"我是一名医生，每天工作十小时。", U"我是一名医生，每天工作十小时。"},
      {U"我是小王。\n正文。", U"正文。"},
      {U"有时候还会出现这种情况，系统自动重启。", U"有时候还会出现这种情况，系统自动重启。"},
      {U"正文。\n（有时候还会出现这种问题）\n下一段。", U"正文。\n\n下一段。"},
      {U"用户这边的需求变化很快。", U"用户这边的需求变化很快。"},
      {U"用户，是企业最重要的资产。", U"用户，是企业最重要的资产。"},
      {U"用户他们并不在乎。", U"用户他们并不在乎。"},
      {U"用户，我觉得这样不错。", U"，我觉得这样不错。"},
      {U"朋友们，我是说真的，这件事很重要。", U"我是说真的，这件事很重要。"},
      {U"大家好，今天聊聊理财。", U"今天聊聊理财。"},
      {U"他有5个个体户朋友。", U"他有5个个体户朋友。"},
      {U"花了5元元。", U"花了5元。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_post_process(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

// Numbers, signs, points, Latin words and sentences come through the whole chain.
TEST(ReduceAiPostProcess, KeepsFactsOfTheText) {
  const Case cases[] = {
      {U"气温降到-15℃，湿度30 %。", U"气温降到-15℃，湿度30 %。"},
      {U"中国队3-1战胜日本队。", U"中国队3-1战胜日本队。"},
      {U"版本1.2.3发布，服务器地址10.0.0.1。", U"版本1.2.3发布，服务器地址10.0.0.1。"},
      {U"COVID-19疫情后，A-1级企业增至12家。", U"COVID-19疫情后，A-1级企业增至12家。"},
      {U"客服电话400-820-8820，10:30开门。", U"客服电话400-820-8820，10:30开门。"},
      {U"iPhone 15和Mate60的售价都超过5000元。", U"iPhone 15和Mate60的售价都超过5000元。"},
      {U"国家外汇管理局表示，上千亿美元流入。", U"国家外汇管理局表示，上千亿美元流入。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_post_process(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

}  // namespace

namespace {

// Technical tokens come through the whole chain exactly; only the Chinese text around them is
// normalised (a sentence-final point, brackets).
TEST(ReduceAiPostProcess, LatinTokensStayWhole) {
  const Case cases[] = {
      {U"详见https://www.example.com/news/a-b.html。", U"详见https://www.example.com/news/a-b.html。"},
      {U"请发邮件到zhang.san@example.com联系。", U"请发邮件到zhang.san@example.com联系。"},
      {U"改/etc/nginx/conf.d/default.conf和/etc/pam.d/common-session。",
       U"改/etc/nginx/conf.d/default.conf和/etc/pam.d/common-session。"},
      {U"他会C++、Node.js和.NET，也会C#。", U"他会C++、Node.js和.NET，也会C#。"},
      {U"支持Wi-Fi和USB-C，做过X-ray检查。", U"支持Wi-Fi和USB-C，做过X-ray检查。"},
      {U"贵州茅台600519.SH收涨。", U"贵州茅台600519.SH收涨。"},
      {U"血型为(X-)的人。", U"血型为（X-）的人。"},
      {U"先运行nginx -t检查，文件叫my_file.txt，放在~/.ssh/config旁。",
       U"先运行nginx -t检查，文件叫my_file.txt，放在~/.ssh/config旁。"},
      {U"网址是example.com.", U"网址是example.com。"},
      // markdown marks around a token still go
      {U"用__bold__和~~C++~~", U"用bold和C++"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(reduce_ai_post_process(c.in)), to_utf8(c.want)) << to_utf8(c.in);
}

}  // namespace
