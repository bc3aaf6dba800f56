// The keep set of cleaned generations and the hallucinated opening words.
#include "cleanup/cleanup.h"
#include "cleanup/output_tables.h"

namespace zerafin::cleanup {

bool _keep_char(char32_t ch) {
  const auto o = static_cast<unsigned long>(ch);
  if (o == 32 || o == 12288) return true;
  if (o >= 19968 && o <= 40959) return true;
  if (o >= 48 && o <= 57) return true;
  if (KEEP_PUNCT.find(ch) != u32v::npos) return true;
  return (o >= 65 && o <= 90) || (o >= 97 && o <= 122);
}

std::pair<u32, bool> strip_halluc_prefix(u32v text) {
  for (u32v p : HALLUC_PREFIXES) {
    if (startswith(text, p)) return {lstrip(text.substr(p.size()), HALLUC_TRAIL), true};
  }
  return {u32(text), false};
}

}  // namespace zerafin::cleanup
