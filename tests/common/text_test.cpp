// Python string semantics of the text layer.
#include <gtest/gtest.h>

#include "common/text.h"

namespace zerafin {
namespace {

using V = std::vector<u32>;

// Pins the text layer to Python's string behaviour, working on code points throughout. It goes
// from UTF-8 conversion and character classes to the string functions, and then to the paragraph,
// block, sentence and number splitters built on the same notions. Many cases sit on a boundary,
// such as the neighbours of a range, empty input or an index past the end, because that is where
// C++ and Python habits differ. The tests share no state.
TEST(Utf8, DecodesAndReplacesInvalidSequencesWhole) {
  EXPECT_EQ(from_utf8("a\xe4\xb8\xad"), U"a中");
  EXPECT_EQ(from_utf8("\xf0\x9f\x98\x80"), U"\U0001F600");
  // Truncated three-byte sequence: one replacement for the valid prefix, then the next char.
  EXPECT_EQ(from_utf8("\xe4\xb8x"), U"\uFFFDx");
  // Stray continuation bytes, overlong form and encoded surrogate: one replacement per byte
  // that cannot start a sequence, as Python's "replace" does.
  EXPECT_EQ(from_utf8("\x80\x80"), U"\uFFFD\uFFFD");
  EXPECT_EQ(from_utf8("\xc0\xaf"), U"\uFFFD\uFFFD");
  // This is U+D800 in encoded form. After the byte ED the second byte must be below A0, so no
  // prefix is valid and each byte is replaced separately.
  EXPECT_EQ(from_utf8("\xed\xa0\x80"), U"\uFFFD\uFFFD\uFFFD");
  // F4 90 would start a value above U+10FFFF, so it is also replaced byte by byte.
  EXPECT_EQ(from_utf8("\xf4\x90\x80\x80"), U"\uFFFD\uFFFD\uFFFD\uFFFD");
  EXPECT_TRUE(is_valid_utf8("中文 \xf0\x9f\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));
  EXPECT_FALSE(is_valid_utf8("\xe4\xb8"));
  EXPECT_EQ(to_utf8(U"中\U0001F600"), "中\xf0\x9f\x98\x80");
  // A lone surrogate has no UTF-8 form and is written as U+FFFD.
  EXPECT_EQ(to_utf8(u32(1, char32_t(0xD800))), "\xef\xbf\xbd");
  EXPECT_EQ(cp_len("a中\xf0\x9f\x98\x80"), 3u);
}

TEST(CharClass, PythonWhiteSpaceIsExactly29CodePoints) {
  int n = 0;
  // Going through the whole code space catches an extra character anywhere. The lists below then
  // fix which characters are meant.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) n += is_space(c);
  EXPECT_EQ(n, 29);
  for (char32_t c : std::initializer_list<char32_t>{0x09, 0x0D, 0x1C, 0x1F, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A,
                                                    0x2028, 0x2029, 0x202F, 0x205F, 0x3000})
    EXPECT_TRUE(is_space(c)) << std::hex << static_cast<unsigned>(c);
  for (char32_t c : std::initializer_list<char32_t>{0x200B, 0xFEFF, 0x180E, 0x08, 0x0E, 0x1B})
    EXPECT_FALSE(is_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(CharClass, DigitsAndLetters) {
  EXPECT_TRUE(is_decimal(U'５'));
  EXPECT_TRUE(is_decimal(U'٣'));
  EXPECT_FALSE(is_decimal(U'²'));
  EXPECT_FALSE(is_decimal(U'十'));
  EXPECT_TRUE(is_digit(U'²'));
  EXPECT_TRUE(is_digit(U'①'));
  EXPECT_TRUE(is_digit(U'５'));
  EXPECT_FALSE(is_digit(U'十'));
  EXPECT_FALSE(is_digit(U'Ⅻ'));
  EXPECT_EQ(digit_value(U'５'), 5);
  EXPECT_EQ(digit_value(U'٣'), 3);
  EXPECT_EQ(digit_value(U'7'), 7);
  // A superscript two passes is_digit but has no decimal value, so is_digit alone does not promise
  // a usable digit_value.
  EXPECT_EQ(digit_value(U'²'), -1);
  EXPECT_EQ(digit_value(U'a'), -1);
  EXPECT_FALSE(is_ascii_digit(U'５'));
  EXPECT_TRUE(is_cjk(U'\u9FFF'));
  // is_cjk_basic stops at U+9FA5, while is_cjk still accepts U+9FFF.
  EXPECT_FALSE(is_cjk_basic(U'\u9FA6'));
  EXPECT_TRUE(is_cjk_basic(U'\u9FA5'));
  EXPECT_TRUE(is_kana(U'ア'));
  EXPECT_TRUE(is_hangul(U'한'));
  EXPECT_TRUE(is_alpha(U'中'));
  EXPECT_TRUE(is_alpha(U'é'));
  EXPECT_FALSE(is_alpha(U'5'));
  EXPECT_FALSE(is_alpha(U'，'));
  EXPECT_TRUE(is_alnum(U'十'));  // numeric type Numeric
  EXPECT_TRUE(is_alnum(U'²'));
  EXPECT_FALSE(is_alnum(U'_'));
  EXPECT_TRUE(is_bad_char(0xFFFD));
  EXPECT_TRUE(is_bad_char(0x00));
  EXPECT_TRUE(is_bad_char(0x0B));
  EXPECT_TRUE(is_bad_char(0x1F));
  EXPECT_FALSE(is_bad_char(U'\t'));
  EXPECT_FALSE(is_bad_char(U'\n'));
  EXPECT_FALSE(is_bad_char(U'\r'));
  // Tab, line feed and carriage return are spared among the low control codes, and DEL is not
  // counted as bad.
  EXPECT_FALSE(is_bad_char(0x7F));
}

TEST(Str, StripFamily) {
  EXPECT_EQ(strip(U"\u3000 中文\u00A0\n"), U"中文");
  // U+200B is not white space by Python's definition, so strip leaves it in place.
  EXPECT_EQ(strip(U"\u200B中\u200B"), U"\u200B中\u200B");
  EXPECT_EQ(lstrip(U"  a  "), U"a  ");
  EXPECT_EQ(rstrip(U"  a  "), U"  a");
  EXPECT_EQ(strip(U""), U"");
  EXPECT_EQ(strip(U" \t "), U"");
  // The second argument is a set of characters in any order, not a prefix or suffix to remove as a
  // whole.
  EXPECT_EQ(strip(U"，。好。，", U"，。"), U"好");
  EXPECT_EQ(lstrip(U"xxay", U"x"), U"ay");
  EXPECT_EQ(rstrip(U"xxayy", U"y"), U"xxa");
}

TEST(Str, SplitJoinLines) {
  // Splitting an empty string on a separator gives one empty piece, while split_ws and splitlines
  // give no pieces at all.
  EXPECT_EQ(split(U"", U","), V{U""});
  EXPECT_EQ(split(U"a,,b,", U","), (V{U"a", U"", U"b", U""}));
  EXPECT_EQ(split(U"a,b,c", U",", 1), (V{U"a", U"b,c"}));
  // The separator is taken from the left, so the third line feed stays at the start of the second
  // piece.
  EXPECT_EQ(split(U"a\n\n\nb", U"\n\n"), (V{U"a", U"\nb"}));
  EXPECT_EQ(split_ws(U"  a \u3000b\n\nc "), (V{U"a", U"b", U"c"}));
  EXPECT_EQ(split_ws(U" \t"), V{});
  // Vertical tab and U+001C also end a line, CR LF counts once, and a final line feed adds no
  // empty line.
  EXPECT_EQ(splitlines(U"a\x0b"
                       U"b\x1c"
                       U"c\r\nd\n"),
            (V{U"a", U"b", U"c", U"d"}));
  EXPECT_EQ(splitlines(U""), V{});
  EXPECT_EQ(splitlines(U"\n"), V{U""});
  EXPECT_EQ(join({U"a", U"b", U"c"}, U"\n\n"), U"a\n\nb\n\nc");
  EXPECT_EQ(join({}, U","), U"");
}

TEST(Str, ReplaceFindCount) {
  EXPECT_EQ(replace(U"aXbXc", U"X", U"--"), U"a--b--c");
  EXPECT_EQ(replace(U"aXbXc", U"X", U"", 1), U"abXc");
  // An empty search text matches before each character and at the end, which gives length + 1
  // places. count() below returns 4 for "abc" for the same reason.
  EXPECT_EQ(replace(U"abc", U"", U"-"), U"-a-b-c-");
  EXPECT_EQ(replace(U"abc", U"", U"-", 2), U"-a-bc");
  EXPECT_EQ(replace(U"aaa", U"aa", U"b"), U"ba");
  EXPECT_EQ(find(U"中文中文", U"文"), 1);
  EXPECT_EQ(find(U"中文中文", U"文", 2), 3);
  // An empty text can be found at the end position itself, but not beyond it.
  EXPECT_EQ(find(U"abc", U"", 3), 3);
  EXPECT_EQ(find(U"abc", U"", 4), -1);
  EXPECT_EQ(find(U"abc", U"c", 0, 2), -1);
  EXPECT_EQ(find(U"abc", U"b", -2), 1);
  EXPECT_EQ(rfind(U"abcabc", U"b"), 4);
  EXPECT_EQ(rfind(U"abcabc", U"b", 0, 4), 1);
  // A negative start counts from the end: -3 in six characters means 3, and the first "b" at 1 is
  // out of reach.
  EXPECT_EQ(rfind(U"abcabc", U"b", -3), 4);
  EXPECT_EQ(rfind(U"abc", U"x"), -1);
  EXPECT_EQ(count(U"aaaa", U"aa"), 2);
  EXPECT_EQ(count(U"abc", U""), 4);
  EXPECT_TRUE(contains(U"中文", U"文"));
  EXPECT_TRUE(contains(U"中文", U'中'));
  EXPECT_FALSE(contains(U"中文", U"英"));
  EXPECT_TRUE(startswith(U"中文", U""));
  EXPECT_TRUE(endswith(U"中文", U"文"));
  EXPECT_FALSE(endswith(U"文", U"中文"));
}

TEST(Str, SliceClampsLikePython) {
  struct Case {
    long a, b;
    // LONG_MAX serves as an open end. Negative bounds have the length added first and are then
    // clamped, so -10 becomes 0, and a start past the end gives an empty slice.
    u32 want;
  } cases[] = {{0, 2, U"中文"}, {1, LONG_MAX, U"文字"}, {-2, LONG_MAX, U"文字"}, {0, -1, U"中文"}, {5, 9, U""},
               {2, 1, U""},     {-10, 1, U"中"},        {0, 100, U"中文字"},     {-1, -2, U""}};
  for (const auto& c : cases) EXPECT_EQ(slice(U"中文字", c.a, c.b), c.want) << c.a << ":" << c.b;
}

TEST(Str, CaseMappingIsFull) {
  EXPECT_EQ(lower(U"ABC中"), U"abc中");
  EXPECT_EQ(lower(U"ÀÉ"), U"àé");
  // One character can become two, so offsets into the original text need not hold after case
  // mapping.
  EXPECT_EQ(lower(U"İ"), U"i\u0307");
  EXPECT_EQ(upper(U"ß"), U"SS");
  EXPECT_EQ(upper(U"abc"), U"ABC");
  // Lowercasing depends on context: a capital sigma that ends a word becomes the final form.
  EXPECT_EQ(lower(U"\u039f\u0394\u039f\u03a3"), U"\u03bf\u03b4\u03bf\u03c2");  // final sigma
  EXPECT_EQ(repeat(U"ab", 3), U"ababab");
  EXPECT_EQ(repeat(U"ab", -1), U"");
}

TEST(TextStructures, ParagraphList) {
  EXPECT_EQ(paragraph_list(U"甲\r\n乙\r丙\n丁"), (V{U"甲", U"乙", U"丙", U"丁"}));
  // Each line is stripped and dropped if nothing is left, so blank lines never give empty
  // paragraphs.
  EXPECT_EQ(paragraph_list(U"  甲 \n\n\u3000\n 乙\r\n\r\n"), (V{U"甲", U"乙"}));
  EXPECT_EQ(paragraph_list(U"甲\r\n\r\n  乙 \r丙\n"), (V{U"甲", U"乙", U"丙"}));
  EXPECT_EQ(paragraph_list(U""), V{});
  EXPECT_EQ(paragraph_list(U"a\x85b\fc"), V{U"a\x85b\fc"});
  EXPECT_EQ(paragraph_list(U"\n \n"), V{});
  // A line separator other than CR/LF stays inside its paragraph.
  EXPECT_EQ(paragraph_list(U"a\u2028b"), V{U"a\u2028b"});
}

TEST(TextStructures, BlockList) {
  EXPECT_EQ(block_list(U"a\n\n\nb"), (V{U"a", U"b"}));
  EXPECT_EQ(block_list(U"a\nb\n\nc"), (V{U"a\nb", U"c"}));
  // Only two adjacent line feeds separate blocks. In CR LF text a carriage return stands between
  // them, so it stays one block unless line ends are normalized first.
  EXPECT_EQ(block_list(U"a\r\n\r\nb"), V{U"a\r\n\r\nb"});
  EXPECT_EQ(block_list(U"\n\n \n\n"), V{});
  EXPECT_EQ(block_list(U" a \n\n\n\n b "), (V{U"a", U"b"}));
}

TEST(TextStructures, SentenceCut) {
  EXPECT_EQ(sentence_cut(U"甲。乙！？丙"), (V{U"甲。", U"乙！", U"？", U"丙"}));
  // The empty piece after a final mark is kept and nothing is stripped, so callers have to expect
  // it.
  EXPECT_EQ(sentence_cut(U"甲。"), (V{U"甲。", U""}));
  EXPECT_EQ(sentence_cut(U""), V{U""});
  EXPECT_EQ(sentence_cut(U"甲；乙。"), (V{U"甲；乙。", U""}));
  // The flag adds the full-width semicolon to the marks that end a sentence.
  EXPECT_EQ(sentence_cut(U"甲；乙。", true), (V{U"甲；", U"乙。", U""}));
  EXPECT_EQ(sentence_cut(U" 甲 。 乙"), (V{U" 甲 。", U" 乙"}));
  EXPECT_EQ(sentence_cut(U"a!b?c."), V{U"a!b?c."});
}

TEST(TextStructures, NumberList) {
  EXPECT_EQ(number_list(U"1,200"), (V{U"1", U"200"}));
  EXPECT_EQ(number_list(U"３.５元和٣"), (V{U"３.５", U"٣"}));
  // A point joins a number only between digits, and only once: "1.2.3" gives 1.2 and then 3, and
  // "4." gives 4.
  EXPECT_EQ(number_list(U"1.2.3 4. 5"), (V{U"1.2", U"3", U"4", U"5"}));
  // A full-width point does not act as a decimal point, although full-width digits count as
  // digits.
  EXPECT_EQ(number_list(U"1．5"), (V{U"1", U"5"}));
  EXPECT_EQ(number_list(U"3 3"), (V{U"3", U"3"}));
  EXPECT_EQ(number_list(U"²十"), V{});
  EXPECT_EQ(number_list(U""), V{});
}

}  // namespace
}  // namespace zerafin
