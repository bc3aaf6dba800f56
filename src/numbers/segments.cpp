// Number segments: the number tokens the segment locks pair by position, their values and
// the locks' own sentence cut.
#include <cstdlib>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

const Regex& num_re() {
  static const Regex re(NUM_RE);
  return re;
}

const Regex LONE_DIGIT(U"[一二三四五六七八九]");
const Regex ARABIC_HEAD(U"(\\d+(?:\\.\\d+)?)\\s*(万|亿|千|百)?");

bool is_sent_mark(char32_t c) {
  switch (c) {
    case U'。':
    case U'！':
    case U'？':
    case U'；':
    case U'!':
    case U'?':
    case U';':
      return true;
    default:
      return false;
  }
}

}  // namespace

const Regex& number_re() {
  static const Regex re(U"\\d+(?:\\.\\d+)?");
  return re;
}

const Regex& cn_run_re() {
  static const Regex re(U"[零一二三四五六七八九十百千万亿两]+");
  return re;
}

long long magnitude_value(u32v mag) {
  if (mag == U"万") return 10000;
  if (mag == U"亿") return 100000000;
  if (mag == U"千") return 1000;
  if (mag == U"百") return 100;
  return 1;
}

u32 normalise_points(u32v s) {
  u32 out(s);
  for (char32_t& c : out)
    if (c == U'．' || c == U'·') c = U'.';
  return out;
}

std::optional<double> read_decimal(u32v s) {
  std::string a;
  a.reserve(s.size());
  for (char32_t c : s) {
    if (c == U'.') {
      a.push_back('.');
      continue;
    }
    int d = digit_value(c);
    if (d < 0 || d > 9) return std::nullopt;
    a.push_back(static_cast<char>('0' + d));
  }
  if (a.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(a.c_str(), &end);
  if (end != a.c_str() + a.size()) return std::nullopt;
  return v;
}

std::vector<NumSeg> _num_matches(u32v text) {
  std::vector<NumSeg> out;
  for (const Match& m : num_re().finditer(text)) {
    u32 t = m.group();
    if (LONE_DIGIT.fullmatch(strip(t))) continue;
    out.push_back(NumSeg{std::move(t), m.start(), m.end()});
  }
  return out;
}

std::optional<double> _seg_value(u32v seg) {
  if (auto m = ARABIC_HEAD.match(seg)) {
    if (auto v = read_decimal(m->group_view(1))) return *v * static_cast<double>(magnitude_value(m->group_view(2)));
  }
  return static_cast<double>(cn_to_int(seg));
}

std::vector<u32> _split_sents(u32v text) {
  std::vector<u32> out;
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_sent_mark(text[i])) {
      out.emplace_back(text.substr(from, i + 1 - from));
      from = i + 1;
    }
  }
  out.emplace_back(text.substr(from));
  return out;
}

}  // namespace zerafin::numbers
