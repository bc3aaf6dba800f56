// Interpretation-question lock: the source's rhetorical question about a figure put back in
// place of an explanatory question the rewrite made up.
#include "common/regex.h"
#include "numbers/numbers.h"

namespace zerafin::numbers {

u32 lock_halluc_retain(u32v orig, u32v new_text) {
  static const Regex source_question(U"[^。！？；]*[什么怎么为何][^。！？；]*[？?]");
  static const Regex made_up_question(U"[^。！？；]*(?:是指|意思是|比例|是不是|源于|意味着)[^。！？；]*[？?]");
  static const Regex digit(U"\\d");
  const std::vector<Match> orig_questions = source_question.finditer(orig);
  if (orig_questions.empty()) return u32(new_text);
  const auto halluc = made_up_question.search(new_text);
  if (!halluc) return u32(new_text);
  u32v q = orig_questions.front().group_view();
  for (const Match& m : orig_questions) {
    if (digit.test(m.group_view())) {
      q = m.group_view();
      break;
    }
  }
  // The source's question already stands in the rewrite: nothing was put in its place.
  if (contains(new_text, q)) return u32(new_text);
  return slice(new_text, 0, halluc->start()) + u32(q) + slice(new_text, halluc->end());
}

}  // namespace zerafin::numbers
