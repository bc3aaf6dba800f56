// The whole-article chain of restoration and repairs (_restore_paragraphs, then
// _fix_paragraph_order, then _repair_missing_paragraphs) over articles of 2, 3, 5 and 8
// paragraphs, pasted with blank lines, CR LF or single line breaks, and replies that keep,
// drop, shuffle or run together their paragraphs: every paragraph the reply has survives,
// the one it lacks is regenerated, and the result has the source's paragraph count with
// blank lines between paragraphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

using testing::StubModel;

// Characters of set k (U+4E00 + 40 k onwards): paragraphs of different sets share none.
u32 chars(int set, int from, int len) {
  u32 s;
  for (int i = 0; i < len; ++i) s.push_back(static_cast<char32_t>(0x4E00 + 40 * set + from + i));
  return s;
}

// Source paragraph i: two sentences of its own characters.
u32 source_para(int i) { return chars(i, 0, 14) + U"，" + chars(i, 14, 6) + U"。" + chars(i, 20, 10) + U"。"; }

// The model's rewrite of paragraph i: a few characters replaced by characters found nowhere
// else, the sentences kept.
u32 reply_para(int i) {
  u32 s = source_para(i);
  for (int k = 0; k < 5; ++k) s[static_cast<size_t>(1 + 6 * k)] = static_cast<char32_t>(0x9000 + 10 * i + k);
  return s;
}

u32 regenerated(const u32& src) { return U"重写：" + src; }

u32 chain(const u32& src, const u32& reply) {
  return _repair_missing_paragraphs(src, _fix_paragraph_order(src, _restore_paragraphs(reply, src)), 2);
}

struct Shape {
  const char* name;
  u32 sep;
};

const Shape kSeparators[] = {
    {"blank line", U"\n\n"},
    {"CR LF blank line", U"\r\n\r\n"},
    {"CR LF", U"\r\n"},
    {"single line break", U"\n"},
    {"line break and indent", U"\n\u3000\u3000"},
};

std::vector<u32> paras(int n, u32 (*make)(int)) {
  std::vector<u32> v;
  for (int i = 0; i < n; ++i) v.push_back(make(i));
  return v;
}

class ParagraphShapes : public ::testing::TestWithParam<int> {};

// A reply that kept every paragraph, in any separator form, comes back with exactly those
// paragraphs, blank-line separated, and no model call.
TEST_P(ParagraphShapes, FullReplyKeptAsItIs) {
  const int n = GetParam();
  StubModel model([](const u32& user) { return regenerated(user); });
  const std::vector<u32> want = paras(n, reply_para);
  for (const Shape& s : kSeparators) {
    SCOPED_TRACE(s.name);
    const u32 src = join(paras(n, source_para), s.sep);
    for (const Shape& r : kSeparators) {
      SCOPED_TRACE(std::string("reply: ") + r.name);
      EXPECT_EQ(to_utf8(chain(src, join(want, r.sep))), to_utf8(join(want, U"\n\n")));
    }
    // One line for the whole article: re-cut into one paragraph per source paragraph.
    EXPECT_EQ(to_utf8(chain(src, join(want, U""))), to_utf8(join(want, U"\n\n")));
  }
  EXPECT_TRUE(model.requests.empty());
}

// A reply without its middle paragraph keeps every sentence it has, in place; only the
// missing paragraph is regenerated, from its source.
TEST_P(ParagraphShapes, DroppedMiddleParagraphIsRegenerated) {
  const int n = GetParam();
  const int mid = n / 2;
  std::vector<u32> reply = paras(n, reply_para);
  std::vector<u32> want = reply;
  want[static_cast<size_t>(mid)] = regenerated(source_para(mid));
  reply.erase(reply.begin() + mid);
  for (const Shape& s : kSeparators) {
    SCOPED_TRACE(s.name);
    const u32 src = join(paras(n, source_para), s.sep);
    for (const Shape& r : kSeparators) {
      SCOPED_TRACE(std::string("reply: ") + r.name);
      StubModel model([](const u32& user) { return regenerated(user); });
      const u32 out = chain(src, join(reply, r.sep));
      EXPECT_EQ(to_utf8(out), to_utf8(join(want, U"\n\n")));
      ASSERT_EQ(model.requests.size(), 1u);
      EXPECT_EQ(testing::user_part(model.requests[0].prompt), source_para(mid));
    }
  }
}

// A reply with its paragraphs in reverse order is put back into source order.
TEST_P(ParagraphShapes, ShuffledReplyBackInOrder) {
  const int n = GetParam();
  StubModel model([](const u32& user) { return regenerated(user); });
  const std::vector<u32> want = paras(n, reply_para);
  std::vector<u32> reversed(want.rbegin(), want.rend());
  for (const Shape& s : kSeparators) {
    SCOPED_TRACE(s.name);
    const u32 src = join(paras(n, source_para), s.sep);
    EXPECT_EQ(to_utf8(chain(src, join(reversed, U"\n\n"))), to_utf8(join(want, U"\n\n")));
    EXPECT_EQ(to_utf8(chain(src, join(reversed, U"\n"))), to_utf8(join(want, U"\n\n")));
  }
  EXPECT_TRUE(model.requests.empty());
}

// The model split the first paragraph in two and dropped the last: the second half stays
// with the first, inside paragraph one; the last paragraph is regenerated.
TEST_P(ParagraphShapes, SplitParagraphKeptTogether) {
  const int n = GetParam();
  std::vector<u32> reply = paras(n, reply_para);
  const u32 first = reply[0];
  const size_t cut = first.find(U'。') + 1;
  reply[0] = first.substr(0, cut);
  reply.insert(reply.begin() + 1, first.substr(cut));
  reply.pop_back();
  std::vector<u32> want = paras(n, reply_para);
  want.back() = regenerated(source_para(n - 1));
  StubModel model([](const u32& user) { return regenerated(user); });
  EXPECT_EQ(to_utf8(chain(join(paras(n, source_para), U"\n"), join(reply, U"\n\n"))), to_utf8(join(want, U"\n\n")));
  EXPECT_EQ(model.requests.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Counts, ParagraphShapes, ::testing::Values(2, 3, 5, 8));

// A long article is compared paragraph by paragraph near each one's place, and a paragraph
// found nowhere near is looked for everywhere: one moved from the start to the end goes
// back, one left out is regenerated, and nothing else changes.
TEST(ParagraphRestoration, LongArticleFarMovesAndDrops) {
  const int n = 40;
  const u32 src = join(paras(n, source_para), U"\n");
  const std::vector<u32> want = paras(n, reply_para);
  StubModel model([](const u32& user) { return regenerated(user); });
  std::vector<u32> moved = want;
  std::rotate(moved.begin() + 3, moved.begin() + 4, moved.end());  // paragraph 3 now last
  EXPECT_EQ(to_utf8(chain(src, join(moved, U"\n\n"))), to_utf8(join(want, U"\n\n")));
  EXPECT_TRUE(model.requests.empty());

  std::vector<u32> dropped = want;
  dropped.erase(dropped.begin() + 30);
  std::vector<u32> regen = want;
  regen[30] = regenerated(source_para(30));
  EXPECT_EQ(to_utf8(chain(src, join(dropped, U"\n\n"))), to_utf8(join(regen, U"\n\n")));
  EXPECT_EQ(model.requests.size(), 1u);
}

// The reported case: three paragraphs, the reply leaves the second out. Not re-cut, every
// sentence and number of the reply stays, the second paragraph is regenerated.
TEST(ParagraphRestoration, DroppedMiddleParagraphKeepsEverySentence) {
  const u32 src =
      U"今年一季度，公司营收同比增长百分之十二，达到三十五亿元。利润也有明显提升。管理层对全年目标表示有信心。\n\n"
      U"记者从市交通局获悉，地铁三号线将于明年年底开通运营。线路全长二十八公里。沿线共设车站二十座。\n\n"
      U"春节假期期间，全市共接待游客三百二十万人次。旅游综合收入达到四十五亿元。同比增长百分之十八。";
  const u32 reply =
      U"一季度公司的收入比去年同期多了百分之十二，做到了三十五亿元。赚的钱也明显变多。公司高层对完成全年任务挺有把握。\n\n"
      U"过年放假这几天，来本市玩的游客一共有三百二十万人次。旅游方面的收入加起来有四十五亿元。比去年多了百分之十八。";
  const u32 second = U"地铁三号线明年年底通车，全长二十八公里，沿线设二十座车站。";
  StubModel model([&](const u32&) { return second; });
  for (const u32 sep : {U"\n\n", U"\r\n", U"\n"}) {
    const u32 source = replace(src, U"\n\n", sep);
    EXPECT_EQ(_restore_paragraphs(reply, source), reply);
    const u32 out = chain(source, reply);
    const std::vector<u32> got = block_list(out);
    ASSERT_EQ(got.size(), 3u) << to_utf8(out);
    EXPECT_EQ(got[1], second);
    for (const u32& sentence : sentence_cut(replace(reply, U"\n\n", U""))) {
      if (!sentence.empty()) {
        EXPECT_TRUE(contains(out, sentence)) << to_utf8(sentence);
      }
    }
  }
  EXPECT_EQ(model.requests.size(), 3u);
}

// A one-line reply re-cut by length has its fragments placed, never dropped: a fragment that
// no source paragraph takes stays inside the paragraph it resembles most.
TEST(ParagraphRestoration, UnplacedFragmentsStayBesideTheirParagraph) {
  const u32 A = source_para(0), B = source_para(1), C = source_para(2);
  const u32 a = reply_para(0), c = reply_para(2);
  const size_t cut = a.find(U'。') + 1;
  // A's rewrite split in two, B missing.
  StubModel model([](const u32& user) { return regenerated(user); });
  const u32 out =
      _repair_missing_paragraphs(join({A, B, C}, U"\n\n"), join({a.substr(0, cut), a.substr(cut), c}, U"\n\n"), 2);
  EXPECT_EQ(to_utf8(out), to_utf8(join({a, regenerated(B), c}, U"\n\n")));

  // A source paragraph whose best block went to an earlier one takes a free block that
  // resembles it instead of being regenerated.
  const u32 B2 = chars(0, 0, 12) + chars(3, 0, 8);
  const u32 n0 = reply_para(0);
  const u32 b2 = chars(3, 0, 8) + chars(9, 0, 12);
  const u32 out2 = _repair_missing_paragraphs(join({A, B2, C}, U"\n\n"), join({n0, b2}, U"\n\n"), 2);
  EXPECT_EQ(to_utf8(out2), to_utf8(join({n0, b2, regenerated(C)}, U"\n\n")));
  EXPECT_EQ(model.requests.size(), 2u);
}

}  // namespace
}  // namespace zerafin::pipeline
