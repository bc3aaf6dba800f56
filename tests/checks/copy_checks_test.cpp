// Copy, verbatim-block, garble and Latin-name checks.
#include <gtest/gtest.h>

#include "checks/checks.h"
#include "support/ideograph_runs.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"

namespace ck = zerafin::checks;
using zerafin::u32;
using zerafin::u32v;

using zerafin::checks::testing::run;

TEST(LongDup, BlocksAndLimits) {
  const u32 s29 = run(0x8000, 29), s60 = run(0x8000, 60);
  EXPECT_FALSE(ck::_has_long_dup(s29, s29, 30));  // source shorter than min_len
  EXPECT_TRUE(ck::_has_long_dup(s29, s29, 25));
  EXPECT_TRUE(ck::_has_long_dup(s60, run(0x9000, 5) + s60.substr(10, 30) + run(0x9100, 5)));
  EXPECT_FALSE(ck::_has_long_dup(s60, run(0x9000, 5) + s60.substr(10, 29) + run(0x9100, 5)));
  // 41 copied characters broken in the middle by one changed character: two blocks of 20.
  u32 broken = s60.substr(0, 41);
  broken[20] = U'\u9200';
  EXPECT_FALSE(ck::_has_long_dup(s60, broken));
  EXPECT_FALSE(ck::_has_long_dup(U"", s60));
  EXPECT_FALSE(ck::_has_long_dup(s60, U""));
}

// A verbatim block counts what a rewrite could have said in other words: URLs, paths, runs
// of figures with their units, names and model names are facts a good rewrite keeps as they
// stand; prose copied whole is a copy, also with a name or a number inside it.
TEST(LongDup, CountsOnlyWhatCouldHaveBeenReworded) {
  struct Case {
    const char32_t *orig, *text;
    long min_len;
    bool dup;
  };
  const Case cases[] = {
      {U"青禾网络科技有限公司近日发布了内容管理系统，完整的更新说明见https://www.example.com/news/a-b.html。",
       U"完整的更新说明已经发在https://www.example.com/news/a-b.html上，系统由青禾网络科技有限公司推出。", 25, false},
      {U"修改配置文件/etc/nginx/conf.d/default.conf之后，需要重新加载服务才能生效。",
       U"服务要重新加载才会生效，配置文件是/etc/nginx/conf.d/default.conf。", 25, false},
      {U"其中，第一产业用电量623亿千瓦时，增长8.8%；第二产业用电量30670亿千瓦时，增长6.9%；第三产业用电量8567亿千瓦时，增长11.7%。",
       U"按产业划分，第三产业用电量增长最快，达到8567亿千瓦时，增长11.7%；第一产业用电量623亿千瓦时，增长8.8%；第二产业用电量30670亿千瓦时，增长6.9%。",
       25, false},
      {U"9月22日，iPhone 15 Pro在国内正式开售，起售价为7999元。在北京三里屯的一家门店，不少消费者一大早就来排队。",
       U"北京三里屯一家门店里，不少消费者一大早就赶来排队。9月22日，iPhone 15 Pro在国内正式开售，起售价7999元。", 25,
       false},
      {U"预计它将以每小时15到20公里的速度向西北方向移动，15日白天在广东湛江到海南文昌一带沿海登陆。",
       U"预计台风将以每小时15到20公里的速度向西北方向移动，15日白天在广东湛江到海南文昌一带沿海登陆。", 25, false},
      // Prose copied whole.
      {U"夏天一到，很多家庭习惯把吃不完的剩菜剩饭统统塞进冰箱里，以为这样就能放心地多放几天。",
       U"专家提醒，夏天一到，很多家庭习惯把吃不完的剩菜剩饭统统塞进冰箱里，以为这样就能放心地多放几天。", 30, true},
      // A name and a number inside copied prose take nothing from the prose around them.
      {U"带队的退休教师吴桂芳说，大家每天傍晚都会沿着河边的步道慢慢走上一大圈，风雨无阻地坚持了五年。",
       U"据介绍，带队的退休教师吴桂芳说，大家每天傍晚都会沿着河边的步道慢慢走上一大圈，风雨无阻地坚持了五年。", 30,
       true},
      // 31 characters copied, 26 of them words: no block of 30.
      {U"带队的退休教师吴桂芳说，大家每天傍晚都沿着河边的步道走一大圈。",
       U"据介绍，带队的退休教师吴桂芳说，大家每天傍晚都沿着河边的步道走一大圈。", 30, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ck::_has_long_dup(c.orig, c.text, c.min_len), c.dup) << zerafin::to_utf8(c.text);
}

TEST(MildEcho, AlignedSentences) {
  const u32 a = run(0x8000, 22) + U"。", b = run(0x8100, 22) + U"。", c = run(0x8200, 22) + U"。";
  const u32 x = run(0x8300, 22) + U"。";
  EXPECT_TRUE(ck::_mild_echo(x + b + x, a + b + c));
  EXPECT_FALSE(ck::_mild_echo(x + b, a + b + c));      // counts differ, even with a copy
  EXPECT_FALSE(ck::_mild_echo(b + x + x, a + b + c));  // not aligned
  // A 7-character sentence is left out before the counts are compared.
  EXPECT_TRUE(ck::_mild_echo(b, b + U"七个字的句子。"));
  EXPECT_FALSE(ck::_mild_echo(U"", b));
  EXPECT_FALSE(ck::_mild_echo(b, U""));
  EXPECT_FALSE(ck::_mild_echo(U"短句。", U"短句。"));  // no long sentence at all
  // Above 0.85 with no upper bound; 0.85 itself is not an echo.
  u32 one = b;  // 22 of 23 kept: 0.957
  one[3] = U'\u9300';
  EXPECT_TRUE(ck::_mild_echo(one, b));
  const u32 s40 = run(0x8400, 39) + U"。";
  u32 six = s40;  // 34 of 40 kept: 0.85
  for (size_t i : {2, 8, 14, 20, 26, 32}) six[i] = static_cast<char32_t>(0x9301 + i);
  EXPECT_FALSE(ck::_mild_echo(six, s40));
  six[32] = s40[32];  // 35 of 40: 0.875
  EXPECT_TRUE(ck::_mild_echo(six, s40));
}

// A sentence copied in place counts when it holds 20 characters a rewrite could have said
// otherwise: a short closing sentence or one made of figures and names is no echo.
TEST(MildEcho, OnlySentencesWithWordsToChange) {
  const u32 x = run(0x8300, 22) + U"。";
  const u32 s20 = run(0x8100, 20) + U"。", s19 = run(0x8100, 19) + U"。";
  EXPECT_TRUE(ck::_mild_echo(x + s20, run(0x8000, 22) + U"。" + s20));
  EXPECT_FALSE(ck::_mild_echo(x + s19, run(0x8000, 22) + U"。" + s19));
  const u32 src = U"在补贴标准上，二孩每年补贴3000元，三孩每年补贴5000元，发放至孩子满三周岁。以上标准和去年相同。";
  EXPECT_FALSE(ck::_mild_echo(
      U"补贴会一直发到孩子满三周岁，金额按孩次区分：三孩每年5000元，二孩每年3000元。以上标准和去年相同。", src));
  // Figures with the words that say what they count, kept in place.
  const u32 figures =
      U"从年龄构成看，0至14岁人口为25338万人，占17.95%；15至59岁人口为89438万人，占63.35%；60岁及以上人口为26402万人，占18.70%。";
  EXPECT_FALSE(ck::_mild_echo(
      U"60岁及以上人口有26402万人，占18.70%。其余年龄段中，15至59岁人口89438万人，占63.35%；0至14岁人口25338万人，占17.95%。",
      figures));
  // A sentence of ordinary prose copied in place is one.
  const u32 prose = U"夏天一到，很多家庭都习惯把吃不完的剩菜剩饭统统塞进冰箱里面保存。专家提醒，冰箱只能减缓细菌繁殖。";
  EXPECT_TRUE(ck::_mild_echo(
      U"夏天一到，很多家庭都习惯把吃不完的剩菜剩饭统统塞进冰箱里面保存。不过冰箱并不能杀灭细菌，专家说。", prose));
}

TEST(Garble, Patterns) {
  struct Case {
    u32v text;
    bool garbled;
  };
  const Case cases[] = {
      {U"两一个人", true},        {U"渐渐", false},      {U"好好学习", false},       {U"早早起床", false},
      {U"高高的", false},         {U"比他高。", false},  {U"比高。", true},          {U"比便宜！", true},
      {U"价格高于。", true},      {U"价格高于，", true}, {U"价格高于去年。", false}, {U"中 a", false},
      {U"中 ，", true},           {U"中  文", false},    {U"中\u3000文", false},     {U"", false},
      {U"正常的一句话。", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::_has_garble(c.text), c.garbled) << zerafin::to_utf8(c.text);
}

// A doubled character is garble only inside a word: reduplicated words and two words that
// meet on the same character are ordinary Chinese.
TEST(Garble, DoubledCharactersInsideAWord) {
  struct Case {
    u32v text;
    bool garbled;
  };
  const Case cases[] = {
      // reduplication
      {U"他慢慢地走过来。", false},
      {U"天天跑步。", false},
      {U"足足有三米高。", false},
      {U"短短三天。", false},
      {U"迟迟不来。", false},
      {U"病情稍稍好转。", false},
      {U"你去问问他。", false},
      {U"一一列举。", false},
      {U"一一对应。", false},
      {U"三三两两地走来。", false},
      {U"看看吧。", false},
      {U"大家高高兴兴地回家。", false},
      {U"家家户户都亮了灯。", false},
      // two words meeting
      {U"中国国际航空公司。", false},
      {U"假期期间景区人多。", false},
      {U"其中中央财政补助。", false},
      {U"还需要财政政策配合。", false},
      {U"全国疫情情况平稳。", false},
      {U"控股股东的责任。", false},
      {U"耕地地力保护补贴。", false},
      {U"个别应用用起来不方便。", false},
      {U"可以以个人名义申请。", false},
      {U"城市发展展现新貌。", false},
      // a character doubled inside a word
      {U"代表团团长。", false},
      {U"学生会会长。", false},
      {U"发行A股股票。", false},
      {U"2025年年底。", false},
      {U"推动经济济增长。", true},
      {U"我们们一起去。", true},
      {U"可可以做到。", true},
      {U"这样，可可以做到。", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::_has_garble(c.text), c.garbled) << zerafin::to_utf8(c.text);
}

// A space between ideographs splits a word (garble) or separates the parts of a headline.
TEST(Garble, SpacesBetweenIdeographs) {
  EXPECT_TRUE(ck::_has_garble(U"我们是中 国人。"));
  EXPECT_TRUE(ck::_has_garble(U"中 文"));
  EXPECT_FALSE(ck::_has_garble(U"寒潮来袭 北方多地气温骤降"));
  EXPECT_FALSE(ck::_has_garble(U"主场3-1逆转 申城队豪取联赛五连胜"));
  EXPECT_FALSE(ck::_has_garble(U"NBA常规赛：凯尔特人主场大胜 锁定东部第一"));
}

// Ordinary Chinese is not garbled: no paragraph of the article corpus, no source and no good
// rewrite of the rewrite corpora, titles included.
TEST(Garble, CorporaOfOrdinaryChinese) {
  const auto paras = zerafin::testing::corpus_paragraphs();
  ASSERT_FALSE(paras.empty());
  for (const auto& p : paras) EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(p))) << p;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(p.source))) << a.name << ": " << p.source;
      EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(p.good))) << a.name << ": " << p.good;
    }
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(c.source))) << c.kind << ": " << c.source;
    EXPECT_FALSE(ck::_has_garble(zerafin::from_utf8(c.good))) << c.kind << ": " << c.good;
  }
}

// Latin tokens are compared whole (a single letter included), each needing one mention, together with
// the numbers and tokens beside them; a point that ends a sentence is no part of a token.
TEST(EnMissing, WholeTokensWithTheirNeighbours) {
  struct Case {
    u32v orig, text;
    bool missing;
  };
  const Case cases[] = {
      {U"开放API接口", U"提供API服务", false},
      {U"开放API接口", U"提供APIs服务", true},
      {U"开放API接口", U"提供api服务", true},
      {U"A股上涨", U"股市上涨", true},
      {U"A股上涨", U"H股上涨", true},
      {U"A股上涨", U"A股涨了", false},
      {U"", U"", false},
      {U"没有拉丁字母", U"", false},
      {U"GPT4和GPT4o", U"GPT4o", true},
      {U"Qwen2.5模型", U"Qwen2模型", true},
      {U"GPT-4o发布", U"GPT-4发布", true},
      {U"USB-C接口", U"USB-A接口", true},
      {U"USB-C接口", U"接口是USB-C", false},
      {U"见example.com.", U"请看example.com。", false},
      {U"苹果Inc.公司", U"苹果Inc公司", false},
      {U"用C++写", U"用C+写", true},
      // a number beside a token belongs to its name; a quantity does not
      {U"iPhone 15 Pro和Mate 60 Pro", U"Mate 60 Pro和iPhone 15 Pro", false},
      {U"iPhone 15 Pro和Mate 60 Pro", U"iPhone15 Pro和Mate60 Pro", false},
      {U"iPhone 15 Pro和Mate 60 Pro", U"iPhone 15和Mate 60 Pro", true},
      {U"iPhone 15和Mate 60 Pro", U"iPhone 15 Pro和Mate 60", true},
      {U"iPhone 15和Mate 60", U"iPhone 60和Mate 15", true},
      {U"GPT-4o 2024年发布", U"2024年发布的GPT-4o", false},
      {U"iPhone 15 Pro售价5999元", U"售价5999元的iPhone 15 Pro", false},
      // a token said twice is kept by one mention; every different one counts
      {U"A股和A股", U"A股", false},
      {U"A股和H股", U"A股", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ck::_en_missing(c.orig, c.text), c.missing)
        << zerafin::to_utf8(c.orig) << " / " << zerafin::to_utf8(c.text);
}

TEST(EnMissing, AddedTokens) {
  EXPECT_TRUE(ck::_en_added(U"USB-C接口", U"USB-A接口"));
  EXPECT_TRUE(ck::_en_added(U"A股上涨", U"A股和H股上涨"));
  EXPECT_FALSE(ck::_en_added(U"A股和H股", U"H股"));
  EXPECT_FALSE(ck::_en_added(U"AI很热", U"AI很火，AI很热"));  // a repeated token adds nothing
  EXPECT_FALSE(ck::_en_added(U"", U"没有"));
}

TEST(LatinCompounds, GroupsTokensAndNumbersApartBySpaces) {
  using V = std::vector<u32>;
  EXPECT_EQ(ck::latin_compounds(U"iPhone 15 Pro和Mate 60 Pro售价5999元"), (V{U"iPhone15Pro", U"Mate60Pro"}));
  EXPECT_EQ(ck::latin_compounds(U"8 GB内存，2024年的GPT-4o"), (V{U"8GB", U"GPT-4o"}));
  EXPECT_EQ(ck::latin_compounds(U"GPT-4o 2024年发布"), (V{U"GPT-4o"}));
  EXPECT_EQ(ck::latin_compounds(U"A股和H股，涨了3 %"), (V{U"A", U"H"}));
  EXPECT_TRUE(ck::latin_compounds(U"3-5元，1.5倍，10:30").empty());
}
