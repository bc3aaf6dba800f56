// Python re semantics of the regex wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/regex.h"

namespace zerafin {
namespace {

using V = std::vector<u32>;

// Holds the Regex wrapper to the behaviour of Python's re module: character classes, pattern
// syntax, match positions, empty matches, split and substitution. Most patterns are built, applied
// once to a short text and compared with the result Python gives. The last two tests look at the
// wrapper itself instead: a search that has to be abandoned, and one compiled pattern shared by
// several threads. Patterns used more than once in a test are function statics, so they are
// compiled a single time.
TEST(Regex, WhiteSpaceIsPythons) {
  static const Regex space(U"\\s");
  static const Regex nonspace(U"^\\S$");
  static const Regex cls(U"^[\\s,]+$");
  static const Regex negcls(U"^[^\\s]+$");
  static const Regex clsS(U"^[\\Sx]$");
  for (char32_t c : std::initializer_list<char32_t>{0x1C, 0x3000, 0x85, 0xA0, 0x2028, 0x09, 0x0D}) {
    u32 s(1, c);
    EXPECT_TRUE(space.test(s)) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(nonspace.test(s)) << std::hex << static_cast<unsigned>(c);
    u32 with_comma = s;
    with_comma += U',';
    EXPECT_TRUE(cls.test(with_comma)) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(negcls.test(s)) << std::hex << static_cast<unsigned>(c);
    // Inside a set, \S must join the other members as a union: [\Sx] still refuses each white
    // space character, and accepts the others in the loop below.
    EXPECT_FALSE(clsS.test(s)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : std::initializer_list<char32_t>{0x180E, 0x200B, 0xFEFF, 0x08, U'中'}) {
    u32 s(1, c);
    EXPECT_FALSE(space.test(s)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(nonspace.test(s)) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(cls.test(s)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(negcls.test(s)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(clsS.test(s)) << std::hex << static_cast<unsigned>(c);
  }
  // U+3000 and U+001C become underscores while U+200B and U+180E stay. The literal is broken
  // before "e" because a hex escape takes every hex digit that follows it, so "\x1Ce" would be one
  // character.
  EXPECT_EQ(Regex(U"\\s+").sub(U"_",
                               U"a\u3000b\u200Bc\u180Ed\x1C"
                               U"e"),
            U"a_b\u200Bc\u180Ed_e");
}

TEST(Regex, DigitsAndAsciiRanges) {
  static const Regex d(U"^\\d+$");
  // \d takes any Unicode decimal digit, here full-width and Arabic-Indic ones, but not the
  // superscript two. An explicit 0-9 range stays ASCII.
  EXPECT_TRUE(d.test(U"５٣7"));
  EXPECT_FALSE(d.test(U"²"));
  static const Regex ascii(U"^[0-9A-Za-z]+$");
  EXPECT_TRUE(ascii.test(U"a9Z"));
  EXPECT_FALSE(ascii.test(U"５"));
  EXPECT_FALSE(ascii.test(U"Ａ"));
  static const Regex cjk(U"[一-龥]+");
  // The range ends at U+9FA5, so U+9FA6, the very next code point, ends the match.
  EXPECT_EQ(cjk.search(U"ab中文\u9FA6")->group(), U"中文");
}

TEST(Regex, PythonSyntaxTranslated) {
  EXPECT_TRUE(Regex(U"a\\Z").test(U"a"));
  EXPECT_FALSE(Regex(U"a\\Z").test(U"a\n"));
  EXPECT_TRUE(Regex(U"a$").test(U"a\n"));  // $ before one final line feed
  EXPECT_FALSE(Regex(U"^b").test(U"a\nb"));
  EXPECT_TRUE(Regex(U"^b", RE_MULTILINE).test(U"a\nb"));
  EXPECT_FALSE(Regex(U"^b", RE_MULTILINE).test(U"a\rb"));  // newline is LF only
  EXPECT_TRUE(Regex(U"^a{,2}$").test(U"aa"));
  EXPECT_FALSE(Regex(U"^a{,2}$").test(U"aaa"));
  // Python's named group and its back reference must both be translated: the closing quote has to
  // be the same character as the opening one.
  EXPECT_TRUE(Regex(U"(?P<q>['\"]).*(?P=q)").test(U"'x'"));
  EXPECT_FALSE(Regex(U"^(?P<q>['\"])x(?P=q)$").test(U"'x\""));
  EXPECT_TRUE(Regex(U"^\\u4e2d$").test(U"中"));
  EXPECT_TRUE(Regex(U"ABC", RE_IGNORECASE).test(U"xabcx"));
  EXPECT_TRUE(Regex(U"a.b", RE_DOTALL).test(U"a\nb"));
  EXPECT_FALSE(Regex(U"a.b").test(U"a\nb"));
  EXPECT_TRUE(Regex(U"a \\s b  # comment", RE_VERBOSE).test(U"a\u3000b"));
  EXPECT_TRUE(Regex(U"^[\\]]$").test(U"]"));
  // A "[" inside a verbose comment opens no class.
  EXPECT_TRUE(Regex(U"^a  # see [x\n \\s b$", RE_VERBOSE).test(U"a\u3000b"));
  EXPECT_TRUE(Regex(U"(?x) ^a  # [\n \\s b$").test(U"a b"));
  EXPECT_TRUE(Regex(U"^a{,}$").test(U"aaaa"));
  // A hyphen after a class escape inside a set is literal, as in Python.
  EXPECT_TRUE(Regex(U"^[\\s-x]+$").test(U" -x\u3000"));
  EXPECT_FALSE(Regex(U"^[\\s-x]+$").test(U"a"));
  EXPECT_TRUE(Regex(U"^[\\d-x]+$").test(U"5-x"));
  EXPECT_FALSE(Regex(U"^[\\d-x]+$").test(U"a"));
  EXPECT_TRUE(Regex(U"^[a\\s-]+$").test(U"a -"));
  EXPECT_TRUE(Regex(U"(?P<x>#)[#]").test(U"##"));
  // The pattern is an escaped backslash followed by a plain Z. A translator that looked only for
  // the two characters \Z would wrongly turn this into an end anchor.
  EXPECT_TRUE(Regex(U"^\\\\Z$").test(U"\\Z"));
  // Python's \Z means the very end of the text, which is \z in Perl-style syntax, where \Z would
  // also match before a final line feed. An omitted lower bound is written out as 0.
  EXPECT_EQ(translate_python_pattern(U"x{,3}\\Z"), U"x{0,3}\\z");
}

TEST(Regex, SearchMatchFullmatchGroups) {
  static const Regex re(U"(?P<num>\\d+)(元)?");
  auto m = re.search(U"共计12元和3");
  ASSERT_TRUE(m);
  // Offsets count code points from 0: the digits sit at 2 and 3 and the unit at 4, so the
  // exclusive end is 5.
  EXPECT_EQ(m->start(), 2);
  EXPECT_EQ(m->end(), 5);
  EXPECT_EQ(m->group(1), U"12");
  EXPECT_EQ(m->group("num"), U"12");
  EXPECT_EQ(m->group("nope"), U"");
  EXPECT_TRUE(m->matched(2));
  auto m2 = re.search(U"共计12元和3", 5);
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->group(), U"3");
  // An optional group that took no part reads as an empty string, so matched() is what tells it
  // from a group that matched nothing.
  EXPECT_FALSE(m2->matched(2));
  EXPECT_EQ(m2->group(2), U"");
  EXPECT_EQ(re.group_count(), 2);
  EXPECT_EQ(re.group_index("num"), 1);
  // match() is tied to its start position: there is no digit at 0, but there is one at 2.
  EXPECT_FALSE(re.match(U"共计12"));
  EXPECT_TRUE(re.match(U"共计12", 2));
  EXPECT_TRUE(re.fullmatch(U"12元"));
  EXPECT_FALSE(re.fullmatch(U"12元x"));
  EXPECT_FALSE(Regex(U"a|ab").fullmatch(U"abc"));
  // fullmatch must go back to the second alternative when the first leaves text over. Running
  // match() and comparing its end with the length would fail here.
  EXPECT_TRUE(Regex(U"a|ab").fullmatch(U"ab"));
  // Alternation takes the first alternative that matches, not the longest.
  EXPECT_EQ(Regex(U"\\d+(?:千|千克)").search(U"3千克")->group(), U"3千");
  // Look-behind sees text before the start position.
  EXPECT_FALSE(Regex(U"(?<=a)b").search(U"ab", 1) == std::nullopt);
}

TEST(Regex, EmptyMatchesFollowPython37) {
  // The matches are empty at 0, "x" at 1 to 2, then empty at 2 and at 3. Cutting at these four
  // places gives five pieces.
  EXPECT_EQ(Regex(U"x*").split(U"axb"), (V{U"", U"a", U"", U"b", U""}));
  EXPECT_EQ(Regex(U"x*").sub(U"-", U"abxd"), U"-a-b--d-");
  // After an empty match, a non-empty one may start at the same position: empty at 0, then "b" at
  // 0, then empty at 1.
  EXPECT_EQ(Regex(U"|b").findall(U"b"), (V{U"", U"b", U""}));
  EXPECT_EQ(Regex(U"").split(U"ab"), (V{U"", U"a", U"b", U""}));
  auto all = Regex(U"a*").finditer(U"baa");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].start(), 1);
  EXPECT_EQ(all[1].end(), 3);
  EXPECT_EQ(all[2].start(), 3);
}

TEST(Regex, SplitAfterMarks) {
  // The look-behind has no width, so a cut removes nothing and each mark stays with the text
  // before it. A mark at the very end leaves an empty last piece.
  static const Regex cut(U"(?<=[。！？])");
  EXPECT_EQ(cut.split(U"甲。乙！？丙"), (V{U"甲。", U"乙！", U"？", U"丙"}));
  EXPECT_EQ(cut.split(U"甲。"), (V{U"甲。", U""}));
  EXPECT_EQ(cut.split(U""), V{U""});
  EXPECT_EQ(Regex(U"(,)").split(U"a,b,c"), (V{U"a", U",", U"b", U",", U"c"}));
  EXPECT_EQ(Regex(U",").split(U"a,b,c", 1), (V{U"a", U"b,c"}));
  EXPECT_EQ(Regex(U"(,)").split(U"a,b,c", 1), (V{U"a", U",", U"b,c"}));
  // Captured groups are put between the pieces. At "b" the group took no part, and an empty string
  // holds its place.
  EXPECT_EQ(Regex(U"(a)|b").split(U"xbyaz"), (V{U"x", U"", U"y", U"a", U"z"}));
}

TEST(Regex, SubTemplatesAndCallback) {
  static const Regex re(U"(a)(?P<n>b)?");
  // The first match is "ab", so the three references give a, b, b. The second is "a" alone, and
  // its two unset references expand to nothing.
  EXPECT_EQ(re.sub(U"[\\1\\g<2>\\g<n>\\\\\\n]", U"abac"), U"[abb\\\n][a\\\n]c");
  EXPECT_EQ(re.sub(U"<\\g<0>>", U"abac", 1), U"<ab>ac");
  // Known escapes such as \t are converted, while a backslash before punctuation is kept along
  // with the character.
  EXPECT_EQ(re.sub(U"\\t\\&", U"a"), U"\t\\&");
  auto [out, n] = re.subn(U"-", U"abacab");
  EXPECT_EQ(out, U"--c-");
  EXPECT_EQ(n, 3);
  static const Regex num(U"\\d+");
  EXPECT_EQ(num.sub([](const Match& m) { return m.group() + m.group(); }, U"a1b22c"), U"a11b2222c");
  // One pass: inserted text is never rescanned.
  EXPECT_EQ(num.sub(U"1\\g<0>", U"5 6"), U"15 16");
  EXPECT_EQ(Regex(U"a").sub(U"aa", U"aaa"), U"aaaaaa");
  EXPECT_EQ(Regex(U"(\\d)(?=\\d)").sub(U"\\1,", U"1234"), U"1,2,3,4");
  EXPECT_EQ(num.sub([](const Match&) { return u32(U"#"); }, U"1a2b3", 2), U"#a#b3");
  EXPECT_EQ(num.subn(U"", U"1a2b3", 1), (std::pair<u32, long>{U"a2b3", 1}));
  EXPECT_EQ(num.findall(U"1,200 ٣"), (V{U"1", U"200", U"٣"}));
  // With one group in the pattern, findall returns that group's text and not the whole match.
  EXPECT_EQ(Regex(U"(\\d)x").findall(U"1x2x3"), (V{U"1", U"2"}));
}

TEST(Regex, CatastrophicPatternGivesUpQuicklyAndLogsOnce) {
  // Nested repeats can divide a run of "a" in exponentially many ways, and the final "b" makes
  // each of them fail.
  static const Regex bad(U"(a+)+$");
  u32 s(100000, U'a');
  s += U'b';
  // Only the increase is checked, so hits counted by earlier tests do no harm.
  long before = regex_limit_hits();
  log_capture_start();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(bad.search(s));
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::string logged = log_capture_take();
  // The limit was really hit (the search was abandoned, not finished by some shortcut).
  EXPECT_EQ(regex_limit_hits(), before + 1);
  EXPECT_EQ(logged, "[regex] match limit reached, pattern treated as no match\n");
  EXPECT_LT(secs, 1.0);
  // A sound pattern on the same text still works.
  EXPECT_TRUE(Regex(U"a+b$").search(s));
}

TEST(Regex, SharedPatternIsThreadSafe) {
  static const Regex re(U"(\\d+)元");
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        u32 s = U"价";
        // Each thread has its own number range, for example 30000 to 31999 for thread 3, so a
        // result leaking in from another thread would be noticed.
        s += from_utf8(std::to_string(t * 10000 + i));
        s += U"元";
        auto m = re.search(s);
        if (!m || m->group(1) != from_utf8(std::to_string(t * 10000 + i))) ++bad;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace zerafin
