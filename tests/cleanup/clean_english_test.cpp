// The output character cleanup of raw generations, with and without a source paragraph.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleanup/cleanup.h"
#include "common/text.h"
#include "support/rewrite_corpus.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

TEST(CleanEnglish, CharacterStepsWithoutSource) {
  const struct {
    u32 in;
    u32 out;
  } cases[] = {
      {U"", U""},
      {U"第一句。\n第二句。", U"第一句。第二句。"},
      {U"好\uFFFD\x01\x1F坏\t了", U"好坏了"},
      {U"AI和ai，Ai与aI留下，OK和PM不留", U"AI和ai，Ai与aI留下，和不留"},
      {U"ABC好abcd", U"好"},
      {U"5G网络", U"5网络"},
      {U"5Ga", U"5"},  // Ga is a two-letter run
      {U"3.5倍", U"3.5倍"},
      {U"a5b", U"a5"},
      {U"开头 This is an English sentence.", U"开头"},
      {U"好。This is an English sentence.很好", U"好。 很好"},
      {U"short text ok好", U"好"},  // under 17 characters: only the letter steps
      {U"好。。。", U"好。"},
      {U"好。．。", U"好。"},
      {U"好   很  好", U"好 很 好"},
      {U"\u3000 好 \u3000", U"好"},
      {U"軟體這個問題", U"软体这个问题"},
      {U"日本語のテキスト好", U"日本语好"},
      {U"한국어好", U"好"},
      {U"café好😀", U"好"},
      {U"１２３，５０％。", U"123，50%。"},
      {U"“引号”（括号）", U"引号括号"},
      {U"情人，我们走", U"我们走"},
      {U" 情人我们", U"情人我们"},  // trimmed only after the prefix test
      {U"我们情人", U"我们情人"},
      {U"《书》第3章…—·%", U"《书》第3章…—·%"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_english(c.in), c.out) << to_utf8(c.in);
}

TEST(CleanEnglish, RepairsNeedASource) {
  const u32 orig = U"张三丰说，张三丰笑";
  // No source, or an empty one: nothing is restored.
  EXPECT_EQ(clean_english(U"张三风说，张三风笑"), U"张三风说，张三风笑");
  EXPECT_EQ(clean_english(U"张三风说，张三风笑", U""), U"张三风说，张三风笑");
  // With a source the names come back.
  EXPECT_EQ(clean_english(U"张三风说，\n张三风笑", orig), U"张三丰说，张三丰笑");
  // An empty text, or one that cleans to nothing, stays empty: nothing is put into it.
  EXPECT_EQ(clean_english(U"", orig, {U"张三丰"}), U"");
  EXPECT_EQ(clean_english(U"Hello", orig), U"");
  // The number passes follow: a lost number with its unit comes back, and so does the
  // decimal point that the character cleanup dropped.
  EXPECT_EQ(clean_english(U"他今年岁了，很开心", U"他今年30岁了，很开心"), U"他今年30岁了，很开心");
  EXPECT_EQ(clean_english(U"价格是3.5万元", U"价格是3.5万元"), U"价格是3.5万元");
  EXPECT_EQ(clean_english(U"价格是3.5万元"), U"价格是3.5万元");
  // Global terms reach the name restoration.
  EXPECT_EQ(clean_english(U"他是巡府大人", U"他是巡抚大人", {U"巡抚"}), U"他是巡抚大人");
}

// Faults the cleanup must never make: it keeps numbers with their signs, points, colons and
// units, Simplified vocabulary, and whatever the source has (Latin words, opening words).
TEST(CleanEnglish, KeepsNumbersNamesAndSimplifiedWords) {
  const struct {
    u32 in;
    u32 orig;
    u32 out;
  } cases[] = {
      // Simplified text passes the conversion unchanged; traditional characters convert
      {U"什么、怎么；建立核心竞争力、整合资源；文件、程序", U"", U"什么、怎么；建立核心竞争力、整合资源；文件、程序"},
      {U"這說發經過們進長", U"", U"这说发经过们进长"},
      // decimal points, clock colons, thousands commas, fractions
      {U"净赚85.6亿元；增长23.5%；上涨1.2个百分点；10:30开会", U"",
       U"净赚85.6亿元；增长23.5%；上涨1.2个百分点；10:30开会"},
      {U"营收1,234万元，占1/3。", U"", U"营收1,234万元，占1/3。"},
      {U"版本1.2.3，地址10.0.0.1。", U"", U"版本1.2.3，地址10.0.0.1。"},
      // full-width digits are the digits they are
      {U"价格为１２００元。", U"", U"价格为1200元。"},
      {U"价格为１２００元。", U"价格为1200元。", U"价格为1200元。"},
      {U"增长３．５％。", U"", U"增长3.5%。"},
      // unit signs and the minus
      {U"最低气温跌到了-5℃，比往年要低3℃，浓度3‰，面积30㎡。", U"",
       U"最低气温跌到了-5℃，比往年要低3℃，浓度3‰，面积30㎡。"},
      {U"亏损−3.2亿元，同比+15%，温差±2°。", U"", U"亏损−3.2亿元，同比+15%，温差±2°。"},
      {U"售价¥199，约$30。", U"", U"售价¥199，约$30。"},
      // scores, dates, phone numbers keep their hyphens
      {U"中国队3-1战胜日本队，2024-01开赛，电话010-12345678。", U"",
       U"中国队3-1战胜日本队，2024-01开赛，电话010-12345678。"},
      // Latin words of the source stay, with the digits glued to them
      {U"iPhone销量下滑，GDP和CPI同步回升，5G覆盖率提高。", U"iPhone销量下滑，GDP与CPI回升，5G覆盖提高。",
       U"iPhone销量下滑，GDP和CPI同步回升，5G覆盖率提高。"},
      {U"COVID-19疫情期间，A-1级企业减少。", U"COVID-19期间A-1级企业减少。", U"COVID-19疫情期间，A-1级企业减少。"},
      {U"华为Mate60和小米14同时发布。", U"华为Mate60与小米14同日发布。", U"华为Mate60和小米14同时发布。"},
      // without the source they go as before
      {U"iPhone销量下滑，5G覆盖率提高。", U"", U"销量下滑，5覆盖率提高。"},
      // the source's English prose stays, a new one goes
      {U"他说 Apple Intelligence Platform 很好。", U"他提到Apple Intelligence Platform。",
       U"他说 Apple Intelligence Platform 很好。"},
      {U"他说 this is not what we want at all 很好。", U"他说很好。", U"他说 很好。"},
      {U"新款 iPhone 15 Pro is now on sale everywhere 售价5999元。", U"新款iPhone 15 Pro售价5999元。",
       U"新款 iPhone 15 Pro 售价5999元。"},
      // characters the source has stay (quotation marks, brackets)
      {U"他说“好”（真的）。", U"他说“好”（真的）。", U"他说“好”（真的）。"},
      {U"他说“好”（真的）。", U"", U"他说好真的。"},
      // an opening word that the source has is content
      {U"纪晓岚一生著述颇丰。", U"纪晓岚一生著作很多。", U"纪晓岚一生著述颇丰。"},
      {U"使用寿命长达十年。", U"这种电池的使用寿命长达十年。", U"使用寿命长达十年。"},
      {U"情人节那天花价上涨三成。", U"情人节当天花价上涨了三成。", U"情人节那天花价上涨三成。"},
      {U"使用，寿命长达十年。", U"电池寿命长达十年。", U"寿命长达十年。"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_utf8(clean_english(c.in, c.orig)), to_utf8(c.out)) << to_utf8(c.in);
}

TEST(CleanEnglish, WidthNormalisation) {
  EXPECT_EQ(normalize_width(U"１２３ＡＢＣａｂｃ％，。"), U"123ABCabc%，。");
  EXPECT_EQ(normalize_width(U"\u0663\u0664"), U"34");  // Arabic-Indic digits
  EXPECT_EQ(normalize_width(U""), U"");
}

// A rewrite that keeps every fact of its source comes through the cleanup and its repair
// passes as it was written: the good rewrites of both rewrite corpora, each against its
// source and the global terms of its article.
TEST(CleanEnglish, GoodRewritesComeThroughUnchanged) {
  size_t checked = 0;
  auto check = [&](const std::string& where, const u32& source, const u32& good, const std::vector<u32>& terms) {
    if (good.empty() || good == source) return;
    ++checked;
    EXPECT_EQ(to_utf8(clean_english(good, source, terms)), to_utf8(good)) << where << "\n" << to_utf8(source);
  };
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR)) {
    std::vector<u32> sources;
    for (const auto& p : a.paragraphs) sources.push_back(from_utf8(p.source));
    const std::vector<u32> terms = extract_global_terms(sources);
    for (size_t i = 0; i < a.paragraphs.size(); ++i)
      check(a.name + " #" + std::to_string(i), sources[i], from_utf8(a.paragraphs[i].good), terms);
  }
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    const u32 source = from_utf8(c.source);
    check(c.kind + ": " + c.fact, source, from_utf8(c.good), extract_global_terms({source}));
  }
  EXPECT_GE(checked, 250u);
}

}  // namespace
