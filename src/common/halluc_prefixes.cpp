// The hallucinated opening words and their cut.
#include "common/halluc_prefixes.h"

namespace zerafin {

namespace {
// Characters cut after a hallucinated opening word.
const u32v HALLUC_TRAIL = U"，。、, ";
}  // namespace

// A longer entry stands before every entry it begins with: the first match wins.
const std::array<u32v, 17> HALLUC_PREFIXES = {{
    U"情人眼里出西施",
    U"情人",
    U"美人",
    U"卑职",
    U"乱一点",
    U"乱时",
    U"变为了",
    U"魔君",
    U"死去活来",
    U"泥沙俱下",
    U"椒在",
    U"椒",
    U"使用",
    U"改写",
    U"纪晓岚",
    U"邋遢",
    U"鞋子",
}};

std::pair<u32, bool> strip_halluc_prefix(u32v text, u32v orig) {
  for (u32v p : HALLUC_PREFIXES) {
    if (!startswith(text, p)) continue;
    // The source has the word itself: it is content, and the first match decides.
    if (!orig.empty() && contains(orig, p)) break;
    return {lstrip(text.substr(p.size()), HALLUC_TRAIL), true};
  }
  return {u32(text), false};
}

}  // namespace zerafin
