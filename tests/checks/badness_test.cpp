// Badness test of streamed generations and its detectors.
#include <gtest/gtest.h>

#include <set>

#include "checks/checks.h"
#include "checks/verdict_common.h"
#include "support/corpus.h"
#include "support/rewrite_corpus.h"
#include "support/ideograph_runs.h"
#include "cleanup/cleanup.h"

namespace ck = zerafin::checks;
using zerafin::u32;
using zerafin::u32v;

namespace {

using zerafin::checks::testing::run;

// "\n" + line, `n` times: windows that repeat only across line breaks.
u32 repeat_lines(const u32& line, int n) {
  // The break comes before each copy, so a 9-character line becomes a unit of 10 and `n` copies
  // give 10 * n characters.
  u32 s;
  for (int i = 0; i < n; ++i) s.append(1, U'\n').append(line);
  return s;
}

}  // namespace

TEST(Tables, HallucWordsAndCoreKeywords) {
  ASSERT_EQ(ck::HALLUC_WORDS.size(), 22u);
  for (size_t i = 0; i < zerafin::HALLUC_PREFIXES.size(); ++i)
    EXPECT_EQ(ck::HALLUC_WORDS[i], zerafin::HALLUC_PREFIXES[i]) << i;
  std::set<u32v> distinct(ck::HALLUC_WORDS.begin(), ck::HALLUC_WORDS.end());
  EXPECT_EQ(distinct.size(), 20u);

  ASSERT_EQ(ck::CORE_KEYWORDS.size(), 27u);
  std::map<size_t, int> by_len;
  for (u32v k : ck::CORE_KEYWORDS) ++by_len[k.size()];
  EXPECT_EQ(by_len, (std::map<size_t, int>{{1, 1}, {2, 18}, {3, 6}, {4, 2}}));
  EXPECT_EQ(ck::CORE_KEYWORDS.front(), U"总督");
  EXPECT_EQ(ck::CORE_KEYWORDS[24], U"皇帝");
}

TEST(Badness, EmptyAndExemptSources) {
  const u32 heading = U"清代官员的收入";
  const u32 summary = U"摘要：本文讨论清代官员的收入。";
  EXPECT_TRUE(ck::is_bad(U""));
  EXPECT_TRUE(ck::is_bad(U"", heading));
  // Anything non-empty passes a heading or summary source, broken characters included.
  EXPECT_FALSE(ck::is_bad(U"乱\uFFFD码，", heading));
  EXPECT_FALSE(ck::is_bad(U"abcdefg", summary));
  EXPECT_TRUE(ck::is_bad(U"乱\uFFFD码。"));
}

TEST(Badness, ForeignShareAndInventedWords) {
  EXPECT_FALSE(ck::is_bad(U"abc" + run(0x8000, 6) + U"。"));  // 3 of 10: exactly 0.3
  // 4 of 10 characters, 0.4, is over the limit that 3 of 10 just meets.
  EXPECT_TRUE(ck::is_bad(U"abcd" + run(0x8000, 5) + U"。"));
  // Kana count as foreign like Latin letters: 2 of 6 is about 0.33.
  EXPECT_TRUE(ck::is_bad(U"あい" + run(0x8000, 3) + U"。"));
}

// The invented words are openers: they count at the start of a paragraph only, and never
// when the source has the word itself.
TEST(Badness, InventedWordsOpenAParagraph) {
  const struct {
    const char32_t* text;
    const char32_t* orig;  // nullptr: absent
    bool bad;
  } cases[] = {
      {U"九寨沟的风景很美，我们周末去了。", nullptr, true},
      {U"周末我们一起去九寨沟看看风景。", nullptr, false},
      {U"九寨沟的风景很美，我们周末去了。", U"我们周末去了九寨沟，那里风景很美。", false},
      {U"卑职以为此事可行。", nullptr, true},
      {U"那天他穿得十分邋遢。", nullptr, false},
      {U"这款手机使用了新的芯片。", nullptr, false},
      {U"四川人做菜离不开辣椒。", nullptr, false},
      {U"他买了一双新鞋子。", nullptr, false},
      {U"乾隆年间，纪晓岚主持编修四库全书。", nullptr, false},
      {U"变形金刚系列电影票房很高。", U"这部电影属于变形金刚系列，票房很高。", false},
      {U"使用寿命长达十年。", U"这种电池的使用寿命长达十年。", false},
      {U"使用寿命长达十年。", U"这种电池可以用十年。", true},
      {U"情人节那天花价上涨了三成。", U"情人节当天花价上涨三成。", false},
      {U"第一行很正常。\n鞋子放在门口。", nullptr, true},
  };
  for (const auto& c : cases) {
    // A null pointer must become nullopt, not an empty string, because is_bad treats an absent
    // source and an empty one differently.
    const std::optional<u32v> orig = c.orig ? std::optional<u32v>(c.orig) : std::nullopt;
    EXPECT_EQ(ck::is_bad(c.text, orig), c.bad) << zerafin::to_utf8(c.text);
  }
}

TEST(Badness, AbsentEmptyAndShortSources) {
  const u32 q = run(0x8000, 6) + U"，这意味着什么？";
  // Absent source: the invented-question test does not run; an empty source takes part.
  EXPECT_FALSE(ck::is_bad(q));
  EXPECT_TRUE(ck::is_bad(q, U""));
  // 7 characters: no similarity test; 8: a copy is bad.
  const u32 seven = run(0x8100, 6) + U"。";
  const u32 eight = run(0x8100, 7) + U"。";
  EXPECT_FALSE(ck::is_bad(seven, seven));
  EXPECT_TRUE(ck::is_bad(eight, eight));
  // Ratio exactly 0.9 (9 of 10 characters kept) passes; 0.95 does not.
  const u32 src = run(0x8200, 9) + U"。";
  // U+9000 lies outside the run, so the new character matches nothing in the source and exactly
  // one position is lost.
  u32 one_changed = src;
  one_changed[4] = U'\u9000';
  EXPECT_FALSE(ck::is_bad(one_changed, src));
  const u32 src20 = run(0x8300, 19) + U"。";
  u32 one_of_20 = src20;
  one_of_20[4] = U'\u9000';
  EXPECT_TRUE(ck::is_bad(one_of_20, src20));
}

TEST(Badness, LostTerms) {
  // The source has 王守仁 twice. The first output drops the name; the second has it once, and that is
  // enough.
  const u32 orig = U"王守仁到了贵州龙场，王守仁在那里悟道。";
  EXPECT_TRUE(ck::is_bad(U"这位先生到了西南山区，在那里有所领悟。", orig));
  EXPECT_FALSE(ck::is_bad(U"王守仁被贬到贵州龙场，后来悟道。", orig));
  // A global term counts only when the source holds it.
  const u32 src = U"他一年的养廉银相当可观。";
  const u32 out = U"他每年拿到的补贴相当可观。";
  EXPECT_TRUE(ck::is_bad(out, src, {U"养廉银"}));
  EXPECT_FALSE(ck::is_bad(out, src, {U"巡抚衙门"}));
}

TEST(Badness, StrictAddsMagnitudeAndTopic) {
  const u32 orig = U"他一年的俸银是1000两。";
  // The amount goes from 1000 to 2000. Only the strict flag makes that bad; the empty list stands
  // in for the global terms so that the flag can be passed.
  const u32 doubled = U"他每年能拿到2000两银子。";
  EXPECT_FALSE(ck::is_bad(doubled, orig));
  EXPECT_TRUE(ck::is_bad(doubled, orig, {}, true));
  // Of 总督, 巡抚 and 知府 the output keeps 总督 alone, 1 of 3, which check_topic_drift reports as drift.
  // Without the strict flag the loss passes.
  const u32 topic = U"当时总督与巡抚之下还有知府管理地方。";
  const u32 lost = U"当时总督之下还有许多官员分别管理各个地方。";
  EXPECT_FALSE(ck::is_bad(lost, topic));
  EXPECT_TRUE(ck::is_bad(lost, topic, {}, true));
}

TEST(Badness, LightFaults) {
  EXPECT_TRUE(ck::is_bad(U"他说完这些话就走了，"));
  EXPECT_TRUE(ck::is_bad(U"大家听了哈哈哈地笑起来。"));
  EXPECT_TRUE(ck::is_bad(U"他的年俸 180两。"));
  // Both calls start at the same base, so the same ten characters come twice in a row and form a
  // repeated window.
  EXPECT_TRUE(ck::is_bad(run(0x8000, 10) + run(0x8000, 10) + U"。"));
  // The first sentence again with 。 in place of the comma, which shows that the ending alone made
  // it bad.
  EXPECT_FALSE(ck::is_bad(U"他说完这些话就走了。"));
}

// With the source given, a light fault that the source has itself is no fault of the rewrite.
TEST(Badness, LightFaultsTheSourceHasToo) {
  struct Case {
    u32v text, orig;
    bool bad;
  };
  const Case cases[] = {
      {U"具体措施包括以下三项：", U"主要的措施有下面三项：", false},
      {U"具体措施包括以下三项：", U"主要的措施有下面三项。", true},
      {U"观众们哈哈哈地笑个不停。", U"台下的观众哈哈哈大笑。", false},
      {U"观众们哈哈哈地笑个不停。", U"台下的观众哈哈大笑。", true},
      {U"新款 iPhone在国内开售。", U"新款 iPhone今天在国内开卖。", false},
      {U"新款 手机在国内开售。", U"新款手机今天在国内开卖。", true},
      {U"人们不禁要问，这意味着什么？", U"大家都在问：这意味着什么？", false},
      {U"人们不禁要问，这意味着什么？", U"大家都在问这件事。", true},
      {U"中国疾病预防控制中心称，中国疾病预防控制中心将继续监测。",
       U"据悉，中国疾病预防控制中心表示，下一步中国疾病预防控制中心会继续做好监测工作。", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::is_bad(c.text, c.orig), c.bad) << zerafin::to_utf8(c.text);
  // A source that is mostly Latin letters lets its rewrite be so too.
  EXPECT_FALSE(ck::is_bad(U"运行pip install numpy即可。", U"执行pip install numpy就行了。"));
  EXPECT_TRUE(ck::is_bad(U"运行pip install numpy即可。", U"安装数值计算的软件包就行了。"));
}

TEST(Badness, Truncated) {
  struct Case {
    u32v text;
    bool truncated;
  };
  const Case cases[] = {
      {U"完了。", false}, {U"完了……", false}, {U"他说“好。”", false},  {U"他说\"好\"", false}, {U"真的吗？  ", false},
      {U"好！\n", false}, {U"完了，", true},  {U"完了（见上）", true}, {U"他的", true},        {U"共有3", true},
      {U"end", true},     {U"", true},        {U" \u3000\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::is_truncated(c.text), c.truncated) << zerafin::to_utf8(c.text);
}

TEST(Badness, RepeatedCharsAndFragments) {
  EXPECT_TRUE(ck::has_repeated_chars(U"哈哈哈"));
  EXPECT_TRUE(ck::has_repeated_chars(U"他笑得哈哈哈哈的。"));
  EXPECT_FALSE(ck::has_repeated_chars(U"哈哈"));
  EXPECT_FALSE(ck::has_repeated_chars(U"aaa111"));
  EXPECT_FALSE(ck::has_repeated_chars(U"\u9FA6\u9FA6\u9FA6"));  // outside U+4E00..U+9FA5

  struct Case {
    u32v text;
    bool frag;
  };
  const Case cases[] = {
      {U"年俸 180两", true},     {U"上 司 一", true},       {U"司 一", true},    {U"第一段\n第二段", true},
      {U"第一段\u3000续", true}, {U"第1 2段", false},       {U"价格 180", true}, {U"100 200", false},
      {U"完整的句子。", false},  {U"句子。 下一句", false}, {U"结尾 ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::has_fragments(c.text), c.frag) << zerafin::to_utf8(c.text);
}

TEST(Badness, HallucSentence) {
  struct Case {
    u32v orig, text;
    bool bad;
  };
  const Case cases[] = {
      {U"", U"这意味着什么？", true},
      {U"这意味着什么？", U"这意味着什么？", true},  // the source pattern lacks 意味着
      {U"这源于哪里？", U"这源于哪里?", true},
      {U"是不是太多了？", U"是不是很多？", false},
      {U"这个比例是多少？", U"这代表什么？", false},
      {U"", U"这代表什么。", false},  // no question mark before the sentence end
      {U"", U"这代表了很多。你去吗？", false},
      {U"代表团来了。", U"比例是多少？", true},
      // a question the text answers at once with the source's facts is a way of telling
      {U"空腹血糖在6.1至7.0之间就属于前期。", U"怎么判断是不是前期？空腹血糖在6.1至7.0之间就是。", false},
      {U"空腹血糖在6.1至7.0之间就属于前期。", U"怎么判断是不是前期？空腹血糖在6.1至7.5之间就是。", true},
      {U"空腹血糖在6.1至7.0之间就属于前期。", U"空腹血糖在6.1至7.0之间，这意味着什么？", true},
      {U"空腹血糖在6.1至7.0之间就属于前期。", U"这意味着什么？大家都很关心。", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::has_halluc_sentence(c.orig, c.text), c.bad) << zerafin::to_utf8(c.text);
}

TEST(Badness, InnerRepeat) {
  const u32 ten = run(0x8000, 10);
  EXPECT_TRUE(ck::has_inner_repeat(ten + ten));
  // Windows are 10 characters long: 11 equal characters hold two of them, at 0 and 1, while 10
  // hold just one.
  EXPECT_TRUE(ck::has_inner_repeat(u32(11, U'好')));  // overlapping windows
  EXPECT_FALSE(ck::has_inner_repeat(u32(10, U'好')));
  EXPECT_FALSE(ck::has_inner_repeat(run(0x8000, 40)));
  // Windows may span line breaks; a repeat far apart counts.
  EXPECT_TRUE(ck::has_inner_repeat(ten + U"\n" + run(0x8100, 20) + U"\n" + ten));
  // Nine characters are one short of a window, so the line break has to supply the tenth for a
  // repeat to be found.
  const u32 nine = run(0x8000, 9);
  EXPECT_TRUE(ck::has_inner_repeat(repeat_lines(nine, 3)));
  // The shared stretch is 9 characters; x and y make the tenth differ.
  EXPECT_FALSE(ck::has_inner_repeat(run(0x8000, 9) + U"x" + run(0x8000, 9) + U"y"));
}

TEST(Badness, TopicDrift) {
  struct Case {
    u32v orig, text;
    bool drift;
  };
  const Case cases[] = {
      {U"总督巡抚知府知县", U"总督与知府", false},  // 2 of 4: 0.5
      {U"总督巡抚知府", U"只有总督", true},         // 1 of 3
      {U"总督总督巡抚", U"总督", false},            // counted once: 1 of 2
      {U"没有任何关键词", U"", false},
      {U"", U"总督", false},
      {U"清朝的皇帝", U"明朝的君主", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ck::check_topic_drift(c.orig, c.text), c.drift) << zerafin::to_utf8(c.orig);
  EXPECT_TRUE(ck::check_topic_drift(U"总督巡抚知府知县", U"总督与知府", 0.6));
  EXPECT_FALSE(ck::check_topic_drift(U"总督巡抚知府", U"只有总督", 0.3));
}

// Ordinary Chinese has no style fault: not a source of the corpora against itself, not a good
// rewrite against its source (the faults of the badness test other than copying and lost
// terms, each with the source taking part); and no good rewrite is a bad generation.
TEST(Badness, NoStyleFaultOnTheCorpora) {
  for (const auto& p : zerafin::testing::corpus_paragraphs()) {
    const u32 t = zerafin::from_utf8(p);
    EXPECT_FALSE(ck::detail::style_fault(t, t)) << p;
  }
  size_t n = 0;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      const u32 s = zerafin::from_utf8(p.source), g = zerafin::from_utf8(p.good);
      EXPECT_FALSE(ck::detail::style_fault(s, s)) << a.name << ": " << p.source;
      EXPECT_FALSE(ck::detail::style_fault(s, g)) << a.name << ": " << p.good;
      // A good rewrite is no bad generation either (a copy of its source would be).
      if (s != g) {
        EXPECT_FALSE(ck::is_bad(g, s)) << a.name << ": " << p.good;
      }
      ++n;
    }
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    const u32 s = zerafin::from_utf8(c.source), g = zerafin::from_utf8(c.good);
    EXPECT_FALSE(ck::detail::style_fault(s, g)) << c.good;
    EXPECT_FALSE(ck::is_bad(g, s)) << c.good;
  }
  EXPECT_GT(n, 0u);
}
