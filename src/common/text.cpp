// Text with Python's string semantics over code points.
#include "common/text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace zerafin {

// ---- UTF-8 edges ----

namespace {

// The decoder, the UTF-8 encoder and the UTF-16 conversion below all fall back to this one
// character.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one sequence at s[i]. Returns the code point (kReplacement for an invalid
// sequence) and sets len to the bytes consumed: a maximal invalid subpart is consumed as one
// unit, as Python's "replace" error handler does.
char32_t decode_one(std::string_view s, size_t i, size_t& len, bool& ok) {
  // Callers must pass i < s.size(), since this byte is read unchecked. Every path sets len to at
  // least 1, which is what lets the callers' loops advance and end.
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  // The flag is needed beside the return value because a correctly encoded U+FFFD in the input
  // yields the same code point as a failure.
  ok = true;
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  int need;
  // lo and hi bound the second byte only; later bytes use the full 0x80..0xBF range. Narrowing
  // that one byte is enough to reject overlong forms, surrogates and values above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  // The range starts at 0xC2 because 0xC0 and 0xC1 could only encode values below 0x80. They end
  // up in the last branch, together with stray continuation bytes and 0xF5..0xFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    // After 0xE0 a second byte below 0xA0 would encode a value under U+0800; after 0xED one above
    // 0x9F would encode a surrogate.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    // After 0xF0 a second byte below 0x90 would encode a value under U+10000; after 0xF4 one above
    // 0x8F would pass U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ok = false;
    len = 1;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 0; k < need; ++k, ++j) {
    // Input cut off inside a sequence: E4 B8 at the end gives len 2 and a single replacement
    // character.
    if (j >= s.size()) {
      ok = false;
      len = j - i;
      return kReplacement;
    }
    unsigned char b = static_cast<unsigned char>(s[j]);
    unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    // The offending byte is not counted in len, so it is decoded afresh. For E4 41 the first call
    // consumes one byte and the next returns 'A'.
    if (b < l || b > h) {
      ok = false;
      len = j - i;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
    cp = (cp << 6) | (b & 0x3F);
  }
  len = j - i;
  return cp;
}

void append_utf8(std::string& out, char32_t c) {
  // This must precede the choice of length, so that a value above U+10FFFF takes the three-byte
  // branch as U+FFFD and not the four-byte one.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

u32 from_utf8(std::string_view s) {
  u32 out;
  // An upper bound: each code point consumes at least one byte.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len;
    bool ok;
    out += decode_one(s, i, len, ok);
    i += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // ASCII bytes are complete sequences, so they skip the decoder call.
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    bool ok;
    decode_one(s, i, len, ok);
    if (!ok) return false;
    i += len;
  }
  return true;
}

std::string to_utf8(u32v s) {
  std::string out;
  // Three bytes per code point cover everything below U+10000; text rich in four-byte characters
  // may still make the string grow.
  out.reserve(s.size() * 3);
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

// Steps exactly as from_utf8 does, so the result equals the length of the decoded text, one per
// invalid subpart included, without building it.
size_t cp_len(std::string_view utf8) {
  size_t n = 0, i = 0;
  while (i < utf8.size()) {
    size_t len;
    bool ok;
    decode_one(utf8, i, len, ok);
    i += len;
    ++n;
  }
  return n;
}

// ---- character classes ----

bool is_space(char32_t c) {
  if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
  if (c < 0x85) return false;
  // The ten code points accepted above, these eight cases and the eleven of U+2000..U+200A add up
  // to the 29.
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_decimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Keeps values outside Unicode away from ICU, whose UChar32 is a signed type.
  if (c > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  if (c > 0x10FFFF) return false;
  int t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}

int digit_value(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') ? static_cast<int>(c - '0') : -1;
  // Digits that are not Nd, such as "²", stop here although is_digit accepts them.
  if (!is_decimal(c)) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
bool is_cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
bool is_cjk_basic(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }
bool is_kana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }
bool is_hangul(char32_t c) { return c >= 0xAC00 && c <= 0xD7AF; }
bool is_bad_char(char32_t c) { return c == 0xFFFD || c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F); }

bool is_alpha(char32_t c) {
  if (c < 0x80) return is_ascii_alpha(c);
  if (c > 0x10FFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER: return true;
    default: return false;
  }
}

bool is_alnum(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  if (is_alpha(c)) return true;
  if (c > 0x10FFFF) return false;
  // Admits numbers that are not letters: "½" has type Numeric, so it passes here while is_digit
  // refuses it.
  int t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT || t == U_NT_NUMERIC;
}

// ---- Python str methods ----

namespace {

// Trims by moving two indices and copies once at the end. The right-hand loop stops at b, so text
// made up wholly of strippable characters gives an empty string.
template <class Pred>
u32 strip_if(u32v s, bool left, bool right, Pred in_set) {
  size_t b = 0, e = s.size();
  if (left)
    while (b < e && in_set(s[b])) ++b;
  if (right)
    while (e > b && in_set(s[e - 1])) --e;
  return u32(s.substr(b, e - b));
}

}  // namespace

u32 strip(u32v s) { return strip_if(s, true, true, is_space); }
u32 lstrip(u32v s) { return strip_if(s, true, false, is_space); }
u32 rstrip(u32v s) { return strip_if(s, false, true, is_space); }
// chars is a set, not a prefix or suffix: its order and repeats don't matter, and an empty one
// strips nothing.
u32 strip(u32v s, u32v chars) {
  return strip_if(s, true, true, [&](char32_t c) { return chars.find(c) != u32v::npos; });
}
u32 lstrip(u32v s, u32v chars) {
  return strip_if(s, true, false, [&](char32_t c) { return chars.find(c) != u32v::npos; });
}
u32 rstrip(u32v s, u32v chars) {
  return strip_if(s, false, true, [&](char32_t c) { return chars.find(c) != u32v::npos; });
}

std::vector<u32> split(u32v s, u32v sep, long maxsplit) {
  std::vector<u32> out;
  if (sep.empty()) {  // Python raises; the neutral answer is the whole text.
    out.emplace_back(s);
    return out;
  }
  size_t pos = 0;
  long n = 0;
  // n counts cuts, not pieces: "a,b,c" cut at "," with maxsplit 1 gives "a" and "b,c", and
  // maxsplit 0 gives the whole text.
  while (maxsplit < 0 || n < maxsplit) {
    size_t f = s.find(sep, pos);
    if (f == u32v::npos) break;
    out.emplace_back(s.substr(pos, f - pos));
    pos = f + sep.size();
    ++n;
  }
  // Added even when empty, so n cuts give n + 1 pieces and a trailing separator leaves an empty
  // last one.
  out.emplace_back(s.substr(pos));
  return out;
}

std::vector<u32> split_ws(u32v s) {
  std::vector<u32> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    // Reached after trailing white space; without this test an empty piece would be added.
    if (i >= s.size()) break;
    size_t b = i;
    while (i < s.size() && !is_space(s[i])) ++i;
    out.emplace_back(s.substr(b, i - b));
  }
  return out;
}

std::vector<u32> splitlines(u32v s) {
  std::vector<u32> out;
  size_t b = 0, i = 0;
  while (i < s.size()) {
    char32_t c = s[i];
    // Wider than the breaks of paragraph_list, which cuts only at line feed and carriage return.
    bool brk = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
               c == 0x2028 || c == 0x2029;
    if (!brk) {
      ++i;
      continue;
    }
    out.emplace_back(s.substr(b, i - b));
    // Takes "\r\n" as one break; otherwise "a\r\nb" would gain an empty line in the middle.
    if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    ++i;
    b = i;
  }
  // A final break opens no new line: "a\n" gives one piece, "a\n\n" gives "a" and an empty one.
  if (b < s.size()) out.emplace_back(s.substr(b));
  return out;
}

u32 join(const std::vector<u32>& parts, u32v sep) {
  u32 out;
  size_t total = 0;
  for (const auto& p : parts) total += p.size() + sep.size();
  out.reserve(total);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

u32 replace(u32v s, u32v old_s, u32v new_s, long count) {
  u32 out;
  // Handled apart because an empty match would never move pos in the loop below. There are
  // s.size() + 1 insertion points: "ab" with "-" becomes "-a-b-", and with count 2 "-a-b".
  if (old_s.empty()) {
    long n = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
      if (count < 0 || n < count) {
        out += new_s;
        ++n;
      }
      if (i < s.size()) out += s[i];
    }
    return out;
  }
  size_t pos = 0;
  long n = 0;
  while (count < 0 || n < count) {
    // The search runs over s, not out, so inserted text is never matched again.
    size_t f = s.find(old_s, pos);
    if (f == u32v::npos) break;
    out.append(s.substr(pos, f - pos));
    out.append(new_s);
    pos = f + old_s.size();
    ++n;
  }
  out.append(s.substr(pos));
  return out;
}

namespace {

// Python's slice index adjustment for find/rfind/count: negative from the end, clamped.
void adjust_range(long len, long& start, long& end) {
  // The default LONG_MAX becomes len here. With len 5, start -2 becomes 3 and end -1 becomes 4. A
  // start beyond len is left as it is, and the callers test for it.
  if (end > len) end = len;
  if (end < 0) {
    end += len;
    if (end < 0) end = 0;
  }
  if (start < 0) {
    start += len;
    if (start < 0) start = 0;
  }
}

}  // namespace

long find(u32v s, u32v sub, long start, long end) {
  long len = static_cast<long>(s.size());
  adjust_range(len, start, end);
  // Must come before substr, which throws for a start beyond the end. The second test also rejects
  // end < start, so the cast below never sees a negative length. An empty sub at start == len is
  // still found.
  if (start > len || end - start < static_cast<long>(sub.size())) return -1;
  u32v part = s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  size_t f = part.find(sub);
  return f == u32v::npos ? -1 : start + static_cast<long>(f);
}

long rfind(u32v s, u32v sub, long start, long end) {
  long len = static_cast<long>(s.size());
  adjust_range(len, start, end);
  if (start > len || end - start < static_cast<long>(sub.size())) return -1;
  u32v part = s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  // An empty sub matches at the end of the range, so the result is then the adjusted end.
  size_t f = part.rfind(sub);
  return f == u32v::npos ? -1 : start + static_cast<long>(f);
}

long count(u32v s, u32v sub) {
  // One match before each character and one at the end; the loop below would never advance on an
  // empty sub.
  if (sub.empty()) return static_cast<long>(s.size()) + 1;
  long n = 0;
  size_t pos = 0;
  while (true) {
    size_t f = s.find(sub, pos);
    if (f == u32v::npos) break;
    ++n;
    // Matches do not overlap: "aa" occurs twice in "aaaa".
    pos = f + sub.size();
  }
  return n;
}

bool contains(u32v s, u32v sub) { return s.find(sub) != u32v::npos; }
bool contains(u32v s, char32_t c) { return s.find(c) != u32v::npos; }
bool startswith(u32v s, u32v prefix) { return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix; }
// The size test comes first because the unsigned subtraction would wrap for a suffix longer than
// s.
bool endswith(u32v s, u32v suffix) { return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix; }

u32 slice(u32v s, long start, long stop) {
  long len = static_cast<long>(s.size());
  if (start < 0) {
    start += len;
    if (start < 0) start = 0;
  } else if (start > len) {
    start = len;
  }
  if (stop < 0) {
    stop += len;
    if (stop < 0) stop = 0;
  } else if (stop > len) {
    stop = len;
  }
  // Covers crossed bounds, as in Python. For "hello" with -3 and -1 the bounds become 2 and 4,
  // giving "ll".
  if (stop <= start) return u32();
  return u32(s.substr(static_cast<size_t>(start), static_cast<size_t>(stop - start)));
}

namespace {

std::u16string to_u16(u32v s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c > 0x10FFFF) c = kReplacement;
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the top bits 0x3D give 0xD83D, the low ten bits 0x200 give
      // 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

u32 from_u16(const std::u16string& s) {
  u32 out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high unit followed by a low one is combined; an unpaired surrogate passes through
    // unchanged.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out += c;
  }
  return out;
}

// Runs an ICU case function over UTF-16. The whole string is mapped at once because a mapping can
// depend on neighbouring characters and change the length, as "ß" becomes "SS". The empty locale
// name selects ICU's root rules, not those of the host.
template <class Fn>
u32 case_map(u32v s, Fn fn) {
  std::u16string src = to_u16(s);
  std::u16string dst(src.size() + 16, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                 reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
  // On overflow ICU returns the length it needs, so a second call with exactly that size fits. err
  // has to be reset first, since ICU functions do nothing when it already holds a failure.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    dst.assign(static_cast<size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
  }
  // Any other failure returns the text with its case unchanged.
  if (U_FAILURE(err)) return u32(s);
  dst.resize(static_cast<size_t>(n));
  return from_u16(dst);
}

}  // namespace

u32 lower(u32v s) {
  // Pure ASCII, the empty string included, is mapped in place and never reaches ICU.
  bool ascii = std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
  if (ascii) {
    u32 out(s);
    for (auto& c : out)
      if (c >= 'A' && c <= 'Z') c += 32;
    return out;
  }
  return case_map(s, u_strToLower);
}

u32 upper(u32v s) {
  bool ascii = std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
  if (ascii) {
    u32 out(s);
    for (auto& c : out)
      if (c >= 'a' && c <= 'z') c -= 32;
    return out;
  }
  return case_map(s, u_strToUpper);
}

u32 repeat(u32v s, long n) {
  u32 out;
  if (n <= 0) return out;
  // A negative n would turn into a huge size in this cast, hence the early return above.
  out.reserve(s.size() * static_cast<size_t>(n));
  for (long i = 0; i < n; ++i) out += s;
  return out;
}

// ---- shared text structures ----

std::vector<u32> paragraph_list(u32v text) {
  std::vector<u32> out;
  size_t b = 0, i = 0;
  // Captures b by reference, so it must run before b moves on to the next line.
  auto take = [&](size_t e) {
    u32 p = strip(text.substr(b, e - b));
    if (!p.empty()) out.push_back(std::move(p));
  };
  while (i < text.size()) {
    char32_t c = text[i];
    if (c == '\n' || c == '\r') {
      take(i);
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      b = i;
    } else {
      ++i;
    }
  }
  // The last line has no terminator to trigger take. If the text ended in a break, the piece is
  // empty and gets dropped.
  take(text.size());
  return out;
}

std::vector<u32> block_list(u32v text) {
  std::vector<u32> out;
  // With three line feeds in a row the third stays at the head of the next piece, where strip
  // removes it.
  for (auto& piece : split(text, U"\n\n")) {
    u32 p = strip(piece);
    if (!p.empty()) out.push_back(std::move(p));
  }
  return out;
}

std::vector<u32> sentence_cut(u32v text, bool with_semicolon) {
  std::vector<u32> out;
  size_t b = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The mark stays with the sentence it ends, and a second mark right after it becomes a piece
    // of its own.
    if (c == U'。' || c == U'！' || c == U'？' || (with_semicolon && c == U'；')) {
      out.emplace_back(text.substr(b, i + 1 - b));
      b = i + 1;
    }
  }
  out.emplace_back(text.substr(b));
  return out;
}

std::vector<u32> number_list(u32v text) {
  std::vector<u32> out;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_decimal(text[i])) {
      ++i;
      continue;
    }
    size_t b = i;
    while (i < text.size() && is_decimal(text[i])) ++i;
    // The dot is taken only when a digit follows, so "3." gives "3" and "1.2.3" gives "1.2" and
    // "3". The dot must be ASCII, while the digits may come from any script.
    if (i + 1 < text.size() && text[i] == '.' && is_decimal(text[i + 1])) {
      ++i;
      while (i < text.size() && is_decimal(text[i])) ++i;
    }
    out.emplace_back(text.substr(b, i - b));
  }
  return out;
}

}  // namespace zerafin
