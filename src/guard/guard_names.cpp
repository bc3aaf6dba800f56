// The fact guard's name verdict: every name of a source paragraph (person, place,
// organisation, quoted name) is still named by its rewrite, in full, in a contained or short
// form or by a usual alias, and none has become another name.
//
// A name is lost only when it is certain to be a name (the finder's `strong`): a word the
// dictionary merely tags as a place or a description named by its kind word (人民医院) says
// too little alone. A name became another when the rewrite holds, where it stood, a name the
// source lacks of the same kind: that is caught whenever one of the two is certain, and for two
// descriptions or two weaker names when nothing else explains the pair (they share no
// character before their kind words, or they stand in the same words).
#include <algorithm>
#include <cstdint>

#include "guard/guard_internal.h"
#include "common/words.h"

namespace zerafin::guard::detail {

namespace {

struct Found {
  u32 text;
  Name name;
};

std::vector<Found> names_of(u32v t) {
  std::vector<Found> out;
  for (const Name& n : find_names(t)) {
    // The shore or the side of a place (湖畔 of 青海湖畔) says where, it names nothing.
    if (n.kind == NameKind::Place && n.size() == 2 && contains(u32v(U"畔边旁岸"), t[n.end - 1])) continue;
    out.push_back({u32(t.substr(n.begin, n.size())), n});
  }
  return out;
}

// The rewrite's names, with the words shaped like a person of the source that no context
// marks: the source names 周敏, the rewrite writes 按周炜的说法. Such a word counts as certain.
std::vector<Found> result_names(u32v orig, u32v text, const std::vector<Found>& src) {
  std::vector<Found> res = names_of(text);
  for (const Found& p : src) {
    if (p.name.kind != NameKind::Person || p.text.size() > 4 || p.text.size() < 2) continue;
    const char32_t sur = p.text[0];
    for (size_t at = text.find(sur); at != u32v::npos; at = text.find(sur, at + 1)) {
      const size_t end = at + p.text.size();
      if (end > text.size() || text.substr(at, p.text.size()) == p.text) continue;
      const u32v cand = text.substr(at, p.text.size());
      if (contains(orig, cand) || !person_shaped(text, at, end)) continue;
      bool known = false;
      for (Found& r : res)
        if (r.name.begin < end && at < r.name.end) {
          known = true;
          // the same word read as a person on weaker grounds
          if (r.name.kind == NameKind::Person && r.name.begin == at && r.name.end == end) r.name.strong = true;
        }
      if (known) continue;
      Name n;
      n.begin = at, n.end = end, n.kind = NameKind::Person, n.strong = true, n.group = SIZE_MAX;
      res.push_back({u32(cand), n});
    }
  }
  return res;
}

// The whole name a found name belongs to: the names of its group put together (江苏省苏州市
// 工业和信息化局 for each of its three pieces).
u32 group_text(u32v t, const std::vector<Found>& all, size_t i) {
  size_t b = i, e = i;
  while (b > 0 && all[b - 1].name.group == all[i].name.group && all[b - 1].name.end == all[b].name.begin) --b;
  while (e + 1 < all.size() && all[e + 1].name.group == all[i].name.group && all[e].name.end == all[e + 1].name.begin)
    ++e;
  return u32(t.substr(all[b].name.begin, all[e].name.end - all[b].name.begin));
}

// Where the units of a compound name end inside it: after each kind word that closes a body
// or a place of three characters or more within it (中国人民银行 | 雄安新区 | 营业管理部,
// 中南大学 | 湘雅).
std::vector<size_t> unit_cuts(u32v whole) {
  std::vector<size_t> cuts;
  size_t start = 0;
  // A kind word of one character that ends a common word (会 of 社会 in 中国社会科学院) closes
  // no unit.
  auto closes = [&](size_t e) {
    const u32 k = kind_word(whole.substr(start, e - start));
    if (k.empty()) return false;
    if (k.size() > 1) return true;
    const u32v pair = whole.substr(e - 2, 2);
    const WordTag tag = word_tag(pair);
    return !(word_freq(pair) >= 1000 && tag != WordTag::Org && tag != WordTag::Place && kind_word(pair).empty() &&
             pair != k);
  };
  for (size_t e = 3; e + 2 <= whole.size(); ++e)
    if (e - start >= 3 && closes(e) && kind_word(whole.substr(start, e - start + 1)).empty()) {
      cuts.push_back(e);
      start = e;
    }
  return cuts;
}

// Index of the class of kind words `k` is in, or -1.
long kind_class(u32v k) {
  for (size_t i = 0; i < KIND_CLASSES.size(); ++i)
    for (u32v x : KIND_CLASSES[i])
      if (x == k) return static_cast<long>(i);
  return -1;
}

// The name without the scope that opens it (林业和草原局 of 国家林业和草原局), or "".
u32v without_scope(u32v full) {
  for (u32v q : {U"国家", U"中国", U"全国", U"中央"})
    if (full.size() > q.size() + 2 && full.substr(0, q.size()) == q) return full.substr(q.size());
  return u32v();
}

// `shorter` abbreviates `full`: its characters stand in `full` in order, the first one first
// and the last one from its kind word, not as one piece of it (北大 for 北京大学, 中科院 for
// 中国科学院; 北京 is not 北京市气象台).
bool abbreviates(u32v shorter, u32v full) {
  // 国家林草局 and 林草局 for 国家林业和草原局.
  if (const u32v rest = without_scope(full); !rest.empty() && shorter.size() >= 2) {
    const u32v scope = full.substr(0, full.size() - rest.size());
    if (shorter.substr(0, std::min(shorter.size(), scope.size())) == scope && shorter.size() > scope.size() + 1 &&
        abbreviates(shorter.substr(scope.size()), rest))
      return true;
    if (shorter[0] != full[0] && abbreviates(shorter, rest)) return true;
  }
  if (shorter.size() < 2 || shorter.size() >= full.size() || shorter[0] != full[0]) return false;
  if (contains(full, shorter)) return false;
  const u32 suf = kind_word(full);
  // A name of two words and no kind word by the first character of each (南航 for 南方航空).
  if (suf.empty() && shorter.size() == 2 && full.size() == 4 && is_dict_word(full.substr(0, 2)) &&
      is_dict_word(full.substr(2)) && shorter[1] == full[2])
    return true;
  if (suf.empty()) return false;
  // A firm's short name may leave out its kind word (中国石化 for 中国石油化工集团有限公司).
  const bool firm = kind_class(suf) == kind_class(U"公司");
  if (!contains(u32v(suf), shorter.back()) && !firm) return false;
  // The characters kept, in order; left out in two places at least: one block left out makes
  // another name (中国银行 is not 中国人民银行).
  size_t j = 0, gaps = 0;
  bool in_gap = false;
  for (char32_t c : full) {
    if (j < shorter.size() && shorter[j] == c) {
      ++j;
      in_gap = false;
    } else if (j > 0 && j < shorter.size() && !in_gap) {
      ++gaps;
      in_gap = true;
    }
  }
  if (firm && !contains(u32v(suf), shorter.back())) ++gaps;  // the kind word left out
  // The rest of the kind word after the character kept (学 of 浙大 for 浙江大学).
  if (j == shorter.size() && shorter.back() != full.back()) ++gaps;
  return j == shorter.size() && gaps >= 2;
}

// A usual short name of `full` (央行 for 中国人民银行, 住建委 for 市住房和城乡建设委员会) that
// `text` holds.
bool alias_in(u32v full, u32v text) {
  for (const auto& [name, alias] : NAME_ALIASES)
    if (contains(full, name) && !contains(full, alias) && contains(text, alias)) return true;
  return false;
}

bool all_of_cjk(u32v s) { return std::all_of(s.begin(), s.end(), is_cjk); }

// `t` qualifies the proper head of a name that it opens: a place (`place` set), a kind word of
// one character (市 of 市住建委), the country's own scope words, a time or a function word.
bool is_qualifier(u32v t, bool& place) {
  const WordTag tag = word_tag(t);
  place = is_place_name(t) || (t.size() >= 2 && tag == WordTag::Place);
  return place || (t.size() == 1 && contains(u32v(U"省市县区镇乡村"), t[0])) || t == U"国家" || t == U"全国" ||
         t == U"中央" || tag == WordTag::Time || (t.size() == 1 && (tag == WordTag::Prep || tag == WordTag::Pronoun));
}

// `rest` stands in `text` other than right after the head of another name (无锡工业园区 does
// not hold 苏州工业园区 without its place).
bool stands_alone(u32v orig, u32v text, u32v rest) {
  const std::vector<Word> words = cut_words(text);
  for (size_t at = text.find(rest); at != u32v::npos; at = text.find(rest, at + 1)) {
    // The word of the rewrite right before it: another head when the source lacks it
    // (无锡 | 工业园区, 凤凰 | 国际机场).
    bool other = false;
    for (const Word& w : words) {
      // the word holding the character before it, which may run on into it (燕京啤酒 | 股份)
      if (at == 0 || w.begin >= at || w.end < at || w.size() < 2) continue;
      const u32v word = text.substr(w.begin, w.size());
      if (all_of_cjk(word) && !contains(orig, word) && w.tag != WordTag::Time && w.tag != WordTag::Verb &&
          w.tag != WordTag::Prep && w.tag != WordTag::Pronoun && w.tag != WordTag::Adverb)
        other = true;
    }
    if (!other) return true;
  }
  return false;
}

// `rest` read alone is one certain name (丰田汽车公司, 住建委), not a description (国际机场).
bool proper_rest(u32v rest) {
  for (const Name& n : find_names(rest))
    if (n.begin == 0 && n.end == rest.size()) return n.strong && !n.generic;
  return false;
}

// A contained form of `name` that `text` holds: the name without the words that qualify its
// proper head, kind word kept (住建委 for 市住建委, 信息通信研究院 for 中国信息通信研究院,
// 首都机场 for 今天上午首都机场, 统计局 for 国家统计局). With `places_of` given (reading a name
// of the rewrite against the source), a place dropped must stand in it (天津国安队 is no form
// of 北京国安队). `free_cuts`: offsets where the pieces of a name found in pieces begin.
bool contained_in(u32v name, u32v text, const u32v* places_of, u32v orig, const std::vector<size_t>& free_cuts = {}) {
  const u32 kind = kind_word(name);
  if (kind.empty()) return false;
  // Every way to read a prefix as qualifiers, as the dictionary knows its words (the name may
  // be one word of it: 日本丰田汽车公司, 长江 | 三峡集团). reach[e]: 0 no way to offset e; 1
  // with qualifiers only; 2 with a place the dictionary merely tags as one (日本).
  std::vector<int> reach(name.size() + 1, 0);
  reach[0] = 1;
  for (size_t b = 0; b < name.size(); ++b) {
    if (!reach[b]) continue;
    for (size_t e = b + 1; e <= std::min(name.size(), b + 4); ++e) {
      bool place = false;
      const u32v t = name.substr(b, e - b);
      if (!is_qualifier(t, place)) continue;
      if (place && places_of && !contains(*places_of, t)) continue;
      const int how = reach[b] == 2 || (place && !is_place_name(t)) ? 2 : 1;
      if (!reach[e] || how < reach[e]) reach[e] = how;
      const u32v rest = name.substr(e);
      if (rest.size() < kind.size() + 2) continue;
      if (places_of) {
        if (contains(text, rest)) return true;
        continue;
      }
      // The source's name keeps its proper head: what is dropped is a place the dictionary lists
      // with its forms (长江 | 三峡集团) or a piece of the group of its own (中国 |
      // 信息通信研究院), or what is left is a certain name by itself (日本 | 丰田汽车公司).
      const bool free = std::find(free_cuts.begin(), free_cuts.end(), e) != free_cuts.end() || reach[e] == 1;
      if ((free || proper_rest(rest)) && stands_alone(orig, text, rest)) return true;
    }
  }
  return false;
}

// Abbreviations of up to five characters of `full` in `text` (北大, 中科院, 国家林草局): the
// first character, then any characters of the name in order, the last one from its kind word.
bool abbreviation_in(u32v full, u32v text) {
  if (full.size() < 3 || full.size() > 12 || kind_word(full).empty()) return false;
  const u32v rest = without_scope(full);
  // It ends where a word of the rewrite ends: 中国科学 of 中国科学院 or 中国科学家 is no short
  // form of 中国社会科学院.
  const std::vector<size_t> bounds = word_bounds(text);
  for (size_t at = 0; at + 2 <= text.size(); ++at) {
    if (text[at] != full[0] && (rest.empty() || text[at] != rest[0])) continue;
    for (size_t len = 2; len <= 5 && at + len <= text.size(); ++len)
      if (std::binary_search(bounds.begin(), bounds.end(), at + len) && abbreviates(text.substr(at, len), full))
        return true;
  }
  return false;
}

// `w` stands in `text` as a word of its own (部 of 该部, not of 部门).
bool whole_word_in(u32v text, u32v w) {
  const std::vector<size_t> bounds = word_bounds(text);
  for (size_t at = text.find(w); at != u32v::npos; at = text.find(w, at + 1))
    if (on_bounds(bounds, at, at + w.size())) return true;
  return false;
}

// `name` without 国际 before its kind word (白云机场 for 白云国际机场), or `name` itself.
u32 without_international(u32v name) {
  const u32 kind = kind_word(name);
  const u32v intl = U"国际";
  if (kind.empty() || name.size() < kind.size() + intl.size() + 2) return u32(name);
  const size_t at = name.size() - kind.size() - intl.size();
  if (name.substr(at, intl.size()) != intl) return u32(name);
  return u32(name.substr(0, at)) + kind;
}

// `kind` stands in `text` as the whole mention of a thing: a word of its own opening a clause
// or after a demonstrative (新区公交集团, 该园区), not the end of another name (巫家坝国际机场).
bool kind_alone(u32v text, u32v kind) {
  const std::vector<size_t> bounds = word_bounds(text);
  for (size_t at = text.find(kind); at != u32v::npos; at = text.find(kind, at + 1))
    if (on_bounds(bounds, at, at + kind.size()) &&
        (at == 0 || !is_cjk(text[at - 1]) || contains(u32v(U"该这本此那全"), text[at - 1])))
      return true;
  return false;
}

// How the rewrite still names the source's name `i`: 2 whole, 1 in another form (contained,
// without its kind word, abbreviated, by an alias, by its kind word alone in a later mention),
// 0 not at all.
int named_as(u32v orig, const std::vector<Found>& src, size_t i, u32v text, bool* by_kind = nullptr) {
  const Found& n = src[i];
  if (contains(text, n.text)) return 2;
  if (n.name.kind == NameKind::Person) return 0;
  // A name with its Latin code (中国东方航空MU5101): the code kept and the name in a short form
  // (东航MU5101).
  if (size_t cut = n.text.size(); n.name.kind == NameKind::Proper) {
    while (cut > 0 && !is_cjk(n.text[cut - 1])) --cut;
    const u32v head = u32v(n.text).substr(0, cut), code = u32v(n.text).substr(cut);
    if (cut >= 2 && code.size() >= 2 && contains(text, code)) {
      for (size_t at = text.find(code); at != u32v::npos; at = text.find(code, at + 1))
        for (size_t len = 2; len <= std::min<size_t>(at, 5); ++len) {
          const u32v before = text.substr(at - len, len);
          if (before == head.substr(std::min(head.size(), head.size() - len)) || abbreviates(before, head)) return 1;
        }
    }
  }
  for (const u32& f : name_short_forms(n.text, n.name.kind))
    if (contains(text, f)) return 1;
  const u32 whole = group_text(orig, src, i);
  // Where the pieces of the group begin, as offsets into the group's text.
  std::vector<size_t> cuts;
  size_t first = i;
  while (first > 0 && src[first - 1].name.group == n.name.group && src[first - 1].name.end == src[first].name.begin)
    --first;
  for (size_t j = first; j < src.size() && src[j].name.group == n.name.group; ++j)
    cuts.push_back(src[j].name.begin - src[first].name.begin);
  if (alias_in(n.text, text) || abbreviation_in(n.text, text) || contained_in(n.text, text, nullptr, orig)) return 1;
  if (alias_in(whole, text) || abbreviation_in(whole, text) || contained_in(whole, text, nullptr, orig, cuts)) return 1;
  // A team named for its country where the rewrite keeps another of that country's teams the
  // source names (中国队 for 中国女排).
  if (n.name.kind == NameKind::Org && n.text.size() >= 3 && n.text.back() == U'队') {
    const u32v head = u32v(n.text).substr(0, n.text.size() - 1);
    for (const Found& f : src)
      if (&f != &n && f.text.size() > head.size() && u32v(f.text).substr(0, head.size()) == head &&
          is_place_name(head) && contains(text, f.text))
        return 1;
  }
  // A sub-unit named without the body it belongs to (中南大学湘雅 -> 湘雅, 中国人民银行雄安新区
  // 营业管理部 -> 营业管理部): the name's tail from one of its units on stands in the rewrite, and
  // what is left out before it holds an organisation, not only places.
  const size_t base = src[first].name.begin;
  for (size_t cut : unit_cuts(whole)) {
    if (n.name.begin - base >= cut) break;
    bool body = false;
    for (size_t j = first; j < src.size() && src[j].name.group == n.name.group; ++j)
      if (src[j].name.kind == NameKind::Org && src[j].name.begin - base < cut) body = true;
    const u32v tail = u32v(whole).substr(cut);
    if (body && contains(text, tail) && stands_alone(orig, text, tail)) return 1;
  }
  // The kind word alone for a description, for a later mention of a name the source gave
  // before (苏州大学 ... 苏州大学 -> 大学), or a kind word of two characters or more that says
  // which one by itself where the article named it before (雄安新区 -> 新区).
  const u32 kind = kind_word(n.text);
  if (!kind.empty() && whole_word_in(text, kind) && (n.name.generic || orig.find(n.text) < n.name.begin)) return 1;
  // Without the word that only says it serves other countries (广州白云国际机场 -> 白云机场).
  for (const u32v full : {u32v(n.text), u32v(whole)})
    if (const u32 plain = without_international(full); plain.size() < full.size())
      if (contains(text, plain) || contained_in(plain, text, nullptr, orig)) return 1;
  if (kind.size() >= 2 && kind_alone(text, kind)) {
    if (by_kind) *by_kind = true;
    return 1;
  }
  return 0;
}

// The characters `a` and `b` have in common, each counted as often as both have it.
size_t shared_chars(u32v a, u32v b) {
  u32 rest(b);
  size_t n = 0;
  for (char32_t c : a)
    if (const size_t at = rest.find(c); at != u32::npos) {
      rest.erase(at, 1);
      ++n;
    }
  return n;
}

// Two kind words of one kind: the same, or of one class (园区 and 新区).
bool same_kind(u32v a, u32v b) {
  if (a.empty() || b.empty()) return false;
  return a == b || (kind_class(a) >= 0 && kind_class(a) == kind_class(b));
}

// The kind word of a name, and for a place of nature named in two characters its last one
// (江 of 漓江, as of 桃花江).
u32 guard_kind(const Found& f) {
  u32 k = kind_word(f.text);
  if (k.empty() && f.name.kind == NameKind::Place && f.text.size() == 2 && contains(u32v(U"江河湖山岛峰"), f.text[1]))
    k = f.text.substr(1);
  return k;
}

// One of two places is a city, a county or a province named with its kind word, the other is
// named without one (普洱市 and 临沧).
bool city_without_kind(const Found& n, const Found& m) {
  if (n.name.kind != NameKind::Place || m.name.kind != NameKind::Place) return false;
  const u32 a = kind_word(n.text), b = kind_word(m.text);
  if (a.empty() == b.empty()) return false;
  // The one without a kind word names a place by itself (临沧), not a verb the dictionary also
  // tags as a place (上山).
  const Found& bare = a.empty() ? n : m;
  if (!bare.name.strong && !is_place_name(bare.text)) return false;
  return kind_class(a.empty() ? b : a) == kind_class(U"市");
}

// How much `m`, a name the rewrite has and the source lacks, looks like standing where the
// source's `n` stood: 0 when it cannot, else higher for the closer shape.
int replacement_score(const Found& n, const Found& m) {
  // Two names opening their clauses before the same kind of word: one stands for the other,
  // whatever kinds the dictionary gives them (比亚迪 and 吉利).
  if (n.name.subject && m.name.subject && !n.name.strong && !m.name.strong) return 1;
  const NameKind a = n.name.kind, b = m.name.kind;
  const u32 sa = guard_kind(n), sb = guard_kind(m);
  const long dl = static_cast<long>(n.text.size()) - static_cast<long>(m.text.size());
  const size_t shared = shared_chars(n.text, m.text);
  int score = 0;
  if (a == NameKind::Person || b == NameKind::Person) {
    if (a != b || dl > 1 || dl < -1) return 0;
    score = 2;
  } else if (a == NameKind::Proper || b == NameKind::Proper) {
    // The dictionary's kinds of names it merely lists are a guess (特斯拉 a person, 福特 a
    // place): two such names of no kind word may stand for each other.
    if (a != b && (n.name.strong || m.name.strong || !sa.empty() || !sb.empty())) return 0;
    score = a == b ? 2 : 1;
  } else if (!sa.empty() || !sb.empty()) {
    // Places and organisations with a kind word: the same kind word (海淀区 -> 丰台区), or
    // one of the same kind (工业和信息化部 -> 国家发展改革委).
    if (sa == sb) {
      score = 3;
    } else if (!sa.empty() && !sb.empty() && kind_class(sa) >= 0 && kind_class(sa) == kind_class(sb)) {
      score = 2;
    } else if (city_without_kind(n, m)) {
      score = 1;  // 普洱市 -> 临沧
    } else {
      return 0;
    }
  } else {
    if (a != b || dl > 1 || dl < -1) return 0;
    score = 1;
  }
  if (dl == 0) ++score;
  score += static_cast<int>(std::min<size_t>(shared, 2));
  return score;
}

// The number of characters `a` at [ab, ae) of `s` and `b` at [bb, be) of `t` share in the
// words right around them (up to four on each side), counting only letters, digits and
// ideographs.
size_t shared_surroundings(u32v s, size_t ab, size_t ae, u32v t, size_t bb, size_t be) {
  auto text_char = [](char32_t c) { return is_cjk(c) || is_ascii_alnum(c); };
  size_t n = 0;
  for (size_t k = 1; k <= 4 && k <= ab && k <= bb && s[ab - k] == t[bb - k]; ++k)
    if (text_char(s[ab - k])) ++n;
  for (size_t k = 0; k < 4 && ae + k < s.size() && be + k < t.size() && s[ae + k] == t[be + k]; ++k)
    if (text_char(s[ae + k])) ++n;
  return n;
}

// `m` of the rewrite stands in the words that stood around `n` in the source (对越南、泰国 ->
// 对印尼、泰国): two characters of them at least.
bool stands_in_place(u32v orig, const Found& n, u32v text, const Found& m) {
  for (size_t at = orig.find(n.text); at != u32v::npos; at = orig.find(n.text, at + 1))
    if (shared_surroundings(orig, at, at + n.text.size(), text, m.name.begin, m.name.end) >= 2) return true;
  return false;
}

// `n` is the country's own scope word right before more ideographs of a name: 中国南方航空,
// not 中国的 or 中国、.
bool opens_a_name(u32v orig, const Found& n) {
  if (n.text != U"中国" && n.text != U"国家") return false;
  if (n.name.end + 2 > orig.size() || !is_cjk(orig[n.name.end]) || !is_cjk(orig[n.name.end + 1])) return false;
  const WordTag tag = word_tag(orig.substr(n.name.end, 1));
  return !contains(u32v(U"的和与及在是为对将把被从向也都就"), orig[n.name.end]) && tag != WordTag::Prep &&
         tag != WordTag::Conj && tag != WordTag::Particle;
}

struct Change {
  const Found* lost = nullptr;   // the source's name
  const Found* stand = nullptr;  // the rewrite's name in its place, or none
  bool may_go = false;           // a leading place or body whose group is still named
};

// True when the rewrite's `r` is the source's name in some form: its text, a short or
// contained form, an abbreviation or alias either way, or a longer reading around a source name
// (今天上午首都机场 for 首都机场).
bool known_in_source(u32v orig, const std::vector<Found>& src, const Found& r) {
  if (contains(orig, r.text)) return true;
  for (const u32& f : name_short_forms(r.text, r.name.kind))
    if (contains(orig, f)) return true;
  if (r.name.kind != NameKind::Person && (alias_in(r.text, orig) || contained_in(r.text, orig, &orig, orig)))
    return true;
  for (const auto& [name, alias] : NAME_ALIASES)
    if (r.text == alias && contains(orig, name)) return true;
  for (const Found& s : src)
    if (abbreviates(r.text, s.text) || abbreviates(s.text, r.text)) return true;
  for (const Found& s : src)
    if (const u32 plain = without_international(s.text); plain.size() < s.text.size() && contains(plain, r.text))
      return true;
  // A compound of such forms: a short form or alias of a source's body before a piece the
  // source writes (央行 | 雄安新区, 中国科大 | 计算机学院).
  for (size_t p = 2; p + 2 <= r.text.size(); ++p) {
    const u32v left = u32v(r.text).substr(0, p), right = u32v(r.text).substr(p);
    // The piece after the short form is a whole name of the source or a unit of one.
    bool piece = false;
    for (size_t i = 0; i < src.size() && !piece; ++i) {
      if (src[i].text == right) piece = true;
      const u32 whole = group_text(orig, src, i);
      for (size_t cut : unit_cuts(whole))
        if (u32v(whole).substr(cut) == right) piece = true;
    }
    if (!piece) continue;
    // A place or zone the source writes before it (穿山港区 | 铁路集装箱中心站).
    if (contains(orig, left) && (is_place_name(left) || !kind_word(left).empty())) return true;
    for (const auto& [name, alias] : NAME_ALIASES)
      if (left == alias && contains(orig, name)) return true;
    for (size_t i = 0; i < src.size(); ++i) {
      if (abbreviates(left, src[i].text)) return true;
      const u32 whole = group_text(orig, src, i);
      for (size_t cut : unit_cuts(whole))
        if (abbreviates(left, u32v(whole).substr(0, cut))) return true;
    }
  }
  return false;
}

// `y` reads as a name: words of a name, no function or time word, and a word the dictionary
// lists as a name or a character it leaves alone as a noun (翼 of 翼支付); not a description
// of common words (新功能, 手机支付, 该平台).
bool name_shaped(u32v y) {
  bool proper = false;
  for (const Word& w : cut_words(y)) {
    const u32v t = y.substr(w.begin, w.size());
    if (!all_of_cjk(t)) return false;
    switch (w.tag) {
      case WordTag::Person:
      case WordTag::Place:
      case WordTag::Org:
      case WordTag::Proper:
      case WordTag::Abbrev: proper = true; break;
      case WordTag::Noun:
      case WordTag::None:
      case WordTag::Other:
        if (t.size() == 1 && !contains(u32v(U"的了是和与及在对把被也都就这那该其此每各某本"), t[0])) proper = true;
        break;
      case WordTag::Verb:
      case WordTag::Adj:
        if (t.size() == 1) return false;
        break;
      default: return false;
    }
  }
  return proper;
}

// Another name stands in the very slot of the source's `s`: after the same mark (or at the
// start) and before the same words, two characters of text at least (，支付宝“碰一下” ->
// ，翼支付“碰一下”), whatever the dictionary knows of either.
bool another_in_its_slot(u32v orig, const Found& s, u32v text) {
  auto text_char = [](char32_t c) { return is_cjk(c) || is_ascii_alnum(c); };
  for (size_t at = orig.find(s.text); at != u32v::npos; at = orig.find(s.text, at + 1)) {
    const size_t e = at + s.text.size();
    const char32_t before = at == 0 ? 0 : orig[at - 1];
    if (before && text_char(before)) continue;
    size_t k = 0, chars = 0;
    for (; k < 4 && e + k < orig.size(); ++k)
      if (text_char(orig[e + k])) ++chars;
    if (chars < 2) continue;
    const u32v after = orig.substr(e, k);
    for (size_t p = text.find(after); p != u32v::npos; p = text.find(after, p + 1)) {
      size_t b = p;
      while (b > 0 && is_cjk(text[b - 1]) && p - b < 7) --b;
      if (p - b < 2 || p - b > 6 || (before == 0) != (b == 0) || (b > 0 && text[b - 1] != before)) continue;
      const u32v y = text.substr(b, p - b);
      // One written in the characters of the other is its short or its full form (长三角 and
      // 长江三角洲).
      auto within = [](u32v a, u32v w) {
        size_t j = 0;
        for (char32_t c : w)
          if (j < a.size() && a[j] == c) ++j;
        return j == a.size();
      };
      if (!contains(orig, y) && !within(s.text, y) && !within(y, s.text) && name_shaped(y)) return true;
    }
  }
  return false;
}

// The names of `orig` that `text` no longer names, each with the rewrite's name that took its
// place when there is one.
std::vector<Change> name_changes(u32v orig, u32v text, const std::vector<Found>& src, const std::vector<Found>& res) {
  // Names of the rewrite that the source does not have in any form.
  std::vector<const Found*> fresh;
  for (const Found& r : res)
    if (!known_in_source(orig, src, r)) fresh.push_back(&r);
  std::vector<int> form(src.size());
  std::vector<bool> kept(src.size());
  std::vector<char> by_kind(src.size(), 0);
  for (size_t i = 0; i < src.size(); ++i) {
    bool k = false;
    form[i] = named_as(orig, src, i, text, &k);
    by_kind[i] = k;
    // Not where the rewrite names another thing of that kind or a place the source lacks
    // (苏州工业园区 -> 无锡工业园区 ... 园区).
    if (k)
      for (const Found* f : fresh)
        if (contains(f->text, kind_word(src[i].text)) ||
            (f->name.strong && !f->name.generic && f->name.kind != NameKind::Person))
          form[i] = 0;
    kept[i] = form[i] > 0;
  }
  std::vector<Change> out;
  std::vector<bool> used(fresh.size(), false);
  for (size_t i = 0; i < src.size(); ++i) {
    if (form[i] == 2) continue;
    // A place that leads its group may go when a later name of the group stays (江苏省苏州市
    // written as 苏州). It is a change only when another place stands in its stead.
    bool later_kept = false;
    for (size_t j = i + 1; j < src.size() && src[j].name.group == src[i].name.group; ++j)
      if (kept[j] && !src[j].name.generic && (src[j].name.strong || src[j].name.kind == NameKind::Place))
        later_kept = true;
    // The body a unit belongs to may go the same way (四川大学华西医院 -> 华西医院).
    // And so may the country's name opening a body's or a firm's name the finder did not read
    // (中国 of 中国南方航空 -> 南航).
    const bool may_go = (later_kept && (src[i].name.kind == NameKind::Place || src[i].name.kind == NameKind::Org)) ||
                        opens_a_name(orig, src[i]);
    Change ch{&src[i], nullptr, may_go};
    int best = 0;
    size_t best_k = 0;
    for (size_t k = 0; k < fresh.size(); ++k) {
      if (used[k]) continue;
      const int sc = replacement_score(src[i], *fresh[k]);
      if (sc > best) best = sc, best_k = k;
    }
    if (best > 0) {
      ch.stand = fresh[best_k];
      used[best_k] = true;
    }
    // Named in another form only, it changed when a name of the same kind word took its place
    // (苏州 kept, 苏州市 written as 杭州市).
    // Named by its kind word alone, any name that took its place changed it.
    if (form[i] == 1 && (!ch.stand || !(by_kind[i] || same_kind(kind_word(ch.stand->text), kind_word(src[i].text)) ||
                                        city_without_kind(src[i], *ch.stand)))) {
      if (ch.stand) used[best_k] = false;
      continue;
    }
    if (ch.stand || !may_go) out.push_back(ch);
    // Gone without a name of the finder in its place, but with another name in its very slot:
    // a change that cannot be written back (no lost name to pair it with).
    if (!ch.stand && form[i] == 0 && !(src[i].name.kind == NameKind::Person && src[i].name.strong) &&
        another_in_its_slot(orig, src[i], text))
      out.push_back({nullptr, nullptr, false});
  }
  // A name of the rewrite that ends as a name of the source in pieces ends, with another
  // beginning (上海 | 天文台 -> 紫金山天文台, 青岛 | 啤酒股份有限公司 -> 燕京啤酒股份有限公司).
  for (size_t k = 0; k < fresh.size(); ++k) {
    if (used[k]) continue;
    const Found& r = *fresh[k];
    for (size_t i = 0; i + 1 < src.size() && !used[k]; ++i) {
      if (src[i + 1].name.group != src[i].name.group || (i > 0 && src[i - 1].name.group == src[i].name.group)) continue;
      size_t last = i + 1;
      while (last + 1 < src.size() && src[last + 1].name.group == src[i].name.group) ++last;
      const u32 whole = group_text(orig, src, i);
      const u32& tail = src[last].text;
      if (form[i] > 0 || contains(text, whole) || r.text.size() <= tail.size() || tail.size() < 2 ||
          r.text.substr(r.text.size() - tail.size()) != tail)
        continue;
      out.push_back({&src[i], fresh[k], false});
      used[k] = true;
    }
  }
  // A certain name the source does not have in any form, standing where a name of the source
  // of its kind stands elsewhere (广东 kept in 广东省湛江市, 广东湛江 written as 广东茂名).
  // Or ending with a kind word of two characters or more that the source writes after another
  // head the finder did not read as a name (三星堆遗址 -> 金沙遗址).
  for (size_t k = 0; k < fresh.size(); ++k) {
    const Found& r = *fresh[k];
    if (used[k] || !r.name.strong || r.name.generic || r.name.kind == NameKind::Proper) continue;
    bool change = false;
    for (const Found& s : src)
      if (s.name.kind == r.name.kind && stands_in_place(orig, s, text, r)) change = true;
    const u32 kind = kind_word(r.text);
    // With a kind word of one character, the source's head must be a name the dictionary lists
    // and the new name of the same length (绕行潜山路 -> 改走黄山路; not 这座城市).
    if (!change && !kind.empty() && (kind.size() >= 2 || r.text.size() == 3))
      for (size_t at = orig.find(kind); at != u32v::npos && !change; at = orig.find(kind, at + 1)) {
        if (at < 2) continue;
        const u32v head = orig.substr(at - 2, 2);
        if (kind.size() == 1) {
          const WordTag tag = word_tag(head);
          if (!is_place_name(head) && tag != WordTag::Place && tag != WordTag::Proper && tag != WordTag::Org) continue;
        }
        bool plain = std::all_of(head.begin(), head.end(), is_cjk);
        for (char32_t ch : head)
          if (contains(u32v(U"的了在和与及对把被将从到向由是为之其这那该本各某每全"), ch)) plain = false;
        if (plain && !contains(text, orig.substr(at - 2, 2 + kind.size())) && !contains(orig, r.text.substr(0, 2)))
          change = true;
      }
    if (change) out.push_back({nullptr, fresh[k], false});
  }
  return out;
}

bool certain(const Found& f) { return f.name.strong && !f.name.generic; }

// A change the guard acts on: a name became another name (one of the two certain to be a
// name, or two descriptions of one kind that share nothing but their kind word, or two names
// standing in the same words), or a certain name is gone.
bool is_fault(u32v orig, u32v text, const Change& c) {
  if (!c.lost) return true;
  if (!c.stand) return certain(*c.lost) && !c.may_go;
  const Found& s = *c.lost;
  const Found& r = *c.stand;
  if (certain(s) || certain(r)) return true;
  if (s.name.subject && r.name.subject) return true;
  // Two descriptions of one kind: another name when their heads share less than half their
  // characters (人民医院 -> 中医院, 文化宫站 -> 体育馆站; 终点站 -> 终点车站 says the same).
  const u32 ks = guard_kind(s), kr = guard_kind(r);
  // Two bodies the dictionary lists as names of their own, of one kind: neither is a short
  // form of the other (known_in_source), so they are two bodies (中国社会科学院 -> 中国科学院).
  if (same_kind(ks, kr) && s.name.kind == NameKind::Org && r.name.kind == NameKind::Org &&
      word_tag(s.text) == WordTag::Org && word_tag(r.text) == WordTag::Org)
    return true;
  if (same_kind(ks, kr)) {
    const u32v hs = u32v(s.text).substr(0, s.text.size() - ks.size()),
               hr = u32v(r.text).substr(0, r.text.size() - kr.size());
    const u32v shorter = hs.size() <= hr.size() ? hs : hr, longer = hs.size() <= hr.size() ? hr : hs;
    if (2 * shared_chars(shorter, longer) < longer.size()) return true;
  }
  return stands_in_place(orig, s, text, r);
}

}  // namespace

std::string name_fault(u32v orig, u32v text) {
  const std::vector<Found> src = names_of(orig);
  if (src.empty()) return "";
  const std::vector<Found> res = result_names(orig, text, src);
  for (const Change& c : name_changes(orig, text, src, res))
    if (is_fault(orig, text, c)) return "names";
  return "";
}

u32 repair_names(u32v orig, u32v text) {
  const std::vector<Found> src = names_of(orig);
  const std::vector<Found> res = result_names(orig, text, src);
  const std::vector<Change> changes = name_changes(orig, text, src, res);
  u32 out(text);
  bool any = false;
  // Right to left, so the offsets of the rewrite's names stay valid.
  std::vector<const Change*> order;
  for (const Change& c : changes) {
    if (!is_fault(orig, text, c)) continue;
    // A name that is gone, or one that came from nowhere, cannot be put back in its place.
    if (!c.stand || !c.lost) return u32(text);
    order.push_back(&c);
  }
  std::sort(order.begin(), order.end(),
            [](const Change* a, const Change* b) { return a->stand->name.begin > b->stand->name.begin; });
  for (const Change* c : order) {
    // Every occurrence of the wrong name, right to left. A wrong piece of a longer name whose
    // other pieces are new as well (中国电子 | 信息产业发展研究院) is the whole name written
    // back over the whole.
    u32 wrong = c->stand->text, right = c->lost->text;
    const size_t r = static_cast<size_t>(c->stand - res.data()), s = static_cast<size_t>(c->lost - src.data());
    if (r < res.size() && s < src.size()) {
      bool other_new = false;
      for (size_t k = 0; k < res.size(); ++k)
        if (k != r && res[k].name.group == res[r].name.group && !known_in_source(orig, src, res[k])) other_new = true;
      if (other_new) wrong = group_text(text, res, r), right = group_text(orig, src, s);
    }
    for (long i = rfind(out, wrong); i >= 0; i = i > 0 ? rfind(out, wrong, 0, i) : -1) {
      out.replace(static_cast<size_t>(i), wrong.size(), right);
      any = true;
    }
  }
  if (!any || !name_fault(orig, out).empty()) return u32(text);
  return out;
}

}  // namespace zerafin::guard::detail
