// Copy, verbatim-block, garble and Latin-name checks.
#include "checks/checks.h"
#include "checks/verdict_common.h"
#include "checks/verdict_tables.h"
#include "common/regex.h"
#include "common/similarity.h"

namespace zerafin::checks {

namespace {

// Finds copied passages, garbled Chinese and lost Latin names by comparing a text with its source
// or by matching patterns in it. Each check stands alone, and the argument order differs between
// them.
const Regex kComparisonNoObject(U"比(低|高|贵|便宜|少|多|差|强|弱|大|小)[。！？]");
const Regex kComparativeAtEnd(U"(低于|高于|贵于|多于|少于|优于|差于)[。，！？]");
const Regex kDoubledNumeral(U"两一|([一两二三])\\1");
const Regex kStraySpace(U"[一-鿿] [一-鿿，。！？、；：]");
const Regex kDoubledIdeograph(U"([一-鿿])\\1");
// Needs two characters, so a single letter is ignored; GPT4.5 is one token and must survive whole.
const Regex kLatinToken(U"[A-Za-z][A-Za-z0-9.]{1,}");

}  // namespace

bool _has_long_dup(u32v orig, u32v text, long min_len) {
  if (orig.empty() || text.empty()) return false;
  if (static_cast<long>(orig.size()) < min_len) return false;
  // The junk rule is off so that frequent characters cannot break up a long copied span.
  for (const Opcode& op : opcodes(orig, text, false))
    if (op.tag == OpTag::Equal && op.i2 - op.i1 >= min_len) return true;
  return false;
}

bool _mild_echo(u32v text, u32v orig) {
  if (text.empty() || orig.empty()) return false;
  // The arguments change places here, because the helper takes the source first.
  return detail::aligned_copy(orig, text, 0.85);
}

bool _has_garble(u32v text) {
  if (text.empty()) return false;
  if (kComparisonNoObject.test(text) || kComparativeAtEnd.test(text) ||
      kDoubledNumeral.test(text) || kStraySpace.test(text))
    return true;
  // An accepted doubling does not end the search; a later one can still fail the text.
  for (const Match& m : kDoubledIdeograph.finditer(text))
    if (_ok_dup.find(text[m.start()]) == u32v::npos) return true;
  return false;
}

bool _en_missing(u32v orig, u32v text) {
  for (const u32& tok : kLatinToken.findall(orig))
    if (!contains(text, tok)) return true;
  return false;
}

}  // namespace zerafin::checks
