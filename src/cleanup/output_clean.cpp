// The keep set of cleaned generations.
#include "cleanup/cleanup.h"
#include "cleanup/output_tables.h"

namespace zerafin::cleanup {

namespace {
// CJK Compatibility squared unit signs: ㎀ .. ㏟ (㎡ ㎞ ㎏ ㎎ ㎝ ㎜ ㏄ ...).
bool is_squared_unit(unsigned long o) { return o >= 0x3380 && o <= 0x33DF; }
}  // namespace

bool _keep_char(char32_t ch) {
  const auto o = static_cast<unsigned long>(ch);
  if (o == 32 || o == 12288) return true;
  if (o >= 19968 && o <= 40959) return true;
  if (o >= 48 && o <= 57) return true;
  if (KEEP_PUNCT.find(ch) != u32v::npos) return true;
  if (KEEP_NUMBER_SIGNS.find(ch) != u32v::npos || is_squared_unit(o)) return true;
  return (o >= 65 && o <= 90) || (o >= 97 && o <= 122);
}

}  // namespace zerafin::cleanup
