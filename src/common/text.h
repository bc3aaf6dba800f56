// Text with Python's string semantics over code points.
//
// Inside the system all text is std::u32string; UTF-8 appears only at the edges
// (HTTP, JSON, files, console, OpenCC). Lengths, indices and slices count code points.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zerafin {

using u32 = std::u32string;
using u32v = std::u32string_view;

// ---- UTF-8 edges ----
// Decodes UTF-8; every invalid sequence becomes U+FFFD (like Python's errors="replace").
u32 from_utf8(std::string_view s);
// True when s is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view s);
// Encodes code points as UTF-8; lone surrogates and values above U+10FFFF become U+FFFD.
std::string to_utf8(u32v s);

// ---- character classes ----
// Python's str.isspace(): exactly 29 code points.
bool is_space(char32_t c);
// Unicode decimal digit (general category Nd), what \d matches.
bool is_decimal(char32_t c);
// Python's str.isdigit(): numeric type Decimal or Digit ("²", "①" yes; "十" no).
bool is_digit(char32_t c);
// Decimal value of an Nd digit, or -1.
int digit_value(char32_t c);
bool is_ascii_digit(char32_t c);  // [0-9]
bool is_ascii_alpha(char32_t c);  // [A-Za-z]
bool is_ascii_alnum(char32_t c);
bool is_cjk(char32_t c);        // U+4E00..U+9FFF  ([一-鿿])
bool is_cjk_basic(char32_t c);  // U+4E00..U+9FA5  ([一-龥])
bool is_kana(char32_t c);       // U+3040..U+30FF
bool is_hangul(char32_t c);     // U+AC00..U+D7AF
// U+FFFD and the C0 controls other than tab, line feed and carriage return.
bool is_bad_char(char32_t c);
// Python's str.isalpha() / isalnum() for one code point (Unicode letters / letters+numbers).
bool is_alpha(char32_t c);
bool is_alnum(char32_t c);

// ---- Python str methods ----
u32 strip(u32v s);
u32 lstrip(u32v s);
u32 rstrip(u32v s);
// strip with an explicit character set (str.strip(chars)).
u32 strip(u32v s, u32v chars);
u32 lstrip(u32v s, u32v chars);
u32 rstrip(u32v s, u32v chars);

// str.split(sep): sep must be non-empty; "" gives [""]; maxsplit < 0 means no limit.
std::vector<u32> split(u32v s, u32v sep, long maxsplit = -1);
// str.split() with no argument: runs of white space, no empty pieces.
std::vector<u32> split_ws(u32v s);
// str.splitlines() (no keepends).
std::vector<u32> splitlines(u32v s);
u32 join(const std::vector<u32>& parts, u32v sep);

// str.replace(old, new, count); count < 0 replaces all. An empty `old` inserts between characters.
u32 replace(u32v s, u32v old_s, u32v new_s, long count = -1);
// str.find / rfind: index or -1; start/end clamp like Python.
long find(u32v s, u32v sub, long start = 0, long end = LONG_MAX);
long rfind(u32v s, u32v sub, long start = 0, long end = LONG_MAX);
long count(u32v s, u32v sub);
bool contains(u32v s, u32v sub);
bool contains(u32v s, char32_t c);
bool startswith(u32v s, u32v prefix);
bool endswith(u32v s, u32v suffix);
// Python slice s[start:stop] with negative indices and clamping; LONG_MAX means "to the end".
u32 slice(u32v s, long start, long stop = LONG_MAX);
// Full Unicode lower-casing (str.lower()).
u32 lower(u32v s);
u32 upper(u32v s);
// Repeat s n times (s * n).
u32 repeat(u32v s, long n);

// Python len() of UTF-8 text counted in code points.
size_t cp_len(std::string_view utf8);

// ---- shared text structures ----
// Paragraph list: cut at every "\r\n", "\r" and "\n", each line stripped, blank lines dropped.
std::vector<u32> paragraph_list(u32v text);
// Block list: cut at every "\n\n" (left to right, no overlap), each piece stripped, empty pieces dropped.
std::vector<u32> block_list(u32v text);
// Sentence cut: re.split on a zero-width look-behind after each of "。！？" (and "；" when
// with_semicolon). Pieces are raw (not trimmed); a text ending in a mark gives a trailing
// empty piece; "" gives [""].
std::vector<u32> sentence_cut(u32v text, bool with_semicolon = false);
// Number list: every match of \d+(?:\.\d+)? left to right, duplicates kept.
std::vector<u32> number_list(u32v text);

}  // namespace zerafin
