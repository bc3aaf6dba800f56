// The fact guard's direction verdict: a number of the source keeps the direction its words
// give it (增长 or 下降, 超过 or 不到, 顺差 or 逆差, 零下 or not), and a movement keeps its
// compass direction (由北往南, 向西北).
#include <algorithm>
#include <map>
#include <set>

#include "guard/direction_tables.h"
#include "guard/guard_internal.h"
#include "common/regex.h"
#include "common/words.h"

namespace zerafin::guard {

namespace {

const Regex kNumberToken(
    U"百分之[零〇一二两三四五六七八九十百千点]+|\\d+(?:[.,]\\d+)*(?:[千百]?[万亿]+)?|"
    U"[零〇一二两三四五六七八九十百千万亿]+(?:点[零〇一二三四五六七八九]+)?");
const Regex kTemperatureUnit(U"^\\s?(?:℃|°C|°|度|摄氏度)");
// Compass movements: 由北往南, 从东向西, 向西北, 往南.
const Regex kCompassPair(U"([东南西北]{1,2})(?:往|向|朝|到|至)([东南西北]{1,2})(?:方向|方|走向|一侧|侧)");
const Regex kCompassRun(U"(?:由|从|自)([东南西北]{1,2})(?:往|向|朝|到|至)([东南西北]{1,2})");
const Regex kCompassTo(U"(?<![东南西北由从自])(?:向|往|朝)([东南西北]{1,2})(?![东南西北])");

constexpr u32v kClauseMarks = U"，,。；;！!？?：:、“”\"（）()《》\n";
constexpr size_t kWindow = 10;
// Characters a change may stand after the number it starts from (3.1元有所上调: its unit and a
// word of degree).
constexpr size_t kStartGap = 4;

bool clause_mark(char32_t c) { return kClauseMarks.find(c) != u32v::npos; }

// One direction a number has: kind and way.
using Direction = std::pair<int, bool>;

struct NumberUse {
  std::string value;
  size_t begin = 0, end = 0;
  std::set<Direction> dirs;
};

// The direction words (and blockers) that start at `i`, longest first: the entries of the
// longest word, or none when a blocker is longest.
std::vector<const DirectionWord*> words_at(u32v t, size_t i, size_t& len) {
  len = 0;
  std::vector<const DirectionWord*> out;
  for (const DirectionWord& w : DIRECTION_WORDS) {
    if (w.word.size() < len || !startswith(t.substr(i), w.word)) continue;
    if (w.word.size() > len) out.clear();
    len = w.word.size();
    out.push_back(&w);
  }
  for (u32v b : DIRECTION_BLOCKERS)
    if (b.size() > len && startswith(t.substr(i), b)) {
      len = b.size();
      out.clear();
    }
  return out;
}

bool negated_before(u32v t, size_t i) {
  for (u32v n : DIRECTION_NEGATIONS)
    if (i >= n.size() && t.substr(i - n.size(), n.size()) == n) return true;
  return false;
}

// The directions the words before the number at `begin` give it: words standing in the same
// clause within a few characters, one-character words only right before it (涨了约0.68%).
void directions_before(u32v t, size_t begin, std::set<Direction>& dirs) {
  // The window stops at another number, unless that number is part of a name (跑赢沪深300
  // 指数约3个百分点): digits right after a letter.
  size_t from = begin, seen = 0, window = kWindow;
  while (from > 0 && seen < window && !clause_mark(t[from - 1])) {
    if (is_decimal(t[from - 1])) {
      size_t d = from - 1;
      while (d > 0 && is_decimal(t[d - 1])) --d;
      if (d == 0 || !(is_cjk(t[d - 1]) || is_ascii_alpha(t[d - 1]))) break;
      from = d;
      window += 3;  // the name around the digits
      continue;
    }
    --from;
    ++seen;
  }
  for (size_t i = from; i < begin;) {
    if (is_decimal(t[i])) {
      ++i;
      continue;
    }
    size_t len = 0;
    const auto found = words_at(t, i, len);
    if (len == 0) {
      ++i;
      continue;
    }
    for (const DirectionWord* w : found) {
      if (w->after) continue;
      if (w->adjacent) {
        size_t j = i + len;
        while (j < begin && DIRECTION_FILLERS.find(t[j]) != u32v::npos) ++j;
        if (j != begin) continue;
        if (i > 0 && (t[i - 1] == U'最' || t[i - 1] == U'提' || t[i - 1] == U'偏')) continue;
      }
      bool way = w->up;
      if (negated_before(t, i)) {
        if (!w->comparative) continue;  // 没有增长: general negation is not judged here
        way = !way;
      }
      dirs.insert({w->kind, way});
    }
    i += len;
  }
}

// The directions a word right after the number and its unit gives it (9级以上, 2160亿元逆差).
// A clause right after a number that compares it without a number of its own (利润率为4.6%，
// 低于平均水平 / 比平均水平要高).
const Regex kComparedAfter(
    U"^[，,](?:(?:比|较|相比)[^，,。；;！!？?\\d]{1,15}?(?:要|更|还|略|稍)?([高低多少])(?:一些|不少|很多|得多|了)?"
    U"(?=[，,。；;！!？?]|$))");

void directions_after(u32v t, size_t end, std::set<Direction>& dirs) {
  for (size_t k = 0; k <= 3 && end + k < t.size(); ++k) {
    const char32_t c = t[end + k];
    if (c == U'，' || c == U',') {
      const u32v next = t.substr(end + k);
      if (const auto m = kComparedAfter.match(next)) {
        const char32_t w = m->group(1)[0];
        dirs.insert({kBound, w == U'高' || w == U'多'});
        return;
      }
      // A comparative opening the next clause, when that clause holds no number.
      size_t e = 1;
      while (e < next.size() && !clause_mark(next[e]) && !is_decimal(next[e])) ++e;
      if (e < next.size() && is_decimal(next[e])) return;
      size_t len = 0;
      for (const DirectionWord* w : words_at(next, 1, len))
        if (w->kind == kBound && w->comparative && !w->after && !w->adjacent) dirs.insert({w->kind, w->up});
      return;
    }
    if (clause_mark(c) || is_decimal(c)) return;
    size_t len = 0;
    const auto found = words_at(t, end + k, len);
    bool any = false;
    for (const DirectionWord* w : found)
      if (w->after) {
        dirs.insert({w->kind, w->up});
        any = true;
      }
    if (any) return;
  }
}

// A sign the temperature has: 零下, 负 or a minus sign before it (never the hyphen of a
// range or a score, which follows a digit).
constexpr int kSign = 100;
bool below_zero(u32v t, size_t begin) {
  if (begin >= 2 && t.substr(begin - 2, 2) == U"零下") return true;
  if (begin >= 1 && t[begin - 1] == U'负') return true;
  if (begin >= 1 && (t[begin - 1] == U'-' || t[begin - 1] == U'−' || t[begin - 1] == U'－')) {
    return begin < 2 || !(is_decimal(t[begin - 2]) || is_ascii_alpha(t[begin - 2]) || t[begin - 2] == U'%');
  }
  return false;
}

// 快了1.5分钟, 慢3秒: a speed said of a length of time, where faster is less time (比去年缩短
// 1.5分钟 says 比去年快了1.5分钟). The number [b, e) is one of time; 加快 and 放慢 say a rate.
bool speed_of_a_duration(u32v t, size_t b, size_t e) {
  static constexpr u32v kTimes[] = {U"分钟", U"秒", U"小时", U"个小时", U"天", U"分"};
  bool duration = false;
  for (u32v u : kTimes) duration = duration || startswith(t.substr(e), u);
  if (!duration) return false;
  size_t k = b;
  while (k > 0 && DIRECTION_FILLERS.find(t[k - 1]) != u32v::npos) --k;
  if (k == 0 || (t[k - 1] != U'快' && t[k - 1] != U'慢')) return false;
  return k < 2 || u32v(U"加放减提变").find(t[k - 2]) == u32v::npos;
}

bool clause_between(u32v t, size_t a, size_t b) {
  for (size_t k = a; k < b && k < t.size(); ++k)
    if (clause_mark(t[k])) return true;
  return false;
}

// 比 or 较 as the comparing word of the clause before `b` (比现行的3.1元, not 同比 or 比例).
bool compared_in_clause(u32v t, size_t b) {
  for (size_t k = b; k-- > 0 && !clause_mark(t[k]);) {
    if (t[k] != U'比' && t[k] != U'较') continue;
    if (k > 0 && (t[k - 1] == U'同' || t[k - 1] == U'环' || t[k - 1] == U'相')) continue;
    if (k + 1 < t.size() && u32v(U"例重率值较").find(t[k + 1]) != u32v::npos) continue;
    return true;
  }
  return false;
}

// Direction words that bind to a number they do not stand right before: a money flow (外资连续
// 三个月保持净流入, 净买入境内债券和股票共计320亿美元) to the nearest number of its clause
// before it, else after it; a change after the number it starts from (由3.1元上调至3.45元,
// 比现行的3.1元有所上调) to that number.
void bind_words_after_numbers(u32v t, std::vector<NumberUse>& uses) {
  if (uses.empty()) return;
  for (size_t i = 0; i < t.size();) {
    size_t len = 0;
    const auto found = words_at(t, i, len);
    if (len == 0) {
      ++i;
      continue;
    }
    NumberUse* before = nullptr;
    NumberUse* after = nullptr;
    for (NumberUse& u : uses) {
      if (u.end <= i) {
        before = clause_between(t, u.end, i) ? nullptr : &u;
      } else if (u.begin >= i + len) {
        if (!clause_between(t, i + len, u.begin)) after = &u;
        break;
      }
    }
    for (const DirectionWord* w : found) {
      if (w->after || negated_before(t, i)) continue;
      if (w->kind == kFlow) {
        if (NumberUse* u = before ? before : after) u->dirs.insert({kFlow, w->up});
        continue;
      }
      if (w->kind != kAmount || w->adjacent || !before || i - before->end > kStartGap) continue;
      const bool to = i + len < t.size() && (t[i + len] == U'至' || t[i + len] == U'到');
      if (to || compared_in_clause(t, before->begin)) before->dirs.insert({kAmount, w->up});
    }
    i += len;
  }
}

std::vector<NumberUse> number_uses(u32v t) {
  std::vector<NumberUse> out;
  for (const Match& m : kNumberToken.finditer(t)) {
    const size_t b = m.start(), e = m.end();
    u32 probe(t.substr(b, e - b));
    if (e < t.size()) probe += t[e];
    const std::vector<std::string> vals = number_values(probe, true);
    if (vals.empty()) continue;
    NumberUse use{vals.front(), b, e, {}};
    directions_before(t, b, use.dirs);
    if (speed_of_a_duration(t, b, e)) {
      std::set<Direction> flipped;
      for (const Direction& d : use.dirs) flipped.insert(d.first == kAmount ? Direction{d.first, !d.second} : d);
      use.dirs = std::move(flipped);
    }
    directions_after(t, e, use.dirs);
    // A list or a range (175元和170元, 3至4℃) goes the way of its first number.
    if (!out.empty() && use.dirs.empty()) {
      const NumberUse& prev = out.back();
      const u32v gap = t.substr(prev.end, b - prev.end);
      if (gap.size() <= 4 && !gap.empty() && u32v(U"和、及与或至到~～-—－").find(gap.back()) != u32v::npos) {
        bool plain = true;
        for (size_t k = 0; k + 1 < gap.size(); ++k) plain = plain && !clause_mark(gap[k]) && !is_decimal(gap[k]);
        if (plain) use.dirs = prev.dirs;
      }
    }
    if (kTemperatureUnit.match(t.substr(e))) use.dirs.insert({kSign, !below_zero(t, b)});
    out.push_back(std::move(use));
  }
  bind_words_after_numbers(t, out);
  return out;
}

// Per number value, the directions its uses have.
std::map<std::string, std::set<Direction>> directions_by_value(u32v t) {
  std::map<std::string, std::set<Direction>> out;
  for (const NumberUse& u : number_uses(t)) out[u.value].insert(u.dirs.begin(), u.dirs.end());
  return out;
}

// Compass movements of a text, counted: (from, to), from empty when not given.
std::map<std::pair<u32, u32>, int> compass_moves(u32v t) {
  std::map<std::pair<u32, u32>, int> out;
  std::vector<bool> used(t.size() + 1, false);
  for (const Regex* re : {&kCompassRun, &kCompassPair}) {
    for (const Match& m : re->finditer(t)) {
      if (used[m.start()]) continue;
      for (long k = m.start(); k < m.end(); ++k) used[static_cast<size_t>(k)] = true;
      ++out[{m.group(1), m.group(2)}];
    }
  }
  for (const Match& m : kCompassTo.finditer(t)) {
    if (used[m.start()]) continue;
    ++out[{u32(), m.group(1)}];
  }
  // A compass point and a verb of motion as one word of their own (一路南下, 东移, 陆续北返),
  // not the end of a place (华北上空, 河南下辖) nor 北上广深.
  static constexpr u32v kCompass = U"东南西北";
  std::vector<size_t> bounds;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (used[i] || kCompass.find(t[i]) == u32v::npos || COMPASS_MOTIONS.find(t[i + 1]) == u32v::npos) continue;
    if (i > 0 && kCompass.find(t[i - 1]) != u32v::npos) continue;
    if (i + 2 < t.size() && kCompass.find(t[i + 2]) != u32v::npos) continue;
    if (t[i] == U'北' && t[i + 1] == U'上' && i + 2 < t.size() && t[i + 2] == U'广') continue;
    if (bounds.empty()) bounds = word_bounds(t);
    if (!on_bounds(bounds, i, i + 2)) continue;
    ++out[{u32(), u32(1, t[i])}];
  }
  return out;
}

// Movements into or out of a place (进城, 出城, 入境, 出口), counted per way and place: a
// character that goes in or out at the start of a word, before the place it passes.
std::map<std::pair<bool, char32_t>, int> passages(u32v t) {
  std::map<std::pair<bool, char32_t>, int> out;
  auto moving = [](char32_t c) { return INWARD_CHARS.find(c) != u32v::npos || OUTWARD_CHARS.find(c) != u32v::npos; };
  std::vector<size_t> bounds;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (!moving(t[i]) || PASSAGE_PLACES.find(t[i + 1]) == u32v::npos) continue;
    if (i > 0 && moving(t[i - 1])) continue;  // 进出口, 出入境: both ways
    if (bounds.empty()) bounds = word_bounds(t);
    if (!std::binary_search(bounds.begin(), bounds.end(), i)) continue;  // 支出|口径
    ++out[{OUTWARD_CHARS.find(t[i]) != u32v::npos, t[i + 1]}];
  }
  return out;
}

// The rewrite goes out of a place where the source goes in, or the other way round, more
// often than the source does (进城方向 -> 出城方向).
bool passage_turned(u32v orig, u32v text) {
  const auto src = passages(orig);
  if (src.empty()) return false;
  for (const auto& [move, n] : passages(text)) {
    auto count = [&](bool way) {
      auto it = src.find({way, move.second});
      return it == src.end() ? 0 : it->second;
    };
    if (n > count(move.first) && count(!move.first) > 0) return true;
  }
  return false;
}

bool compass_turned(u32v orig, u32v text) {
  const auto src = compass_moves(orig);
  if (src.empty()) return false;
  for (const auto& [move, n] : compass_moves(text)) {
    int have = 0;
    for (const auto& [s, k] : src)
      if (s.second == move.second && (move.first.empty() || s.first.empty() || s.first == move.first)) have += k;
    if (n > have) return true;
  }
  return false;
}

// ---- comparisons with another thing ----

// A number that compares a subject with an object (农村居民的增速比城镇居民的5.4%高1.3个百分点,
// 城镇居民的增速低于农村居民的增速1.3个百分点): its value, its way, and the words on either side
// (pairs of ideographs and numbers): the subject from the sentence start, the object between
// the comparing word and the number. A rewrite may swap subject and object, and the way with them.
struct Comparison {
  std::string value;
  bool up = true;
  std::set<u32> subject, object;
};

std::set<u32> side_words(u32v t) {
  std::set<u32> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_cjk(t[i]) && i + 1 < t.size() && is_cjk(t[i + 1])) out.insert(u32(t.substr(i, 2)));
    if (is_decimal(t[i]) && (i == 0 || !is_decimal(t[i - 1]))) {
      size_t e = i;
      while (e < t.size() && (is_decimal(t[e]) || (t[e] == U'.' && e + 1 < t.size() && is_decimal(t[e + 1])))) ++e;
      out.insert(u32(t.substr(i, e - i)));
    }
  }
  return out;
}

constexpr size_t kLongestObject = 24;
constexpr u32v kSentenceMarks = U"。！？；!?;\n";

// Words of degree between a comparing word and its number (高出足足24个百分点, 低了约3%).
constexpr u32v kDegreeWords[] = {U"足足", U"整整", U"大约", U"将近", U"约", U"近",
                                 U"了",   U"出",   U"达",   U"仅",   U"只", U"逾"};

// `p` moved past the words of degree that start there.
size_t skip_degree(u32v t, size_t p) {
  for (bool more = true; more && p < t.size();) {
    more = false;
    for (u32v w : kDegreeWords)
      if (startswith(t.substr(p), w)) {
        p += w.size();
        more = true;
        break;
      }
  }
  return p;
}

// The start of the words of degree that end at `e` (the object of 高出足足24 is empty).
size_t trim_degree(u32v t, size_t b, size_t e) {
  for (bool more = true; more && e > b;) {
    more = false;
    for (u32v w : kDegreeWords)
      if (e - b >= w.size() && t.substr(e - w.size(), w.size()) == w) {
        e -= w.size();
        more = true;
        break;
      }
  }
  return e;
}

// The number token at `p` (after words of degree: 约, 近, 足足) and its value, or false.
bool number_at(u32v t, size_t p, std::string& value, size_t& end) {
  p = skip_degree(t, p);
  if (p >= t.size()) return false;
  const auto m = kNumberToken.match(t.substr(p));
  if (!m || m->end() == 0) return false;
  u32 probe(t.substr(p, static_cast<size_t>(m->end())));
  end = p + static_cast<size_t>(m->end());
  if (end < t.size()) probe += t[end];
  const std::vector<std::string> vals = number_values(probe, true);
  if (vals.empty()) return false;
  value = vals.front();
  return true;
}

std::vector<Comparison> comparisons(u32v t) {
  std::vector<Comparison> out;
  std::vector<Word> words;
  size_t sentence = 0;
  bool compared = false;  // the clause compares with 比 already (比全市高出24个百分点)
  auto add = [&](size_t at, size_t obj_begin, size_t obj_end, bool up, const std::string& value) {
    Comparison c;
    c.value = value;
    c.up = up;
    c.subject = side_words(t.substr(sentence, at - sentence));
    c.object = side_words(t.substr(obj_begin, obj_end - obj_begin));
    out.push_back(std::move(c));
  };
  for (size_t i = 0; i < t.size(); ++i) {
    if (kSentenceMarks.find(t[i]) != u32v::npos) sentence = i + 1;
    if (clause_mark(t[i])) {
      compared = false;
      continue;
    }
    // 比 + object + adjective + number, 比 standing as a word of its own (not 同比, 比例).
    if (t[i] == U'比' || t[i] == U'较') {
      if (words.empty()) words = cut_words(t);
      auto w = std::upper_bound(words.begin(), words.end(), i, [](size_t p, const Word& x) { return p < x.end; });
      if (w == words.end() || w->begin != i || w->size() != 1) continue;
      compared = true;
      for (size_t j = i + 2; j < t.size() && j - i - 1 <= kLongestObject && !clause_mark(t[j - 1]); ++j) {
        size_t a = j;
        while (a < t.size() && u32v(U"要更还略稍再").find(t[a]) != u32v::npos) ++a;
        const ComparisonWord* hit = nullptr;
        for (const ComparisonWord& c : COMPARED_ADJECTIVES)
          if (startswith(t.substr(a), c.word)) {
            hit = &c;
            break;
          }
        std::string value;
        size_t end = 0;
        if (hit && number_at(t, a + hit->word.size(), value, end)) {
          add(i, i + 1, j, hit->up, value);
          break;
        }
      }
      continue;
    }
    // A comparing verb + object + number (低于农村居民人均可支配收入增速1.3个百分点).
    for (const ComparisonWord& c : COMPARING_VERBS) {
      if (compared || !startswith(t.substr(i), c.word)) continue;
      const size_t b = i + c.word.size();
      size_t j = b;
      while (j < t.size() && j - b <= kLongestObject && !clause_mark(t[j]) && !is_decimal(t[j])) ++j;
      const size_t object_end = trim_degree(t, b, j);
      std::string value;
      size_t end = 0;
      if (object_end > b && j < t.size() && is_decimal(t[j]) && j - b <= kLongestObject && number_at(t, j, value, end))
        add(i, b, object_end, c.up, value);
      break;
    }
  }
  return out;
}

size_t overlap(const std::set<u32>& a, const std::set<u32>& b, const std::set<u32>& not_in) {
  size_t n = 0;
  for (const u32& w : a) n += b.count(w) && !not_in.count(w);
  return n;
}

// The comparisons of the rewrite whose way disagrees with the source's comparison of the same
// number, once the sides are matched (kept: same way; swapped: the opposite way). `settled`
// receives the values whose comparisons could be matched.
bool comparison_turned(u32v orig, u32v text, std::set<std::string>& settled) {
  const std::vector<Comparison> src = comparisons(orig);
  if (src.empty()) return false;
  bool turned = false;
  for (const Comparison& r : comparisons(text)) {
    std::set<bool> expected;
    for (const Comparison& s : src) {
      if (s.value != r.value) continue;
      const size_t same = overlap(r.object, s.object, s.subject) + overlap(r.subject, s.subject, s.object);
      const size_t swap = overlap(r.object, s.subject, s.object) + overlap(r.subject, s.object, s.subject);
      if (same == swap) continue;
      expected.insert(same > swap ? s.up : !s.up);
    }
    if (expected.empty()) continue;
    settled.insert(r.value);
    if (!expected.count(r.up)) turned = true;
  }
  return turned;
}

// ---- directions without a number ----

// A change stated of a subject without a number (收入差距进一步缩小, 价格环比持平): the words of
// two characters or more before the direction word in its clause, and the way (1 up, -1 down,
// 0 level).
struct ClauseChange {
  std::set<u32> subject;
  int way = 0;
};

bool governs_number(u32v t, size_t end) {
  size_t j = end;
  while (j < t.size() && j - end < 4 && !clause_mark(t[j]) && !is_decimal(t[j])) ++j;
  return j < t.size() && is_decimal(t[j]);
}

std::vector<ClauseChange> clause_changes(u32v t) {
  std::vector<ClauseChange> out;
  size_t start = 0;
  for (size_t e = 0; e <= t.size(); ++e) {
    if (e < t.size() && !clause_mark(t[e])) continue;
    const u32v clause = t.substr(start, e - start);
    for (size_t i = 0; i < clause.size();) {
      size_t len = 0;
      int way = 2;
      if (startswith(clause.substr(i), U"持平")) {
        len = 2;
        way = 0;
      } else {
        const auto found = words_at(clause, i, len);
        for (const DirectionWord* w : found)
          if (w->kind == kAmount && !w->adjacent && !w->after) way = w->up ? 1 : -1;
      }
      if (len == 0) {
        ++i;
        continue;
      }
      if (way != 2 && !governs_number(clause, i + len) && !negated_before(clause, i)) {
        ClauseChange c;
        c.way = way;
        for (const Word& w : cut_words(clause.substr(0, i)))
          if (w.size() >= 2) c.subject.insert(u32(clause.substr(w.begin, w.size())));
        if (c.subject.size() >= 2) out.push_back(std::move(c));
      }
      i += len;
    }
    start = e + 1;
  }
  return out;
}

size_t shared(const std::set<u32>& a, const std::set<u32>& b) {
  size_t n = 0;
  for (const u32& w : a) n += b.count(w);
  return n;
}

// A subject whose change turned: the rewrite says of it the opposite of what the source says
// (缩小 -> 扩大, 持平 -> 上升) and the source says nowhere of it what the rewrite says.
bool clause_change_turned(u32v orig, u32v text) {
  const auto src = clause_changes(orig);
  if (src.empty()) return false;
  for (const ClauseChange& r : clause_changes(text)) {
    bool opposite = false, same = false;
    for (const ClauseChange& c : src) {
      if (shared(r.subject, c.subject) < 2) continue;
      if (c.way == r.way)
        same = true;
      else if (c.way == 0 || r.way == 0 || c.way == -r.way)
        opposite = true;
    }
    if (opposite && !same) return true;
  }
  return false;
}

}  // namespace

namespace detail {

std::string direction_fault(u32v orig, u32v text) {
  // A comparison whose sides the rewrite kept or swapped is judged with its sides; its number's
  // bound is not judged again on its own.
  std::set<std::string> settled;
  if (comparison_turned(orig, text, settled)) return "direction";
  const auto src = directions_by_value(orig);
  for (const auto& [value, dirs] : directions_by_value(text)) {
    auto it = src.find(value);
    if (it == src.end() || it->second.empty()) continue;
    for (const Direction& d : dirs) {
      if (d.first == kBound && settled.count(value)) continue;
      const Direction opposite{d.first, !d.second};
      if (it->second.count(opposite) && !it->second.count(d)) return "direction";
    }
  }
  return compass_turned(orig, text) || passage_turned(orig, text) || clause_change_turned(orig, text) ? "direction"
                                                                                                      : "";
}

}  // namespace detail

}  // namespace zerafin::guard
