/*
 * Builds a one-character regex class from a code point table, so the two cannot drift apart.
 */
#include "cleanup/bad_chars.h"

namespace zerafin::cleanup {

const std::array<char32_t, 30> BAD_CHAR_CODES = {
    0xFFFD, 0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
};

namespace {
// "[" + the characters themselves, unescaped, + "]".
u32 bad_char_pattern() {
  u32 p = U"[";
  // No code here is ], ^, - or a backslash, so none needs escaping.
  for (char32_t c : BAD_CHAR_CODES) p.push_back(c);
  p.push_back(U']');
  return p;
}
}  // namespace

const Regex BAD_CHAR_RE(bad_char_pattern());

}  // namespace zerafin::cleanup
