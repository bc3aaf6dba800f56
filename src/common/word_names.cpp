// The names of a text: people, places, organisations and quoted names, found from the
// words of the cut, the dictionary's parts of speech and the shape of the words around them.
#include <algorithm>

#include "common/words.h"
#include "common/words_internal.h"

namespace zerafin {

using namespace words_detail;

namespace {

bool has_char(u32v set, char32_t c) { return set.find(c) != u32v::npos; }

bool all_cjk(u32v s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_cjk); }

// The longest entry of `list` that `s` ends with ("" when none).
u32v suffix_in(u32v s, const std::vector<u32v>& list) {
  u32v best;
  for (u32v x : list)
    if (x.size() > best.size() && x.size() <= s.size() && s.substr(s.size() - x.size()) == x) best = x;
  return best;
}

// The longest suffix of `t` from either table and whether it is an organisation's.
u32v kind_suffix(u32v t, bool& org) {
  const u32v ps = suffix_in(t, PLACE_SUFFIXES), os = suffix_in(t, ORG_SUFFIXES);
  org = os.size() > ps.size();
  return org ? os : ps;
}

bool is_function_tag(WordTag t) {
  switch (t) {
    case WordTag::Prep: case WordTag::Conj: case WordTag::Particle: case WordTag::Pronoun:
    case WordTag::Adverb: case WordTag::Numeral: case WordTag::Measure:
      return true;
    default:
      return false;
  }
}

bool is_name_tag(WordTag t) {
  return t == WordTag::Person || t == WordTag::Place || t == WordTag::Org || t == WordTag::Proper;
}

struct Ctx {
  u32v text;
  const WordDict& d;
  const std::vector<Word>& words;
  u32v of(const Word& w) const { return text.substr(w.begin, w.size()); }
  u32v span(size_t b, size_t e) const { return text.substr(b, e - b); }
};

// A word the dictionary knows as a place by its forms: an administrative form it lists as a
// place (苏州 -> 苏州市, 海淀 -> 海淀区), or, for a word it tags as a place, another form a
// place takes (深圳大学, 肯尼亚人). 城市, 东西 or 台风 carry the tag without such forms.
bool place_like(u32v w, const WordDict& d) {
  if (w.size() < 2) return false;
  const WordTag own = word_tag(w, d);
  // Direction and time words have such forms too (南部县).
  if (own == WordTag::Place_word || own == WordTag::Time || is_function_tag(own)) return false;
  for (u32v s : PLACE_DERIVATIONS) {
    u32 f(w);
    f += s;
    const WordTag t = word_tag(f, d);
    if (t == WordTag::None) continue;
    // A word the dictionary does not tag as a place needs a city, province or county form
    // (信阳市, 茂名市); a district or a zone it shares with common words (无人区, 开发区).
    const u32v admin = own == WordTag::Place ? u32v(U"省市县州区镇乡") : u32v(U"省市县州");
    if (t == WordTag::Place && s.size() == 1 && admin.find(s[0]) != u32v::npos) return true;
    if (word_tag(w, d) == WordTag::Place) return true;
  }
  return false;
}

// The start of a family name at word `k`: its length (1 or 2), or 0.
size_t surname_at(const Ctx& c, size_t k) {
  const Word& w = c.words[k];
  const u32v t = c.of(w);
  if (t.size() == 1 && has_char(SURNAMES, t[0])) return 1;
  if (t.size() == 2 && std::find(DOUBLE_SURNAMES.begin(), DOUBLE_SURNAMES.end(), t) != DOUBLE_SURNAMES.end()) return 2;
  return 0;
}

// A word that may be (part of) a given name.
bool given_word(const Ctx& c, const Word& w) {
  const u32v t = c.of(w);
  if (!all_cjk(t) || t.size() > 2) return false;
  for (char32_t ch : t)
    if (has_char(NOT_GIVEN_NAME, ch)) return false;
  if (std::find(AFTER_PERSON.begin(), AFTER_PERSON.end(), t) != AFTER_PERSON.end()) return false;
  if (t.size() == 1 && w.freq > 20000 && (is_function_tag(w.tag) || w.tag == WordTag::Verb)) return false;
  if (t.size() == 2 && (is_function_tag(w.tag) || w.tag == WordTag::Verb || w.tag == WordTag::Time)) return false;
  // A common word is no given name (检查, 发展); 建国, 振华 are rarer.
  if (t.size() == 2 && w.freq >= 4000) return false;
  return true;
}

bool role_word(const Ctx& c, size_t k) {
  const Word& w = c.words[k];
  const u32v t = c.of(w);
  if (t.size() < 2 || !all_cjk(t) || is_function_tag(w.tag)) return false;
  return has_char(ROLE_ENDINGS, t.back());
}

bool person_follows(const Ctx& c, size_t pos) {
  const u32v rest = c.text.substr(pos);
  for (u32v a : AFTER_PERSON)
    if (rest.substr(0, a.size()) == a) return true;
  return false;
}

bool punct_at(const Ctx& c, size_t pos) {
  if (pos >= c.text.size()) return true;
  const char32_t ch = c.text[pos];
  return !is_cjk(ch) && !is_ascii_alnum(ch);
}

// How often `s` stands in the text with word boundaries at both ends.
size_t whole_count(const Ctx& c, const std::vector<size_t>& bounds, u32v s) {
  size_t n = 0;
  for (size_t i = c.text.find(s); i != u32v::npos; i = c.text.find(s, i + 1))
    if (on_bounds(bounds, i, i + s.size())) ++n;
  return n;
}

void add(std::vector<Name>& out, size_t b, size_t e, NameKind kind, bool strong) {
  if (e <= b) return;
  out.push_back({b, e, kind, 0, strong});
}

// ---- people ----

void find_people(const Ctx& c, const std::vector<size_t>& bounds, std::vector<Name>& out) {
  const auto& W = c.words;
  for (size_t k = 0; k < W.size(); ++k) {
    const Word& w = W[k];
    const bool role_before = k > 0 && role_word(c, k - 1);
    // A dictionary person (the tag also sits on 华为, 明白, 马拉松): only from a family name
    // on, and with a role before it or a verb of speech or a title after it.
    bool suffix_org = false;
    if (w.tag == WordTag::Person && w.size() >= 2 && w.size() <= 4 && all_cjk(c.of(w)) &&
        kind_suffix(c.of(w), suffix_org).empty()) {
      if (has_char(SURNAMES, c.text[w.begin]) &&
          (role_before || person_follows(c, w.end) || whole_count(c, bounds, c.of(w)) >= 2))
        add(out, w.begin, w.end, NameKind::Person, true);
      continue;
    }
    const size_t sl = surname_at(c, k);
    if (sl && k + 1 < W.size() && given_word(c, W[k + 1])) {
      // Family name, then a given name of one or two characters.
      size_t end2 = 0, end3 = 0;
      const Word& g1 = W[k + 1];
      if (g1.size() == 1) {
        end2 = g1.end;
        if (k + 2 < W.size() && W[k + 2].size() == 1 && given_word(c, W[k + 2])) end3 = W[k + 2].end;
      } else {
        end3 = g1.end;
      }
      if (sl == 2) std::swap(end2, end3), end2 = 0;  // 欧阳 + 一 or two characters: 3 or 4 in all
      if (sl == 2 && g1.size() == 1 && k + 2 < W.size() && W[k + 2].size() == 1 && given_word(c, W[k + 2]))
        end3 = W[k + 2].end;
      auto evidence = [&](size_t e) {
        if (role_before || person_follows(c, e)) return true;
        const u32v s = c.span(w.begin, e);
        return !is_dict_word(s, c.d) && whole_count(c, bounds, s) >= 2;
      };
      auto plausible = [&](size_t e) {
        if (!e) return false;
        const u32v s = c.span(w.begin, e);
        const WordTag t = word_tag(s, c.d);
        return t == WordTag::None || t == WordTag::Person;
      };
      size_t end = 0;
      const bool ok3 = plausible(end3), ok2 = plausible(end2);
      if (ok2 && person_follows(c, end2) && !(ok3 && person_follows(c, end3)))
        end = end2;
      else if (ok3 && evidence(end3))
        end = end3;
      else if (ok2 && evidence(end2))
        end = end2;
      if (end) {
        add(out, w.begin, end, NameKind::Person, true);
        while (k + 1 < W.size() && W[k + 1].end <= end) ++k;
      }
      continue;
    }
    // A foreign name after a role word: two to four characters in short words that are no
    // dictionary word together, up to a mark or a verb (选手基普托获得).
    auto foreign_part = [&](const Word& p) {
      if (p.size() == 1) return given_word(c, p);
      return p.size() == 2 && (p.tag == WordTag::Person || p.tag == WordTag::Proper) && all_cjk(c.of(p));
    };
    if (role_before && foreign_part(w)) {
      size_t j = k, len = 0;
      while (j < W.size() && len + W[j].size() <= 4 && foreign_part(W[j])) len += W[j++].size();
      if (len >= 2 && j - k >= 2 && j < W.size() && !is_dict_word(c.span(w.begin, W[j - 1].end), c.d) &&
          (punct_at(c, W[j].begin) || person_follows(c, W[j].begin) || W[j].tag == WordTag::Verb)) {
        add(out, w.begin, W[j - 1].end, NameKind::Person, true);
        k = j - 1;
      }
    }
  }
}

// ---- quoted names ----

void find_quoted(const Ctx& c, std::vector<Name>& out) {
  static const u32v kOpen = U"“《「『\"";
  static const u32v kClose = U"”》」』\"";
  const u32v t = c.text;
  for (size_t i = 0; i < t.size(); ++i) {
    const size_t q = kOpen.find(t[i]);
    if (q == u32v::npos) continue;
    const size_t j = t.find(kClose[q], i + 1);
    if (j == u32v::npos || j == i + 1 || j - i - 1 > 10) continue;
    const u32v inner = t.substr(i + 1, j - i - 1);
    bool clean = true;
    for (char32_t ch : inner)
      if (!is_cjk(ch) && !is_ascii_alnum(ch) && ch != U'·' && ch != U'-' && ch != U' ') clean = false;
    if (!clean) continue;
    bool named = t[i] == U'《';
    for (u32v n : NAMING_WORDS)
      if (!named && i >= n.size() && t.substr(i - n.size(), n.size()) == n) named = true;
    if (named) add(out, i + 1, j, NameKind::Proper, true);
    i = j;
  }
}

// ---- places and organisations ----

// The word `k` as a place or an organisation by itself: its kind, or false.
bool word_name(const Ctx& c, const Word& w, NameKind& kind, bool& strong) {
  const u32v t = c.of(w);
  if (w.size() < 2 || !all_cjk(t)) return false;
  bool org = false;
  const u32v suf = kind_suffix(t, org);
  if (w.tag == WordTag::Org) {
    // The tag also sits on 普通家庭 and 中心: an organisation's name ends with its kind word
    // and has more before it.
    if (!org || suf.size() == t.size()) return false;
    // 西南部, 中东部: 部 after a place or a direction is a part of it.
    if (suf == U"部") {
      const u32v root = t.substr(0, t.size() - 1);
      const WordTag rt = word_tag(root, c.d);
      if (rt == WordTag::Place || rt == WordTag::Place_word || place_like(root, c.d)) return false;
    }
    kind = NameKind::Org;
    strong = t.size() >= 3;
    return true;
  }
  if (place_like(t, c.d)) {
    kind = org ? NameKind::Org : NameKind::Place;
    strong = true;
    return true;
  }
  if (w.tag == WordTag::Place) {
    kind = org ? NameKind::Org : NameKind::Place;
    const u32v root = t.substr(0, t.size() - suf.size());
    strong = !suf.empty() && root.size() >= 2 && (place_like(root, c.d) || !is_dict_word(root, c.d));
    return true;
  }
  if (w.tag == WordTag::Proper) {
    kind = NameKind::Proper;
    strong = false;
    return true;
  }
  return false;
}

// Words that may stand inside a place or organisation name before its kind word.
bool name_part(const Ctx& c, const Word& w) {
  const u32v t = c.of(w);
  if (!all_cjk(t)) return false;
  if (is_function_tag(w.tag) || w.tag == WordTag::Verb || w.tag == WordTag::Time || w.tag == WordTag::Place_word)
    return false;
  if (w.size() == 1 && has_char(NOT_GIVEN_NAME, t[0])) return false;
  return true;
}

// A word that names something by itself, so that a kind word after it makes a name: a
// place, an organisation, or a rare proper name (腾讯 in 腾讯控股; 普通 carries the tag too).
bool root_word(const Ctx& c, const Word& w) {
  if (w.size() < 2 || !all_cjk(c.of(w))) return false;
  if (place_like(c.of(w), c.d)) return true;
  bool org = false;
  if (w.tag == WordTag::Org) return !kind_suffix(c.of(w), org).empty() && org;
  return w.tag == WordTag::Proper && w.freq < 1000;
}

void find_places_orgs(const Ctx& c, std::vector<Name>& out) {
  const auto& W = c.words;
  for (size_t k = 0; k < W.size(); ++k) {
    const Word& w = W[k];
    const u32v t = c.of(w);
    if (!all_cjk(t)) continue;
    bool is_org = false;
    u32v suf = kind_suffix(t, is_org);
    NameKind kind = NameKind::Place;
    bool strong = false;
    const bool named = word_name(c, w, kind, strong);
    // A dictionary word of one character before its kind word (农村, 城市, 山区, 长江) is a
    // kind word only alone (市, 区); a name of its own it may still be.
    if (!suf.empty() && t.size() == suf.size() + 1 && is_dict_word(t, c.d)) suf = u32v();
    if (suf.empty()) {
      if (named) add(out, w.begin, w.end, kind, strong);
      continue;
    }
    // A kind word: the name reaches back over the words that can stand in a name, and it
    // needs a root among them: a name, or characters the dictionary does not know as one word.
    const u32v own_root = t.substr(0, t.size() - suf.size());
    bool root = own_root.size() >= 2 && (root_word(c, w) || place_like(own_root, c.d) || !is_dict_word(own_root, c.d));
    if (root) {
      // The word names its thing by itself (苏州市, 北京国安队); a place before it is a name
      // of its own in the same group.
      add(out, w.begin, w.end, is_org ? NameKind::Org : NameKind::Place, true);
      continue;
    }
    size_t first = k;
    while (first > 0 && k - first < 5 && name_part(c, W[first - 1])) --first;
    // The name starts at the root nearest to its kind word: a name, or two single characters
    // that are no word together (华锐, 青禾), with the names right before it (四川大学华西);
    // the words before describe (全市, 今年夏天).
    size_t start = k;
    for (size_t j = k; j-- > first && start == k;) {
      if (root_word(c, W[j]))
        start = j;
      else if (W[j].size() == 1 && j > first && W[j - 1].size() == 1 &&
               !is_dict_word(c.span(W[j - 1].begin, W[j].end), c.d))
        start = j - 1;
    }
    while (start < k && start > first && root_word(c, W[start - 1])) --start;
    if (start < k) root = true;
    if (!root) {
      if (named) add(out, w.begin, w.end, kind, strong);
      continue;
    }
    first = start;
    // 西南部, 中东部: 部 after a place is a part of it, not a department.
    if (suf == U"部" && t.size() == 1 && first < k && place_like(c.of(W[k - 1]), c.d)) continue;
    // The name in pieces: each place inside it is a name of its own (江苏省 | 苏州市 |
    // 产业技术研究院); a bare kind word at the end stays with the piece before it (苏州市政府).
    size_t seg = W[first].begin;
    bool generic = true;  // the words since `seg` are all ordinary dictionary words
    std::vector<Name> pieces;
    for (size_t j = first; j < k; ++j) {
      const Word& p = W[j];
      bool porg = false;
      const bool place_piece = root_word(c, p) && (place_like(c.of(p), c.d) || !kind_suffix(c.of(p), porg).empty());
      if (place_piece) {
        pieces.push_back({seg, p.end, porg || p.tag == WordTag::Org ? NameKind::Org : NameKind::Place, 0, true});
        seg = p.end;
        generic = true;
      } else if (!is_dict_word(c.of(p), c.d) || p.size() == 1 || root_word(c, p)) {
        generic = false;
      }
    }
    const u32v rest = c.span(seg, w.end);
    bool rest_org = false;
    const bool bare = rest == kind_suffix(rest, rest_org) ||
                      (rest.size() <= 2 && is_dict_word(rest, c.d) && !is_name_tag(word_tag(rest, c.d)) &&
                       !place_like(rest, c.d));
    if (!pieces.empty() && bare) {
      pieces.back().end = w.end;
      pieces.back().kind = is_org ? NameKind::Org : NameKind::Place;
    } else {
      // A rest of ordinary words after a place (能源学院, 高速铁路) is a name in the group, but
      // its loss alone says little.
      const bool own = !generic || pieces.empty();
      pieces.push_back({seg, w.end, is_org ? NameKind::Org : NameKind::Place, 0, own});
    }
    for (const Name& n : pieces) out.push_back(n);
  }
}

}  // namespace

std::vector<Name> find_names(u32v text, const WordDict& d) {
  const std::vector<Word> words = cut_words(text, d);
  std::vector<size_t> bounds{0};
  for (const Word& w : words)
    if (w.end > bounds.back()) bounds.push_back(w.end);
  const Ctx c{text, d, words};
  std::vector<Name> all;
  find_quoted(c, all);
  find_people(c, bounds, all);
  find_places_orgs(c, all);

  // Longest first at each start; a name inside a longer one gives way, except that the
  // places inside an organisation's name stay names of their own (苏州大学 in 苏州大学能源学院).
  std::sort(all.begin(), all.end(), [](const Name& a, const Name& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<Name> out;
  for (Name n : all) {
    if (!out.empty() && n.begin < out.back().end) {
      if (n.end <= out.back().end) continue;  // inside
      // Overlapping: the earlier name stays whole, the later keeps what lies after it.
      n.begin = out.back().end;
      if (n.size() < 2) continue;
    }
    out.push_back(n);
  }
  for (size_t i = 0; i < out.size(); ++i)
    out[i].group = i > 0 && out[i - 1].end == out[i].begin ? out[i - 1].group : i;
  return out;
}

u32 name_suffix(u32v name) {
  const u32v o = suffix_in(name, ORG_SUFFIXES), p = suffix_in(name, PLACE_SUFFIXES);
  const u32v s = o.size() >= p.size() ? o : p;
  // 广州 and 湛江 end with 州 and 江 but have no kind word: two characters must stand before it.
  return name.size() >= s.size() + 2 ? u32(s) : u32();
}

bool is_place_name(u32v word, const WordDict& d) { return place_like(word, d); }

std::vector<u32> name_short_forms(u32v name, NameKind kind, const WordDict& d) {
  std::vector<u32> out;
  if (kind != NameKind::Place && kind != NameKind::Org) return out;
  u32 cur(name);
  for (int round = 0; round < 2; ++round) {
    const u32 suf = name_suffix(cur);
    if (suf.empty() || cur.size() < suf.size() + 2) break;
    cur.resize(cur.size() - suf.size());
    // An organisation is not the place it is named after (苏州大学 is not 苏州).
    if (kind == NameKind::Org && place_like(cur, d)) break;
    out.push_back(cur);
  }
  return out;
}

}  // namespace zerafin
