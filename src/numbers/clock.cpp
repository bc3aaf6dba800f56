// Clock-time misread check: a clock hour of the source turned into a duration.
#include <set>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"

namespace zerafin::numbers {

namespace {

// The hour of a clock time as digits: a Chinese hour word 一 to 十二 (1 to 12 written as
// num_to_cn writes them) read as its value; any other hour (7, 07, 二十) stays as written.
u32 hour_digits(u32v hour) {
  const long long v = cn_to_int(hour);
  if (v >= 1 && v <= 12 && num_to_cn(v) == hour) return from_utf8(std::to_string(v));
  return u32(hour);
}

}  // namespace

bool _detect_time_misread(u32v orig, u32v out) {
  static const Regex clock_re(
      U"(?:到|凌晨|早晨|早上|中午|下午|晚上|夜里|深夜)((?:[0-9]|1[0-2]|[一二三四五六七八九十]){1,2})点");
  static const Regex duration_re(U"([0-9]{1,3})(?:个)?小时");
  std::set<u32> hours;
  for (const Match& m : clock_re.finditer(orig)) {
    hours.insert(hour_digits(m.group_view(1)));
  }
  if (hours.empty()) return false;
  for (const Match& m : duration_re.finditer(out)) {
    const u32 h = m.group(1);
    if (hours.count(h) && !contains(out, h + U"点")) return true;
  }
  return false;
}

}  // namespace zerafin::numbers
