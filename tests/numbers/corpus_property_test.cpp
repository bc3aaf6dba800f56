// Properties of every number repair over realistic fact-dense paragraphs: a rewrite equal to
// its source comes back unchanged, and a rewrite that only reorders the clauses of its
// source keeps every number with its unit.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "cleanup/cleanup.h"
#include "numbers/numbers.h"
#include "support/corpus.h"
#include "support/number_locks.h"
#include "support/rewrite_corpus.h"
#include "support/support.h"

namespace nb = zerafin::numbers;
using zerafin::from_utf8;
using zerafin::to_utf8;
using zerafin::u32;
using zerafin::u32v;

namespace {

// The shared corpus and the number fixture beside it (one paragraph a line).
const std::vector<u32>& paragraphs() {
  static const std::vector<u32> all = [] {
    std::vector<u32> out;
    for (const auto& p : zerafin::testing::corpus_paragraphs()) out.push_back(from_utf8(p));
    for (const auto& line : zerafin::splitlines(
             from_utf8(zerafin::testing::read_all(zerafin::testing::fixture_path("numbers/paragraphs.txt")))))
      if (!zerafin::strip(line).empty()) out.push_back(zerafin::strip(line));
    return out;
  }();
  return all;
}

// The one normalisation a repair may make on a text equal to its source: a "．" or "·"
// between two digits becomes a decimal point.
u32 points_as_decimals(u32v p) {
  u32 out(p);
  for (size_t i = 1; i + 1 < out.size(); ++i)
    if ((out[i] == U'．' || out[i] == U'·') && zerafin::is_decimal(out[i - 1]) && zerafin::is_decimal(out[i + 1]))
      out[i] = U'.';
  return out;
}

u32 lock_chain(u32v orig, u32v text) { return zerafin::cleanup::clean_english(text, orig); }

// The paragraph as the output cleanup leaves it, when the cleanup leaves that text alone, so
// that clean_english given a source runs its lock chain on exactly the text it was given;
// empty otherwise.
u32 cleanup_fixed_point(u32v p) {
  const u32 c = zerafin::cleanup::clean_english(p);
  return zerafin::cleanup::clean_english(c) == c ? c : u32();
}

// Each clause of each sentence moved one place on: "甲，乙，丙。" becomes "乙，丙，甲。".
u32 rotate_clauses(u32v paragraph) {
  u32 out;
  for (const u32& sentence : nb::_split_sents(paragraph)) {
    u32 body = sentence;
    u32 mark;
    if (!body.empty() && u32v(U"。！？；!?;").find(body.back()) != u32v::npos) {
      mark = body.back();
      body.pop_back();
    }
    std::vector<u32> clauses = zerafin::split(body, U"，");
    if (clauses.size() > 1) std::rotate(clauses.begin(), clauses.begin() + 1, clauses.end());
    out += zerafin::join(clauses, U"，") + mark;
  }
  return out;
}

// Every number of a text with the unit right after it (the character after the number
// when it is no punctuation or space), counted.
std::map<u32, int> numbers_with_units(u32v text) {
  std::map<u32, int> out;
  for (const nb::NumSeg& s : nb::_num_matches(text)) {
    u32 key = zerafin::strip(s.text);
    const size_t end = static_cast<size_t>(s.end);
    if (end < text.size() && (zerafin::is_cjk(text[end]) || text[end] == U'%' || text[end] == U'％')) key += text[end];
    ++out[key];
  }
  return out;
}

// The numbers of `want` that `got` lacks, as one line for a failure message.
std::string lost_numbers(u32v want, u32v got) {
  const auto w = numbers_with_units(want), g = numbers_with_units(got);
  std::string lost;
  for (const auto& [key, n] : w) {
    auto it = g.find(key);
    if (it == g.end() || it->second < n) lost += to_utf8(key) + " ";
  }
  return lost;
}

TEST(NumberProperties, CorpusIsLargeEnough) { EXPECT_GE(paragraphs().size(), 300u); }

TEST(NumberProperties, RewriteEqualToSourceComesBackUnchanged) {
  size_t chained = 0;
  for (const u32& p : paragraphs()) {
    for (const auto& [name, lock] : zerafin::testing::number_locks()) {
      const u32 out = lock(p, p);
      if (out != p) {
        EXPECT_EQ(to_utf8(out), to_utf8(points_as_decimals(p))) << name;
      }
    }
    EXPECT_EQ(to_utf8(nb::_protect_nums(p, p)), to_utf8(p)) << "_protect_nums";
    // The chain on a rewrite that agrees with its source in every number and word and differs
    // only in its last mark, so that the cleanup does not take it for the source itself.
    const u32 c = cleanup_fixed_point(p);
    if (!c.empty()) {
      EXPECT_EQ(to_utf8(lock_chain(c, c)), to_utf8(c)) << "clean_english";
      const u32 r = c.back() == U'。' ? c.substr(0, c.size() - 1) + U"！" : c + U"。";
      if (cleanup_fixed_point(r) == r) {
        ++chained;
        EXPECT_EQ(to_utf8(lock_chain(c, r)), to_utf8(r)) << "clean_english";
      }
    }
  }
  EXPECT_GE(chained, 200u);
  for (const auto& a : zerafin::testing::corpus_articles()) {
    const u32 text = from_utf8(a.text);
    EXPECT_EQ(to_utf8(nb::_protect_nums(text, text)), a.text) << a.name;
  }
}

TEST(NumberProperties, ReorderedClausesKeepEveryNumberWithItsUnit) {
  size_t rotated = 0;
  for (const u32& source : paragraphs()) {
    const u32 p = points_as_decimals(source);
    const u32 r = rotate_clauses(p);
    if (r == p) continue;
    ++rotated;
    for (const auto& [name, lock] : zerafin::testing::number_locks()) {
      const u32 out = lock(p, r);
      EXPECT_EQ(lost_numbers(p, out), "") << name << "\n" << to_utf8(p) << "\n" << to_utf8(out);
    }
    const u32 guarded = nb::_protect_nums(r, p);
    EXPECT_EQ(lost_numbers(p, guarded), "") << "_protect_nums\n" << to_utf8(p) << "\n" << to_utf8(guarded);
    const u32 c = cleanup_fixed_point(p);
    if (c.empty()) continue;
    const u32 chained = lock_chain(c, rotate_clauses(c));
    EXPECT_EQ(lost_numbers(c, chained), "") << "clean_english\n" << to_utf8(c) << "\n" << to_utf8(chained);
  }
  EXPECT_GE(rotated, 200u);
}

}  // namespace

namespace {

// A rewrite that writes the numbers in Chinese, as the output policy does, and reorders the
// clauses: the number lock brings back every number of the source of two or more digits
// with its unit (a single digit becomes a lone 一..九, which is no number segment).
TEST(NumberProperties, ChineseNumeralsInReorderedClausesComeBackAsTheSourceWrites) {
  size_t checked = 0;
  for (const u32& source : paragraphs()) {
    const u32 p = points_as_decimals(source);
    const u32 cn = nb::mix_cn_numbers(p);
    // 4000米 written 四千米 reads as four kilometres as well: no fault of the lock.
    bool ambiguous = false;
    for (u32v w : {u32v(U"千米"), u32v(U"千克"), u32v(U"千瓦")})
      ambiguous = ambiguous || (zerafin::contains(cn, w) && !zerafin::contains(p, w));
    const u32 r = rotate_clauses(cn);
    if (r == p || ambiguous) continue;
    ++checked;
    const u32 out = nb::lock_numbers(p, r);
    std::string lost;
    for (const auto& [key, n] : numbers_with_units(p)) {
      const bool single_digit = key.size() < 2 || !(zerafin::is_decimal(key[1]) || key[1] == U'.' || key[1] == U',');
      if (single_digit) continue;
      const auto got = numbers_with_units(out);
      auto it = got.find(key);
      if (it == got.end() || it->second < n) lost += to_utf8(key) + " ";
    }
    EXPECT_EQ(lost, "") << to_utf8(p) << "\n" << to_utf8(r) << "\n" << to_utf8(out);
  }
  EXPECT_GE(checked, 200u);
}

}  // namespace

namespace {

// Every Arabic number of the corpus has one value whoever reads it: the segment the locks
// pair by, the number checks and the quantity the fact guard reads at the same place, where
// they take the same characters (the segment one magnitude word at most, the checks one
// magnitude character, the reader also an approximation and a second section: 300多万, 1万5千).
TEST(NumberProperties, EveryReaderGivesANumberTheSameValue) {
  size_t compared = 0;
  for (const u32& p : paragraphs()) {
    const std::set<long long> checked = nb::extract_num_vals(p);
    const std::vector<nb::Quantity> quantities = nb::read_quantities(p);
    for (const nb::NumSeg& s : nb::_num_matches(p)) {
      if (!zerafin::is_decimal(s.text[0])) continue;
      const double v = *nb::_seg_value(s.text);
      const u32 seg = zerafin::strip(s.text);
      const bool scale = !zerafin::is_decimal(seg.back());
      const bool one_char_scale = !scale || seg.size() < 2 || zerafin::is_decimal(seg[seg.size() - 2]);
      const size_t after = static_cast<size_t>(s.end);
      const bool scale_char_after = after < p.size() && zerafin::contains(U"万亿千百", p[after]);
      if (one_char_scale && !scale_char_after && v < 9e18) {
        EXPECT_TRUE(checked.count(static_cast<long long>(v))) << to_utf8(s.text) << " in " << to_utf8(p);
      }
      for (const nb::Quantity& q : quantities) {
        if (q.start != static_cast<size_t>(s.start) || q.end != q.start + seg.size() || q.approx) continue;
        EXPECT_EQ(nb::value_key(q.value), nb::value_key(v)) << to_utf8(s.text) << " in " << to_utf8(p);
        ++compared;
      }
    }
  }
  EXPECT_GE(compared, 1000u);
}

// The rewrite corpora's sources and rewrites, each its own rewrite: every lock gives it back.
TEST(NumberProperties, RewriteCorporaComeBackUnchanged) {
  std::vector<u32> texts;
  for (const auto& a : zerafin::testing::good_rewrite_articles(ZERAFIN_SOURCE_DIR))
    for (const auto& p : a.paragraphs) {
      texts.push_back(from_utf8(p.source));
      texts.push_back(from_utf8(p.good));
    }
  for (const auto& c : zerafin::testing::bad_rewrite_cases(ZERAFIN_SOURCE_DIR)) {
    texts.push_back(from_utf8(c.source));
    texts.push_back(from_utf8(c.bad));
  }
  ASSERT_GE(texts.size(), 400u);
  for (const u32& p : texts) {
    for (const auto& [name, lock] : zerafin::testing::number_locks()) {
      const u32 out = lock(p, p);
      if (out != p) {
        EXPECT_EQ(to_utf8(out), to_utf8(points_as_decimals(p))) << name;
      }
    }
    EXPECT_EQ(to_utf8(nb::_protect_nums(p, p)), to_utf8(p)) << "_protect_nums";
  }
}

// A paragraph of 20,000 characters dense with numbers, against itself, its policy form and a
// rewrite with every digit changed: each lock takes a fraction of a second, not seconds.
TEST(NumberProperties, LongParagraphsTakeNoSeconds) {
  u32 p;
  for (int i = 0; p.size() < 20000; ++i) {
    auto n = [](long v) { return from_utf8(std::to_string(v)); };
    for (const u32& piece : {u32(U"第"), n(i), u32(U"组有"), n(1000 + i * 37), u32(U"人，增长"), n(i % 97),
                             u32(U".5%，投资"), n(i * 13 + 7), u32(U"万元，工期"), n(i % 7 + 1), u32(U"至"),
                             n(i % 7 + 3), u32(U"天，三五天，十几人，300多万，5只羊。")})
      p += piece;
  }
  u32 shifted = p;
  for (char32_t& c : shifted)
    if (c >= U'0' && c <= U'9') c = c == U'9' ? U'0' : c + 1;
  for (const u32& r : {p, nb::mix_cn_numbers(p), shifted}) {
    for (const auto& [name, lock] : zerafin::testing::number_locks()) {
      const auto t0 = std::chrono::steady_clock::now();
      lock(p, r);
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      EXPECT_LT(s, 1.5) << name;
    }
    const auto t0 = std::chrono::steady_clock::now();
    lock_chain(p, r);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0) << "clean_english";
  }
}

}  // namespace
