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

bool in_list(const std::vector<u32v>& list, u32v s) { return std::find(list.begin(), list.end(), s) != list.end(); }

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
  const std::vector<long>& word_from;  // index of the word starting at each offset, or -1
  u32v of(const Word& w) const { return text.substr(w.begin, w.size()); }
  // The word that starts at `pos`, or null.
  const Word* starting(size_t pos) const {
    return pos < word_from.size() && word_from[pos] >= 0 ? &words[static_cast<size_t>(word_from[pos])] : nullptr;
  }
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

// Word `k` opens a clause: the text's start or a mark before it.
bool clause_start(const Ctx& c, size_t k) {
  return k == 0 || (c.words[k - 1].size() == 1 && punct_at(c, c.words[k - 1].begin));
}

// A verb, an adverb or a time word follows at `pos` (张玉宁暂时高居, 武磊接队友).
bool acts_after(const Ctx& c, size_t pos) {
  const Word* w = c.starting(pos);
  return w && (w->tag == WordTag::Verb || w->tag == WordTag::Adverb || w->tag == WordTag::Time);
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
    // A common two-character word the dictionary tags as a person (顾客, 高峰, 明白) is no name.
    if (w.tag == WordTag::Person && w.size() == 2 && w.freq >= 1000) continue;
    if (w.tag == WordTag::Person && w.size() >= 2 && w.size() <= 4 && all_cjk(c.of(w)) &&
        kind_suffix(c.of(w), suffix_org).empty()) {
      const u32v t = c.of(w);
      const bool titled = has_char(SURNAMES, t[0]) && in_list(TITLES, t.substr(1));  // 王女士
      const bool familiar = t.size() == 2 && (t[0] == U'小' || t[0] == U'老') && has_char(SURNAMES, t[1]);
      if (titled || familiar)
        add(out, w.begin, w.end, NameKind::Person, true);
      else if (has_char(SURNAMES, c.text[w.begin]) &&
          (role_before || person_follows(c, w.end) || whole_count(c, bounds, c.of(w)) >= 2))
        add(out, w.begin, w.end, NameKind::Person, true);
      else if (has_char(SURNAMES, c.text[w.begin]) && w.size() >= 3 && clause_start(c, k) && acts_after(c, w.end))
        add(out, w.begin, w.end, NameKind::Person, false);
      continue;
    }
    const size_t sl = surname_at(c, k);
    // A family name with a title (王女士, 李老师), or 小 or 老 before it (小刘, 老王).
    if (sl == 1 && k + 1 < W.size() && in_list(TITLES, c.of(W[k + 1]))) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    if (w.size() == 2 && (c.text[w.begin] == U'小' || c.text[w.begin] == U'老') &&
        has_char(SURNAMES, c.text[w.begin + 1]) && !is_dict_word(c.of(w), c.d)) {
      add(out, w.begin, w.end, NameKind::Person, true);
      continue;
    }
    if (w.size() == 1 && (c.text[w.begin] == U'小' || c.text[w.begin] == U'老') && k + 1 < W.size() &&
        surname_at(c, k + 1) == 1 && (k + 2 >= W.size() || punct_at(c, W[k + 2].begin) || acts_after(c, W[k + 2].begin) ||
                                      person_follows(c, W[k + 2].begin))) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    // 一 opens a given name of two characters (刘一鸣), never one alone (周一).
    const bool yi = sl == 1 && k + 2 < W.size() && c.of(W[k + 1]) == U"一" && W[k + 2].size() == 1 &&
                    given_word(c, W[k + 2]) && !is_dict_word(c.span(W[k + 1].begin, W[k + 2].end), c.d);
    if (sl && k + 1 < W.size() && (given_word(c, W[k + 1]) || yi)) {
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
      if (yi) end2 = 0, end3 = W[k + 2].end;
      auto evidence = [&](size_t e) {
        if (role_before || person_follows(c, e)) return true;
        const u32v s = c.span(w.begin, e);
        return !is_dict_word(s, c.d) && whole_count(c, bounds, s) >= 2;
      };
      auto plausible = [&](size_t e) {
        if (!e) return false;
        const u32v s = c.span(w.begin, e);
        const WordTag t = word_tag(s, c.d);
        return t == WordTag::None || (t == WordTag::Person && (s.size() > 2 || word_freq(s, c.d) < 1000));
      };
      size_t end = 0;
      const bool ok3 = plausible(end3), ok2 = plausible(end2);
      if (ok2 && person_follows(c, end2) && !(ok3 && person_follows(c, end3)))
        end = end2;
      else if (ok3 && evidence(end3))
        end = end3;
      else if (ok2 && evidence(end2))
        end = end2;
      // Without such evidence: at the start of a clause and before a verb or an adverb it may
      // be a person (，武磊接队友直塞) - a name only when it stands in for another.
      bool weak = false;
      if (!end && clause_start(c, k)) {
        for (size_t e : {end3, end2})
          if (!end && plausible(e) && !is_dict_word(c.span(w.begin, e), c.d) && acts_after(c, e)) end = e;
        weak = end != 0;
      }
      if (end) {
        add(out, w.begin, end, NameKind::Person, !weak);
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

// ---- foreign names and products ----

// Names of several parts joined by a middle dot or a hyphen (马克·塞尔比, 让-保罗·马丁), and a
// Chinese name with its Latin model code (问界M9, 星河X50).
void find_joined(const Ctx& c, std::vector<Name>& out) {
  const u32v t = c.text;
  auto run_end = [&](size_t i) {
    while (i < t.size() && is_cjk(t[i])) ++i;
    return i;
  };
  for (size_t i = 0; i < t.size();) {
    if (!is_cjk(t[i])) {
      ++i;
      continue;
    }
    const size_t b = i;
    size_t e = run_end(i), parts = 1;
    while (e + 1 < t.size() && (t[e] == U'·' || t[e] == U'-' || t[e] == U'•') && is_cjk(t[e + 1])) {
      e = run_end(e + 1);
      ++parts;
    }
    if (parts >= 2) {
      // The name's first part: the words before the first dot that are single characters or
      // names; its last part: those after the last dot (名将 | 马克·塞尔比, 马丁 | 头球).
      auto foreign = [&](const Word& w) { return w.size() == 1 || is_name_tag(w.tag) || w.tag == WordTag::None; };
      const size_t dot = t.find_first_of(U"·-•", b);
      const size_t last_dot = t.find_last_of(U"·-•", e);
      size_t nb = dot, ne = last_dot + 1;
      for (size_t k = c.words.size(); k-- > 0;) {
        const Word& w = c.words[k];
        if (w.end > dot || w.end <= b) continue;
        if (w.end != nb || !foreign(w)) break;
        nb = w.begin;
      }
      for (const Word& w : c.words) {
        if (w.begin < last_dot + 1 || w.begin >= e) continue;
        if (w.begin != ne || !foreign(w)) break;
        ne = w.end;
      }
      if (nb < dot && ne > last_dot + 1) add(out, nb, ne, NameKind::Person, true);
      i = e;
      continue;
    }
    i = e;
  }
  // A model code after a Chinese name: the last word of the run, no common word.
  for (size_t k = 0; k + 1 < c.words.size(); ++k) {
    const Word& w = c.words[k];
    const Word& code = c.words[k + 1];
    const u32v ct = c.of(code);
    if (code.begin != w.end || !is_ascii_alpha(ct[0]) ||
        std::none_of(ct.begin(), ct.end(), is_ascii_alpha) || !std::any_of(ct.begin(), ct.end(), is_ascii_digit))
      continue;
    size_t b = w.begin;
    auto single = [&](const Word& x) {
      return x.size() == 1 && all_cjk(c.of(x)) && !has_char(NOT_GIVEN_NAME, c.text[x.begin]) && !is_function_tag(x.tag);
    };
    if (single(w) && k > 0 && single(c.words[k - 1])) b = c.words[k - 1].begin;
    const u32v head = c.span(b, w.end);
    if (!all_cjk(head) || head.size() < 2) continue;
    const WordTag tag = word_tag(head, c.d);
    if (tag != WordTag::None && !is_name_tag(tag)) continue;
    add(out, b, code.end, NameKind::Proper, true);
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
  // A rare word of three characters or more that the dictionary tags as a person (比亚迪,
  // 德布勒森): some name, of a kind the tag does not tell.
  if (w.tag == WordTag::Person && t.size() >= 3 && w.freq < 200) {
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
  if (place_like(c.of(w), c.d) || w.tag == WordTag::Place) return true;
  bool org = false;
  if (w.tag == WordTag::Org) return !kind_suffix(c.of(w), org).empty() && org;
  if (w.tag == WordTag::Person) return w.size() >= 3 && w.freq < 100;
  return w.tag == WordTag::Proper && w.freq < 1000;
}

// An ordinary noun that may stand before a naming kind word (人民 in 人民医院, 文化宫 in 文化宫站).
bool noun_root(const Ctx& c, const Word& w) {
  if (!all_cjk(c.of(w)) || w.size() < 2) return false;
  return w.tag == WordTag::Noun || w.tag == WordTag::None || w.tag == WordTag::Other;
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
    if (!suf.empty() && t.size() == suf.size() + 1 && is_dict_word(t, c.d)) {
      // The cut may join a name's last character with its kind word (进 | 博会): a single
      // character before such a word that makes no word with the next one starts a name.
      if (is_org && k > 0 && W[k - 1].size() == 1 && is_cjk(c.text[W[k - 1].begin]) &&
          !has_char(NOT_GIVEN_NAME, c.text[W[k - 1].begin]) && !named &&
          !is_dict_word(c.span(W[k - 1].begin, w.begin + 1), c.d) && !is_function_tag(W[k - 1].tag)) {
        add(out, W[k - 1].begin, w.end, NameKind::Org, true);
        continue;
      }
      suf = u32v();
    }
    if (suf.empty()) {
      // Right after a place, such a name is a place in it (匈牙利德布勒森).
      if (named && kind == NameKind::Proper && w.tag == WordTag::Person && k > 0 && place_like(c.of(W[k - 1]), c.d))
        kind = NameKind::Place, strong = true;
      if (named) add(out, w.begin, w.end, kind, strong);
      continue;
    }
    // A kind word: the name reaches back over the words that can stand in a name, and it
    // needs a root among them: a name, or characters the dictionary does not know as one word.
    const u32v own_root = t.substr(0, t.size() - suf.size());
    bool root = own_root.size() >= 2 && (root_word(c, w) || place_like(own_root, c.d) ||
                                         word_tag(own_root, c.d) == WordTag::Place);
    if (root) {
      // The word names its thing by itself (苏州市, 北京国安队); a place before it is a name
      // of its own in the same group.
      add(out, w.begin, w.end, is_org ? NameKind::Org : NameKind::Place, true);
      continue;
    }
    size_t first = k;
    auto part_at = [&](size_t j) {
      // a single character in a run of single characters that are no word together (进博会)
      if (W[j].size() == 1 && is_cjk(c.text[W[j].begin]) && !has_char(NOT_GIVEN_NAME, c.text[W[j].begin]) &&
          j + 1 < k && W[j + 1].size() == 1 && !is_dict_word(c.span(W[j].begin, W[j + 1].end), c.d))
        return true;
      return name_part(c, W[j]);
    };
    while (first > 0 && k - first < 5) {
      if (part_at(first - 1)) {
        --first;
      } else if (first >= 2 && c.of(W[first - 1]) == U"和" && is_org && noun_root(c, W[first - 2]) &&
                 noun_root(c, W[first])) {
        first -= 2;  // 工业和信息化部
      } else {
        break;
      }
    }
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
    // Before a kind word that names with ordinary nouns, the nouns right before it are the
    // name (人民医院, 文化宫站, 工业和信息化部).
    if (!root && in_list(NAMING_KIND_WORDS, suf) && t.size() == suf.size()) {
      size_t j = k;
      while (j > first && (noun_root(c, W[j - 1]) || c.of(W[j - 1]) == U"和")) --j;
      while (j < k && c.of(W[j]) == U"和") ++j;
      if (j < k && W[k - 1].begin - W[j].begin + W[k - 1].size() >= 2) {
        add(out, W[j].begin, w.end, is_org ? NameKind::Org : NameKind::Place, true);
        out.back().generic = true;
        continue;
      }
    }
    if (!root && in_list(NAMING_KIND_WORDS, suf) && own_root.size() >= 2 && is_dict_word(own_root, c.d)) {
      const WordTag rt = word_tag(own_root, c.d);
      if (rt != WordTag::Verb && rt != WordTag::Place_word && rt != WordTag::Time && rt != WordTag::Pronoun &&
          rt != WordTag::Numeral) {  // 工业园区, 高新区, 体育公园 as one word
        add(out, w.begin, w.end, is_org ? NameKind::Org : NameKind::Place, true);
        out.back().generic = true;
        continue;
      }
    }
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
      pieces.back().generic = generic;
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
  std::vector<long> word_from(text.size() + 1, -1);
  for (size_t k = 0; k < words.size(); ++k) word_from[words[k].begin] = static_cast<long>(k);
  const Ctx c{text, d, words, word_from};
  std::vector<Name> all;
  find_quoted(c, all);
  find_joined(c, all);
  find_people(c, bounds, all);
  find_places_orgs(c, all);

  // Longest first at each start; a name inside a longer one gives way, and of two that
  // overlap the later keeps what lies after the earlier.
  std::sort(all.begin(), all.end(), [](const Name& a, const Name& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  // A name never opens with a function character the cut glued to it (和良渚 in 浙江大学和良渚实验室).
  for (Name& n : all)
    while (n.size() > 2 && u32v(U"和与及的在从到向对把被将由于").find(text[n.begin]) != u32v::npos) ++n.begin;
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
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].group = i > 0 && out[i - 1].end == out[i].begin ? out[i - 1].group : i;
    // 花都 in 花都被冻坏了: a two-character name ending in a character that is also a word of
    // its own (都, 也, 就), before a function word or a verb, may be a misreading of the cut.
    if (out[i].size() == 2 && out[i].kind != NameKind::Person &&
        u32v(U"都也就还又才在和是了").find(text[out[i].end - 1]) != u32v::npos) {
      const Word* next = c.starting(out[i].end);
      if (next && (is_function_tag(next->tag) || next->tag == WordTag::Verb)) out[i].strong = false;
    }
    if (word_from[out[i].begin] >= 0)
      out[i].subject = clause_start(c, static_cast<size_t>(word_from[out[i].begin])) && acts_after(c, out[i].end);
  }
  return out;
}

u32 name_suffix(u32v name) {
  const u32v o = suffix_in(name, ORG_SUFFIXES), p = suffix_in(name, PLACE_SUFFIXES);
  const u32v s = o.size() >= p.size() ? o : p;
  // 广州 and 湛江 end with 州 and 江 but have no kind word: two characters must stand before it.
  return name.size() >= s.size() + 2 ? u32(s) : u32();
}

bool is_place_name(u32v word, const WordDict& d) { return place_like(word, d); }

bool person_shaped(u32v text, size_t begin, size_t end, const WordDict& d) {
  if (end > text.size() || end < begin + 2 || end > begin + 4) return false;
  const u32v s = text.substr(begin, end - begin);
  if (!all_cjk(s)) return false;
  size_t sl = has_char(SURNAMES, s[0]) ? 1 : 0;
  if (s.size() >= 3 && in_list(DOUBLE_SURNAMES, s.substr(0, 2))) sl = 2;
  if (!sl || s.size() - sl > 2 || s.size() == sl) return false;
  for (size_t i = sl; i < s.size(); ++i)
    if (has_char(NOT_GIVEN_NAME, s[i]) && !(s[i] == U'一' && i == sl && s.size() - sl == 2)) return false;
  const WordTag t = word_tag(s, d);
  if (t != WordTag::None && !(t == WordTag::Person && word_freq(s, d) < 1000)) return false;
  const std::vector<size_t> bounds = word_bounds(text, d);
  return on_bounds(bounds, begin, end);
}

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
