// Clock-time misread check: a clock hour of the source turned into a duration.
#include <set>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/numbers_tables.h"

namespace zerafin::numbers {

// Collects the hours that follow a time-of-day word in the source, then reports true when the
// rewrite gives one as a duration and nowhere as a clock time: 下午3点 rewritten as 3小时.
bool _detect_time_misread(u32v orig, u32v out) {
  static const Regex clock_re(
      U"(?:到|凌晨|早晨|早上|中午|下午|晚上|夜里|深夜)((?:[0-9]|1[0-2]|[一二三四五六七八九十]){1,2})点");
  static const Regex duration_re(U"([0-9]{1,3})(?:个)?小时");
  std::set<u32> hours;
  for (const Match& m : clock_re.finditer(orig)) {
    u32 h = m.group(1);
    // duration_re captures only 0-9, so a Chinese hour can match only once turned into digits.
    for (const auto& [word, digits] : CLOCK_HOURS) {
      if (word == h) {
        h = u32(digits);
        break;
      }
    }
    hours.insert(std::move(h));
  }
  if (hours.empty()) return false;
  for (const Match& m : duration_re.finditer(out)) {
    const u32 h = m.group(1);
    if (hours.count(h) && !contains(out, h + U"点")) return true;
  }
  return false;
}

}  // namespace zerafin::numbers
