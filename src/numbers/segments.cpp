// Number segments: the number tokens the segment locks pair, their values, the pairing of
// source and rewrite numbers and the locks' own sentence cut.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "common/regex.h"
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

namespace {

// Compiled on the first call, so the result does not depend on whether NUM_RE, defined in
// segment_tables.cpp, is initialised before this file's own globals.
const Regex& num_re() {
  static const Regex re(NUM_RE);
  return re;
}

bool is_sent_mark(char32_t c) {
  switch (c) {
    case U'。':
    case U'！':
    case U'？':
    case U'；':
    case U'!':
    case U'?':
    case U';': return true;
    default: return false;
  }
}

// A lone 一..九 stands as a number only as a percentage: after 百分之 or before a percent sign
// (the 四 of 百分之四点五 is only the whole part of a number).
bool lone_digit_is_number(u32v text, size_t start, size_t end) {
  if (end < text.size() && text[end] == U'点') return false;
  if (end < text.size() && (text[end] == U'%' || text[end] == U'％')) return true;
  // The length test must come first: start is unsigned, and start - 3 would wrap round near the
  // beginning of the text.
  return start >= 3 && text.substr(start - 3, 3) == U"百分之";
}

}  // namespace

const Regex& number_re() {
  static const Regex re(U"\\d+(?:\\.\\d+)?");
  return re;
}

// The number becomes group 1 and the groups in `rest` count from 2. This holds only while `inner`
// has no capturing group of its own, which is why ARABIC_NUMBER uses (?:...) throughout.
u32 group_then(u32v inner, u32v rest) {
  u32 p = U"(";
  p.append(inner);
  p += U')';
  p.append(rest);
  return p;
}

bool same_unit_class(u32v a, u32v b) {
  for (const auto& cls : UNIT_CLASSES) {
    const bool has_a = std::find(cls.begin(), cls.end(), a) != cls.end();
    const bool has_b = std::find(cls.begin(), cls.end(), b) != cls.end();
    if (has_a && has_b) return true;
  }
  return false;
}

// Swaps one character for one character, so offsets into the text stay valid. A point without a
// digit on both sides is kept.
u32 normalise_points(u32v s) {
  u32 out(s);
  for (size_t i = 1; i + 1 < out.size(); ++i)
    if ((out[i] == U'．' || out[i] == U'·') && is_decimal(out[i - 1]) && is_decimal(out[i + 1])) out[i] = U'.';
  return out;
}

std::vector<NumSeg> _num_matches(u32v text) {
  std::vector<NumSeg> out;
  for (const Match& m : num_re().finditer(text)) {
    const size_t b = static_cast<size_t>(m.start()), e = static_cast<size_t>(m.end());
    if (!is_decimal(text[b])) {
      if (e - b == 1 && numeral_digit(text[b]) > 0 && !lone_digit_is_number(text, b, e)) continue;
      if (!cn_run_is_number(text, b, e)) continue;
    }
    out.push_back(NumSeg{m.group(), m.start(), m.end()});
  }
  return out;
}

// The segment's own shape decides which scale word its digits take (one at most, none before
// 千克 or 百分); the digits and the scale are read by the quantity reader.
std::optional<double> _seg_value(u32v seg) {
  if (!seg.empty() && is_decimal(seg[0])) {
    if (auto m = num_re().match(seg))
      return arabic_number_at(seg, 0).value() * static_cast<double>(magnitude_value(m->group_view(1)));
  }
  return static_cast<double>(cn_run_value(seg));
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
  // The last piece is added even when empty, so there is at least one piece and the lengths add up
  // to the text's. piece_groups relies on both.
  out.emplace_back(text.substr(from));
  return out;
}

namespace {

// The value partners of pair_numbers through an index of the source values: for each
// rewrite number, the first free source number in text order among those of a value within
// the tolerance (and, in the first round, of the same unit).
void pair_by_index(size_t no, size_t nn, const std::function<bool(size_t, size_t)>& same_value,
                   const std::function<bool(size_t, size_t)>& same_unit, const Pairing& how,
                   std::vector<long>& partner_of_n, std::vector<bool>& used_o) {
  std::map<double, std::vector<size_t>> by_value;
  std::map<std::pair<double, u32>, std::vector<size_t>> by_value_unit;
  for (size_t i = 0; i < no; ++i) {
    if (!how.value_o[i]) continue;
    by_value[*how.value_o[i]].push_back(i);
    by_value_unit[{*how.value_o[i], how.unit_o[i]}].push_back(i);
  }
  std::map<const std::vector<size_t>*, size_t> cursor;
  // The first source number of `list` that is free and a partner of j.
  auto first_free = [&](const std::vector<size_t>& list, size_t j, bool tier0) -> long {
    size_t& c = cursor[&list];
    while (c < list.size() && used_o[list[c]]) ++c;
    for (size_t k = c; k < list.size(); ++k) {
      const size_t i = list[k];
      if (used_o[i] || !same_value(i, j) || (tier0 && !same_unit(i, j))) continue;
      return static_cast<long>(i);
    }
    return -1;
  };
  for (int tier = 0; tier < 2; ++tier) {
    for (size_t j = 0; j < nn; ++j) {
      if (partner_of_n[j] >= 0 || !how.value_n[j]) continue;
      const double v = *how.value_n[j];
      const double t = how.tolerance;
      double lo = v, hi = v;
      if (t > 0) {
        lo = v >= 0 ? v / (1 + t) : v / (1 - t);
        hi = v >= 0 ? (t < 1 ? v / (1 - t) : INFINITY) : v / (1 + t);
        const double slack = std::fabs(v) * 1e-12;
        lo -= slack;
        hi += slack;
      }
      long best = -1;
      for (auto it = by_value.lower_bound(lo); it != by_value.end() && it->first <= hi; ++it) {
        const std::vector<size_t>* list = &it->second;
        if (tier == 0) {
          auto u = by_value_unit.find({it->first, how.unit_n[j]});
          if (u == by_value_unit.end()) continue;
          list = &u->second;
        }
        const long i = first_free(*list, j, tier == 0);
        if (i >= 0 && (best < 0 || i < best)) best = i;
      }
      if (best >= 0) {
        partner_of_n[j] = best;
        used_o[static_cast<size_t>(best)] = true;
      }
    }
  }
}

}  // namespace

std::vector<Pair> pair_numbers(size_t no, size_t nn, const std::function<bool(size_t, size_t)>& same_value,
                               const std::function<bool(size_t, size_t)>& same_unit, const Pairing& how) {
  std::vector<long> partner_of_n(nn, -1);
  std::vector<bool> used_o(no, false);
  const bool indexed =
      how.value_o.size() == no && how.value_n.size() == nn && how.unit_o.size() == no && how.unit_n.size() == nn;
  if (indexed) {
    pair_by_index(no, nn, same_value, same_unit, how, partner_of_n, used_o);
  } else {
    for (int tier = 0; tier < 2; ++tier) {
      for (size_t j = 0; j < nn; ++j) {
        if (partner_of_n[j] >= 0) continue;
        for (size_t i = 0; i < no; ++i) {
          if (used_o[i] || !same_value(i, j) || (tier == 0 && !same_unit(i, j))) continue;
          partner_of_n[j] = static_cast<long>(i);
          used_o[i] = true;
          break;
        }
      }
    }
  }
  auto group = [](const std::vector<size_t>& g, size_t k) { return k < g.size() ? g[k] : 0; };
  size_t groups = 1;
  for (size_t g : how.group_o) groups = std::max(groups, g + 1);
  for (size_t g : how.group_n) groups = std::max(groups, g + 1);
  std::vector<std::vector<size_t>> free_o(groups), free_n(groups);
  for (size_t i = 0; i < no; ++i)
    if (!used_o[i]) free_o[group(how.group_o, i)].push_back(i);
  for (size_t j = 0; j < nn; ++j)
    if (partner_of_n[j] < 0) free_n[group(how.group_n, j)].push_back(j);
  for (size_t g = 0; g < groups; ++g) {
    if (how.equal_leftovers && free_o[g].size() != free_n[g].size()) continue;
    for (size_t k = 1; k <= std::min(free_o[g].size(), free_n[g].size()); ++k)
      partner_of_n[free_n[g][free_n[g].size() - k]] = static_cast<long>(free_o[g][free_o[g].size() - k]);
  }
  std::vector<Pair> pairs;
  for (size_t j = nn; j-- > 0;)
    if (partner_of_n[j] >= 0) pairs.push_back(Pair{static_cast<size_t>(partner_of_n[j]), j});
  return pairs;
}

std::vector<Pair> pair_segments(u32v orig, const std::vector<NumSeg>& om, u32v text, const std::vector<NumSeg>& nm,
                                const Pairing& how_in) {
  Pairing how = how_in;
  for (const NumSeg& s : om) {
    how.value_o.push_back(_seg_value(s.text));
    how.unit_o.push_back(u32(1, char_at(orig, s.end)));
  }
  for (const NumSeg& s : nm) {
    how.value_n.push_back(_seg_value(s.text));
    how.unit_n.push_back(u32(1, char_at(text, s.end)));
  }
  how.tolerance = 0;
  // A rewrite number written exactly as a free source number of that value and unit is that
  // number: it pairs first, so the form of a number that agrees is never traded for another
  // writing of the same value (3千万元 and 三千万元 in the other order).
  std::vector<long> exact(nm.size(), -1);
  std::vector<bool> taken(om.size(), false);
  bool any_exact = false;
  for (size_t j = 0; j < nm.size(); ++j) {
    if (!how.value_n[j]) continue;
    for (size_t i = 0; i < om.size(); ++i) {
      if (taken[i] || om[i].text != nm[j].text || how.unit_o[i] != how.unit_n[j]) continue;
      exact[j] = static_cast<long>(i);
      taken[i] = true;
      any_exact = true;
      break;
    }
  }
  auto same_value = [](const std::optional<double>& a, const std::optional<double>& b) { return a && b && *a == *b; };
  if (!any_exact)
    return pair_numbers(
        om.size(), nm.size(), [&](size_t i, size_t j) { return same_value(how.value_o[i], how.value_n[j]); },
        [&](size_t i, size_t j) { return how.unit_o[i] == how.unit_n[j]; }, how);
  // The others pair among themselves as before.
  std::vector<size_t> ro, rn;
  for (size_t i = 0; i < om.size(); ++i)
    if (!taken[i]) ro.push_back(i);
  for (size_t j = 0; j < nm.size(); ++j)
    if (exact[j] < 0) rn.push_back(j);
  Pairing rest;
  rest.equal_leftovers = how.equal_leftovers;
  rest.tolerance = 0;
  const bool grouped = how.group_o.size() == om.size() && how.group_n.size() == nm.size();
  for (size_t i : ro) {
    rest.value_o.push_back(how.value_o[i]);
    rest.unit_o.push_back(how.unit_o[i]);
    if (grouped) rest.group_o.push_back(how.group_o[i]);
  }
  for (size_t j : rn) {
    rest.value_n.push_back(how.value_n[j]);
    rest.unit_n.push_back(how.unit_n[j]);
    if (grouped) rest.group_n.push_back(how.group_n[j]);
  }
  std::vector<long> partner = exact;
  for (const Pair& p : pair_numbers(
           ro.size(), rn.size(), [&](size_t i, size_t j) { return same_value(rest.value_o[i], rest.value_n[j]); },
           [&](size_t i, size_t j) { return rest.unit_o[i] == rest.unit_n[j]; }, rest))
    partner[rn[p.n]] = static_cast<long>(ro[p.o]);
  std::vector<Pair> pairs;
  for (size_t j = nm.size(); j-- > 0;)
    if (partner[j] >= 0) pairs.push_back(Pair{static_cast<size_t>(partner[j]), j});
  return pairs;
}

Pairing piece_groups(u32v orig, const std::vector<long>& orig_starts, u32v text, const std::vector<long>& text_starts) {
  Pairing how;
  how.equal_leftovers = true;
  const std::vector<u32> po = _split_sents(orig), pn = _split_sents(text);
  if (po.size() != pn.size()) return how;
  // Starts come in text order: one walk over the pieces serves them all.
  auto index = [](const std::vector<u32>& pieces, const std::vector<long>& starts) {
    std::vector<size_t> out;
    size_t k = 0;
    long end = static_cast<long>(pieces[0].size());
    for (long s : starts) {
      while (k + 1 < pieces.size() && s >= end) end += static_cast<long>(pieces[++k].size());
      out.push_back(k);
    }
    return out;
  };
  how.group_o = index(po, orig_starts);
  how.group_n = index(pn, text_starts);
  return how;
}

}  // namespace zerafin::numbers
