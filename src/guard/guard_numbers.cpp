// The fact guard's number verdict: every quantity of the source paragraph (its value, scale
// and unit, read by the number protection's quantity reader) needs one of the rewrite that
// says the same, and the rewrite may add no number the source lacks.
#include <map>
#include <set>

#include "guard/guard_internal.h"
#include "numbers/numbers.h"

namespace zerafin::guard {

namespace {

using numbers::Quantity;
using numbers::Reading;
using numbers::value_key;

// The source quantities a rewrite must keep: every one the source reading counts, an order
// of magnitude (几百元, 数十万人) with its unit too. A count the source says again with the
// same value, measure word and period (三款新品 ... 三款产品) is one fact: the rewrite keeps it
// once. A date or a time said twice (1月20日 ... 20日至23日) may be two, and each is kept.
std::vector<Quantity> required(const std::vector<Quantity>& all) {
  std::vector<Quantity> out;
  std::set<std::string> seen;
  for (const Quantity& q : all) {
    if (q.result_only || q.alternative || q.optional) continue;
    const std::string key = value_key(q.value) + "|" + to_utf8(q.unit) + "|" + q.meaning.dimension + "|" + q.period +
                            (q.ordinal ? "|ordinal" : "") + (q.magnitude ? "|magnitude" : "");
    if (q.meaning.count && !seen.insert(key).second) continue;
    out.push_back(q);
  }
  return out;
}

// The rewrite's numbers that count as invented when the source has no number of their value:
// digits, and Chinese numerals other than one (一天 may stand for 每天, 一家 for 该公司).
bool may_be_invented(const Quantity& q) {
  if (q.result_only || q.alternative || q.magnitude) return false;
  return q.digits || q.value != 1;
}

struct Judgement {
  std::vector<Quantity> src, res;  // the source read strictly, the rewrite generously
  std::vector<size_t> missing;     // source quantities without a partner
  std::vector<bool> paired;        // per rewrite quantity
};

Judgement judge_quantities(u32v orig, u32v text) {
  Judgement j;
  j.src = required(numbers::read_quantities(orig, Reading::Source));
  j.res = numbers::read_quantities(text, Reading::Result);
  const std::vector<long> partner = numbers::match_quantities(j.src, j.res);
  j.paired.assign(j.res.size(), false);
  for (size_t s = 0; s < partner.size(); ++s) {
    if (partner[s] < 0)
      j.missing.push_back(s);
    else
      j.paired[static_cast<size_t>(partner[s])] = true;
  }
  return j;
}

// Every lost source quantity is one whose number the rewrite still writes, unpaired, with
// another scale or unit (3公里 as 3米, 300多万 as 300多).
bool unit_changed(u32v orig, u32v text, const Judgement& j) {
  std::set<u32> left;
  for (size_t r = 0; r < j.res.size(); ++r)
    if (!j.paired[r] && !j.res[r].alternative)
      left.insert(u32(text.substr(j.res[r].start, j.res[r].number_end - j.res[r].start)));
  for (size_t s : j.missing) {
    const Quantity& q = j.src[s];
    if (!left.count(u32(orig.substr(q.start, q.number_end - q.start)))) return false;
  }
  return !j.missing.empty();
}

// The source's units after 每 or "/" (每公斤, 元/吨) the rewrite has fewer times: after 每 or
// "/" too, or after one of its own numbers the source does not have (16元一公斤).
bool lost_per_unit(u32v orig, u32v text, const std::vector<Quantity>& src, const std::vector<Quantity>& res) {
  const auto want = numbers::per_unit_mentions(orig);
  if (want.empty()) return false;
  auto id = [](const numbers::UnitMeaning& m) { return m.dimension + "|" + value_key(m.factor); };
  std::map<std::string, long> need;
  for (const auto& w : want) ++need[id(w.meaning)];
  for (const auto& h : numbers::per_unit_mentions(text)) --need[id(h.meaning)];
  std::map<std::string, long> extra;
  for (const Quantity& q : res)
    if (!q.alternative) ++extra[id(q.meaning)];
  for (const Quantity& q : src) --extra[id(q.meaning)];
  for (const auto& [k, n] : need)
    if (n > 0 && n > std::max(0L, extra[k])) return true;
  return false;
}

// A number of the rewrite of a value the source has nowhere, in any reading.
bool invents(u32v orig, const std::vector<Quantity>& res) {
  std::set<std::string> values, measures;
  bool two_in_words = false;  // 双方, 俩: a rewrite's 两队 says no new number
  for (const Quantity& q : numbers::read_quantities(orig, Reading::Result)) {
    if (!q.digits && q.result_only && (orig[q.start] == U'双' || orig[q.start] == U'俩')) {
      two_in_words = true;
      continue;
    }
    values.insert(value_key(q.value));
    measures.insert(q.meaning.dimension + "|" + value_key(q.measure));
  }
  auto known = [&](const Quantity& q) {
    if (q.optional && two_in_words && q.value == 2) return true;
    return values.count(value_key(q.value)) || measures.count(q.meaning.dimension + "|" + value_key(q.measure));
  };
  for (size_t r = 0; r < res.size(); ++r) {
    if (!may_be_invented(res[r]) || known(res[r])) continue;
    // Another reading of the same characters (三点五 as 3点 and 5) may be what the source says.
    bool other = false;
    for (size_t a = r + 1; a < res.size() && res[a].alternative; ++a) other = other || known(res[a]);
    if (!other) return true;
  }
  return false;
}

// A grade the rewrite keeps with another numeral (二级公路 as 一级公路, 一线城市 as 二线城市): the
// source grades with that measure word too, and never with this numeral.
bool changed_grade(u32v orig, const std::vector<Quantity>& res) {
  std::set<u32> graded;                       // measure words the source grades with
  std::map<u32, std::set<std::string>> said;  // measure word -> values the source says with it
  for (const Quantity& q : numbers::read_quantities(orig, Reading::Result)) {
    if (q.alternative) continue;
    if (q.label) graded.insert(q.unit);
    said[q.unit].insert(value_key(q.value));
  }
  for (const Quantity& r : res)
    if (r.label && graded.count(r.unit) && !said[r.unit].count(value_key(r.value))) return true;
  return false;
}

}  // namespace

namespace detail {

std::string number_fault(u32v orig, u32v text) {
  const Judgement j = judge_quantities(orig, text);
  if (!j.missing.empty()) return unit_changed(orig, text, j) ? "units" : "numbers";
  if (lost_per_unit(orig, text, j.src, j.res)) return "units";
  if (invents(orig, j.res)) return "invented";
  if (changed_grade(orig, j.res)) return "numbers";
  if (has_glued_numbers(orig, text)) return "glued";
  return "";
}

u32 repair_numbers(u32v orig, u32v text) {
  u32 out = numbers::lock_quantities(orig, text);
  if (number_fault(orig, out) == "numbers") out = numbers::restore_numbers(orig, out);
  return out;
}

}  // namespace detail

std::vector<std::string> number_values(u32v text, bool as_result) {
  std::vector<std::string> out;
  for (const Quantity& q : numbers::read_quantities(text, as_result ? Reading::Result : Reading::Source))
    if (!q.magnitude && (as_result || !q.optional)) out.push_back(value_key(q.value));
  return out;
}

bool has_glued_numbers(u32v source, u32v text) {
  // Two numbers side by side, one in digits and one in Chinese numerals (七百八十亿780亿).
  std::vector<Quantity> toks;
  for (Quantity& q : numbers::read_quantities(text, Reading::Result))
    if (!q.alternative && !q.lone && (toks.empty() || toks.back().start != q.start)) toks.push_back(std::move(q));
  for (size_t k = 0; k + 1 < toks.size(); ++k) {
    if (toks[k].end != toks[k + 1].start || toks[k].digits == toks[k + 1].digits) continue;
    if (!contains(source, text.substr(toks[k].end - 1, 2))) return true;
  }
  // A Chinese digit written right before or after digits (八84953, 780七), except a weekday
  // before a clock time (周一8点).
  auto is_cn_digit = [](char32_t c) { return numbers::numeral_digit(c) >= 0 && c != U'两'; };
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char32_t a = text[i], b = text[i + 1];
    const bool after = is_decimal(a) && (is_cn_digit(b) || b == U'十');
    const bool before = is_cn_digit(a) && is_decimal(b) &&
                        !(i > 0 && (text[i - 1] == U'周' || text[i - 1] == U'期' || text[i - 1] == U'拜'));
    if ((after || before) && !contains(source, text.substr(i, 2))) return true;
  }
  return false;
}

}  // namespace zerafin::guard
