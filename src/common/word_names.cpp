// The names of a text: people, places, organisations and quoted names, found from the
// words of the cut, the dictionary's parts of speech and the shape of the words around them.
//
// The dictionary's tags are a hint, not a verdict: it tags 新建, 上市 and 西北 as places and
// 选手 as a verb. A name is certain (`strong`) only where its shape or its context says so: a
// family name with a role, a title or a verb of speech, a place the dictionary lists with its
// administrative forms, a proper head before a kind word (华锐 in 华锐电子集团), a name in
// quotation marks after a naming word. Ordinary words before a kind word (人民医院, 教育局)
// make a name of a description (`generic`).
#include <algorithm>

#include "common/words.h"
#include "common/words_internal.h"

namespace zerafin {

using namespace words_detail;

namespace {

bool has_char(u32v set, char32_t c) { return set.find(c) != u32v::npos; }

bool all_cjk(u32v s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_cjk); }

bool all_digits(u32v s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_ascii_digit); }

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

bool is_kind_word(u32v s) {
  return in_list(PLACE_SUFFIXES, s) || in_list(ORG_SUFFIXES, s) || in_list(NAMING_KIND_WORDS, s);
}

bool is_function_tag(WordTag t) {
  switch (t) {
    case WordTag::Prep:
    case WordTag::Conj:
    case WordTag::Particle:
    case WordTag::Pronoun:
    case WordTag::Adverb:
    case WordTag::Numeral:
    case WordTag::Measure: return true;
    default: return false;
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
// place takes that it lists as a name (长江流域, 越南人, 中国队). The form must be common
// enough beside the word: 新建县 and 西北区 exist, but 新建 and 西北 are nearly always a verb
// and a direction. 城市 or 台风 carry the tag without such forms; verbs (延长) and direction
// and time words are no places whatever forms they have.
bool place_like(u32v w, const WordDict& d) {
  if (w.size() < 2) return false;
  const WordTag own = word_tag(w, d);
  if (own == WordTag::Place_word || own == WordTag::Time) return false;
  // The dictionary reads some cities as other words (大连 as an adverb, 营口 as a verb): for
  // a word it tags as a verb or a function word the city's form must be common beside it, one
  // use in ten (大连市; 延长县 is rare beside 延长).
  const bool other = own == WordTag::Verb || is_function_tag(own);
  const uint64_t f = word_freq(w, d);
  // A country by the state's own forms (哈萨克斯坦共和国, 尼泊尔王国), however the dictionary
  // tags the word (哈萨克斯坦 and 伊拉克 as people), or for a word it tags as a place, by its
  // government or embassy (美国政府, 泰国政府): common words take no such forms, so these need
  // no share of the word's uses (人民 of 人民共和国 is a common word; 布什政府 is a person's).
  if (is_name_tag(own))
    for (u32v s : {u32v(U"共和国"), u32v(U"王国"), u32v(U"政府"), u32v(U"大使馆")}) {
      if (own != WordTag::Place && (s == U"政府" || s == U"大使馆")) continue;
      u32 form(w);
      form += s;
      const WordTag t = word_tag(form, d);
      if (t == WordTag::Place || t == WordTag::Org) return true;
    }
  for (u32v s : PLACE_DERIVATIONS) {
    u32 form(w);
    form += s;
    const WordTag t = word_tag(form, d);
    if (t == WordTag::None) continue;
    const uint64_t ff = word_freq(form, d);
    if (other) {
      if (s.size() == 1 && u32v(U"省市县").find(s[0]) != u32v::npos && 10 * ff >= f &&
          (t == WordTag::Place || t == WordTag::Noun))
        return true;
      continue;
    }
    // One form in a hundred uses of the word at least.
    if (100 * ff < f) continue;
    // A word the dictionary does not tag as a place needs a city, province or county form
    // (信阳市, 茂名市); a district or a zone it shares with common words (无人区, 开发区).
    const u32v admin = own == WordTag::Place ? u32v(U"省市县州区镇乡") : u32v(U"省市县州");
    if (s.size() == 1 && u32v(U"省市县州区镇乡").find(s[0]) != u32v::npos) {
      if (t == WordTag::Place && admin.find(s[0]) != u32v::npos) return true;
      continue;
    }
    // 匈牙利人 carries a noun's tag; 外国人 too, so only for a longer word.
    if (own == WordTag::Place && (is_name_tag(t) || (s == U"人" && w.size() >= 3 && t == WordTag::Noun))) return true;
  }
  return false;
}

// A single character that may stand in a name made of characters the dictionary does not
// join (华锐, 青禾): no function word, numeral, kind word or character a name never holds.
bool name_char(const Ctx& c, const Word& w) {
  if (w.size() != 1 || !is_cjk(c.text[w.begin])) return false;
  const char32_t ch = c.text[w.begin];
  if (has_char(NOT_GIVEN_NAME, ch) || has_char(ADMIN_KINDS, ch)) return false;
  return !is_function_tag(w.tag) && w.tag != WordTag::Verb && w.tag != WordTag::Time && w.tag != WordTag::Place_word;
}

// Words `j - 1` and `j` are two such characters that make no word together.
// With `place_next`, before a place's kind word (雄 | 安 | 新区), a character the cut reads as a
// verb may be one of them.
bool unknown_pair(const Ctx& c, size_t j, bool place_next = false) {
  if (j == 0) return false;
  const Word& a = c.words[j - 1];
  const Word& b = c.words[j];
  auto ok = [&](const Word& w) {
    if (name_char(c, w)) return true;
    return place_next && w.size() == 1 && w.tag == WordTag::Verb && !has_char(NOT_GIVEN_NAME, c.text[w.begin]);
  };
  // Two verbs are no name (改 | 走 | 和平路).
  if (a.tag == WordTag::Verb && b.tag == WordTag::Verb) return false;
  return ok(a) && ok(b) && b.begin == a.end && !is_dict_word(c.span(a.begin, b.end), c.d);
}

// A word of counting before word `k`: a numeral that is no ordinal (一家, 两所, 首家) or a
// measure word (20亩 | 桃园, 4根 | 高增益). A name is not counted; a year before it is no count
// (2024厦门马拉松).
bool counted(const Ctx& c, size_t k) {
  if (k == 0) return false;
  const Word& p = c.words[k - 1];
  const u32v t = c.of(p);
  if (p.tag == WordTag::Measure) return true;
  if (p.tag == WordTag::Numeral) return t[0] != U'第' && !has_char(U"届号期次", t.back());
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
  // A common word is no given name (检查, 发展, 优先); 建军, 振华 are rarer.
  if (t.size() == 2 && (w.freq >= 4000 || (w.freq >= 300 && w.tag != WordTag::Person))) return false;
  return true;
}

// Word `k` names a person's role (记者, 选手, 主任医师): a noun ending as roles end. Verbs
// that end the same way (出手, 处理) are none.
bool role_word(const Ctx& c, size_t k) {
  const Word& w = c.words[k];
  const u32v t = c.of(w);
  if (t.size() < 2 || !all_cjk(t) || is_function_tag(w.tag) || w.tag == WordTag::Adj || w.tag == WordTag::Time)
    return false;
  if (!has_char(ROLE_ENDINGS, t.back())) return false;
  // 选手, 对手 carry a verb's tag; 出手 is one.
  if (w.tag == WordTag::Verb && !(t.back() == U'手' && w.freq < 3000 && t != U"出手")) return false;
  // 理 ends 经理 and 总理, but also 审理 and 处理.
  if (t.back() == U'理' && !has_char(U"经总助协襄", t[t.size() - 2])) return false;
  return true;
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

void add(std::vector<Name>& out, size_t b, size_t e, NameKind kind, bool strong, bool generic = false) {
  if (e <= b) return;
  Name n;
  n.begin = b, n.end = e, n.kind = kind, n.strong = strong, n.generic = generic;
  out.push_back(n);
}

// ---- people ----

// A person's name never ends with the kind word of a body or a place (文旅局, 宁德 -> 宁德市),
// and never follows a digit or a count (186万单).
bool person_possible(const Ctx& c, size_t k, size_t b, size_t e) {
  const u32v s = c.span(b, e);
  if (has_char(PERSON_NEVER_ENDS, s.back())) return false;
  if (place_like(s, c.d)) return false;
  if (k > 0 && (all_digits(c.of(c.words[k - 1])) || counted(c, k))) return false;
  return true;
}

void find_people(const Ctx& c, const std::vector<size_t>& bounds, std::vector<Name>& out) {
  const auto& W = c.words;
  for (size_t k = 0; k < W.size(); ++k) {
    const Word& w = W[k];
    // A role before it: a role word, or 者 the cut leaves alone (业余跑 | 者 | 张建国).
    const bool role_before =
        k > 0 && (role_word(c, k - 1) ||
                  (W[k - 1].size() == 1 && c.text[W[k - 1].begin] == U'者' && k > 1 && all_cjk(c.of(W[k - 2]))));
    // A dictionary person (the tag also sits on 华为, 明白, 马拉松): only from a family name
    // on, and with a role before it or a verb of speech or a title after it.
    bool suffix_org = false;
    // A common two-character word the dictionary tags as a person (顾客, 高峰, 明白) is no name.
    if (w.tag == WordTag::Person && w.size() == 2 && w.freq >= 1000) continue;
    // A two-character dictionary word opening with a family name, then one character of a
    // given name before a verb of speech (院长赵国 | 强 | 介绍): a name of three.
    if (w.size() == 2 && w.tag == WordTag::Person && has_char(SURNAMES, c.text[w.begin]) && k + 1 < W.size() &&
        W[k + 1].size() == 1 && given_word(c, W[k + 1]) && person_follows(c, W[k + 1].end) &&
        !person_follows(c, w.end) && person_possible(c, k, w.begin, W[k + 1].end) &&
        !is_dict_word(c.span(w.begin, W[k + 1].end), c.d)) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    // After a role, a family name the cut joins with the first character of the given name
    // into a rare word, then the last character, then a function word, a verb or a mark
    // (护林员 | 罗家 | 旺 | 在): a name of three.
    // Or a family name and two characters the cut leaves alone (管理员 | 吴 | 家 | 明 | 在).
    auto given_char = [&](const Word& x) {
      return x.size() == 1 && given_word(c, x) && !is_function_tag(x.tag) && x.tag != WordTag::Verb;
    };
    auto ends_name = [&](size_t next) {
      return next >= W.size() || punct_at(c, W[next].begin) || person_follows(c, W[next].begin) ||
             is_function_tag(W[next].tag) || W[next].tag == WordTag::Verb || W[next].tag == WordTag::Time;
    };
    if (role_before && w.size() == 2 && has_char(SURNAMES, c.text[w.begin]) && w.freq < 1000 &&
        !has_char(NOT_GIVEN_NAME, c.text[w.begin + 1]) && k + 1 < W.size() && given_char(W[k + 1]) &&
        person_possible(c, k, w.begin, W[k + 1].end) && !is_dict_word(c.span(w.begin, W[k + 1].end), c.d) &&
        ends_name(k + 2)) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    if (role_before && w.size() == 1 && has_char(SURNAMES, c.text[w.begin]) && k + 2 < W.size() &&
        given_char(W[k + 1]) && given_char(W[k + 2]) && person_possible(c, k, w.begin, W[k + 2].end) &&
        !is_dict_word(c.span(w.begin, W[k + 2].end), c.d) && ends_name(k + 3)) {
      add(out, w.begin, W[k + 2].end, NameKind::Person, true);
      k += 2;
      continue;
    }
    // Right after a listed place, a rare word the dictionary tags as a person is a place in it
    // (加拿大 | 温哥华), unless a title or a verb of speech marks a person.
    const bool in_place = k > 0 && place_like(c.of(W[k - 1]), c.d) && w.freq < 100 && !person_follows(c, w.end);
    if (w.tag == WordTag::Person && w.size() >= 2 && w.size() <= 4 && all_cjk(c.of(w)) &&
        kind_suffix(c.of(w), suffix_org).empty() && !in_place) {
      const u32v t = c.of(w);
      const bool titled = has_char(SURNAMES, t[0]) && in_list(TITLES, t.substr(1));  // 王女士
      const bool familiar = t.size() == 2 && (t[0] == U'小' || t[0] == U'老') && has_char(SURNAMES, t[1]);
      if (titled || familiar) {
        add(out, w.begin, w.end, NameKind::Person, true);
      } else if (has_char(SURNAMES, c.text[w.begin]) && person_possible(c, k, w.begin, w.end)) {
        // A role before it, a verb of speech after it or a second mention marks a person; the
        // head of a clause before a verb only suggests one.
        const bool marked = person_follows(c, w.end) || role_before || whole_count(c, bounds, t) >= 2;
        if (marked)
          add(out, w.begin, w.end, NameKind::Person, true);
        else if (w.size() >= 3 && clause_start(c, k) && acts_after(c, w.end))
          add(out, w.begin, w.end, NameKind::Person, false);
        // A rare name of three the dictionary lists (吴桂芳): a person, as its shape says.
        else if (w.size() == 3 && w.freq < 100 && !has_char(NOT_GIVEN_NAME, t[1]) && !has_char(NOT_GIVEN_NAME, t[2]))
          add(out, w.begin, w.end, NameKind::Person, false);
      }
      continue;
    }
    // A rare word of three the dictionary reads as a place or a thing, shaped like a person
    // and right after a role (院士 | 钟南山).
    if (w.size() == 3 && role_before && has_char(SURNAMES, c.text[w.begin]) && w.freq < 100 &&
        (w.tag == WordTag::Place || w.tag == WordTag::Noun || w.tag == WordTag::Other) && !place_like(c.of(w), c.d) &&
        !has_char(NOT_GIVEN_NAME, c.text[w.begin + 1]) && !has_char(NOT_GIVEN_NAME, c.text[w.begin + 2])) {
      add(out, w.begin, w.end, NameKind::Person, true);
      continue;
    }
    // A family name and a word of two before a title (钟 | 南海 | 院士): a person whatever
    // the word means alone.
    if (surname_at(c, k) == 1 && k + 2 < W.size() && W[k + 1].size() == 2 && all_cjk(c.of(W[k + 1])) &&
        !is_function_tag(W[k + 1].tag) && W[k + 1].tag != WordTag::Time && in_list(TITLES, c.of(W[k + 2])) &&
        !has_char(NOT_GIVEN_NAME, c.text[W[k + 1].begin]) && !has_char(NOT_GIVEN_NAME, c.text[W[k + 1].begin + 1])) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    // A family name and a title in one word of the dictionary (张女士).
    if (w.size() >= 3 && w.size() <= 4 && has_char(SURNAMES, c.text[w.begin]) && in_list(TITLES, c.of(w).substr(1))) {
      add(out, w.begin, w.end, NameKind::Person, true);
      continue;
    }
    const size_t sl = surname_at(c, k);
    // A family name with a title (王女士, 李老师), or 小 or 老 before it (小刘, 老王).
    if (sl == 1 && k + 1 < W.size() && in_list(TITLES, c.of(W[k + 1]))) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    // 老周 and 小王 the dictionary may list as other words: then a verb of speech after it or
    // a role before it says it is a person.
    if (w.size() == 2 && (c.text[w.begin] == U'小' || c.text[w.begin] == U'老') &&
        has_char(SURNAMES, c.text[w.begin + 1]) &&
        (!is_dict_word(c.of(w), c.d) || (w.freq < 1000 && (person_follows(c, w.end) || role_before)))) {
      add(out, w.begin, w.end, NameKind::Person, true);
      continue;
    }
    if (w.size() == 1 && (c.text[w.begin] == U'小' || c.text[w.begin] == U'老') && k + 1 < W.size() &&
        surname_at(c, k + 1) == 1 &&
        (k + 2 >= W.size() || punct_at(c, W[k + 2].begin) || acts_after(c, W[k + 2].begin) ||
         person_follows(c, W[k + 2].begin))) {
      add(out, w.begin, W[k + 1].end, NameKind::Person, true);
      ++k;
      continue;
    }
    // 一 and 其 open a given name of two characters (刘一鸣, 周其林), never one alone (周一);
    // 和 too, where a role or a verb of speech marks the person (演员于和伟).
    const bool yi = sl == 1 && k + 2 < W.size() &&
                    (c.of(W[k + 1]) == U"一" || c.of(W[k + 1]) == U"其" ||
                     (c.of(W[k + 1]) == U"和" && (role_before || person_follows(c, W[k + 2].end)))) &&
                    W[k + 2].size() == 1 && given_word(c, W[k + 2]) &&
                    !is_dict_word(c.span(W[k + 1].begin, W[k + 2].end), c.d);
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
      auto marked = [&](size_t e) { return role_before || person_follows(c, e); };
      auto repeated = [&](size_t e) {
        const u32v s = c.span(w.begin, e);
        return !is_dict_word(s, c.d) && whole_count(c, bounds, s) >= 2;
      };
      auto plausible = [&](size_t e) {
        if (!e || !person_possible(c, k, w.begin, e)) return false;
        const u32v s = c.span(w.begin, e);
        const WordTag t = word_tag(s, c.d);
        return t == WordTag::None || (t == WordTag::Person && (s.size() > 2 || word_freq(s, c.d) < 1000));
      };
      size_t end = 0;
      bool weak = false;
      const bool ok3 = plausible(end3), ok2 = plausible(end2);
      if (ok2 && person_follows(c, end2) && !(ok3 && person_follows(c, end3)))
        end = end2;
      else if (ok3 && marked(end3))
        end = end3;
      else if (ok2 && marked(end2))
        end = end2;
      // A name of three said twice is one.
      if (!end && plausible(end3) && repeated(end3)) end = end3;
      // Without a mark: a name of two said twice (车龄 twice may be no name), one at the start
      // of a clause before a verb or an adverb (，武磊接队友直塞), or three characters the
      // dictionary joins into no word (的韦 | 世 | 豪禁区, 战胜樊 | 振 | 东，) may be a person - a
      // name only when it stands in for another.
      if (!end) {
        if (plausible(end2) && repeated(end2)) end = end2;
        if (!end && sl == 1 && g1.size() == 1 && end3 && k + 2 < W.size() && W[k + 2].size() == 1 &&
            W[k + 2].tag != WordTag::Verb && plausible(end3) && !is_dict_word(c.span(w.begin, g1.end), c.d) &&
            !is_dict_word(c.span(g1.begin, end3), c.d) &&
            (k == 0 || c.of(W[k - 1]) == U"的" || punct_at(c, W[k - 1].begin) || W[k - 1].tag == WordTag::Verb) &&
            (k + 3 >= W.size() || (W[k + 3].size() >= 2 && all_cjk(c.of(W[k + 3]))) || punct_at(c, W[k + 3].begin) ||
             is_function_tag(W[k + 3].tag)))
          end = end3;
        if (!end && clause_start(c, k))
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
    // A foreign name after a role word: two to four characters of the kind that write foreign
    // names, in short words that are no dictionary word together, up to a mark or a verb
    // (选手基普托获得).
    auto foreign_part = [&](const Word& p) {
      const u32v t = c.of(p);
      if (!all_cjk(t) || t.size() > 4) return false;
      for (char32_t ch : t)
        if (!has_char(TRANSLIT_CHARS, ch)) return false;
      return p.size() == 1 || p.tag == WordTag::Person || p.tag == WordTag::Proper || p.tag == WordTag::None;
    };
    if (role_before && foreign_part(w)) {
      size_t j = k, len = 0;
      while (j < W.size() && len + W[j].size() <= 6 && foreign_part(W[j])) len += W[j++].size();
      if (len >= 2 && j - k >= 2 && j < W.size() && !is_dict_word(c.span(w.begin, W[j - 1].end), c.d) &&
          (punct_at(c, W[j].begin) || person_follows(c, W[j].begin) || W[j].tag == WordTag::Verb ||
           is_function_tag(W[j].tag) || all_digits(c.of(W[j])))) {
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
      auto foreign = [&](const Word& w) {
        if (w.size() == 1) return has_char(TRANSLIT_CHARS, c.text[w.begin]);  // not 说 of 库克说
        return is_name_tag(w.tag) || w.tag == WordTag::None;
      };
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
  // A craft or a programme numbered in Chinese numerals after its name (嫦娥 | 六号, 天问 |
  // 一号); not a line, a building or a gate (地铁三号线).
  for (size_t k = 0; k + 1 < c.words.size(); ++k) {
    const Word& w = c.words[k];
    const Word& num = c.words[k + 1];
    const u32v nt = c.of(num);
    if (w.size() != 2 || !all_cjk(c.of(w)) || num.begin != w.end || nt.size() < 2 || nt.back() != U'号' ||
        is_function_tag(w.tag) || w.tag == WordTag::Time || w.tag == WordTag::Verb)
      continue;
    bool numeral = true;
    for (size_t i = 0; i + 1 < nt.size(); ++i) numeral = numeral && has_char(U"一二三四五六七八九十", nt[i]);
    if (!numeral || (num.end < t.size() && has_char(U"线楼门口院房室厅台位车", t[num.end]))) continue;
    add(out, w.begin, num.end, NameKind::Proper, true);
  }
  // A model code after a Chinese name: the last word of the run, no common word.
  for (size_t k = 0; k + 1 < c.words.size(); ++k) {
    const Word& w = c.words[k];
    const Word& code = c.words[k + 1];
    const u32v ct = c.of(code);
    if (code.begin != w.end || !is_ascii_alpha(ct[0]) || std::none_of(ct.begin(), ct.end(), is_ascii_alpha) ||
        !std::any_of(ct.begin(), ct.end(), is_ascii_digit))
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
    // A common word the dictionary tags as a place is no brand (城市PM2.5).
    if (tag == WordTag::Place && !place_like(head, c.d) && word_freq(head, c.d) >= 1000) continue;
    add(out, b, code.end, NameKind::Proper, true);
  }
}

// A listed company's short name before its stock code in brackets (贵州茅台（600519）,
// 五粮液(000858)): the words right before it that are no function, verb or time words.
void find_listed(const Ctx& c, std::vector<Name>& out) {
  const u32v t = c.text;
  for (size_t k = 1; k + 2 < c.words.size(); ++k) {
    const Word& open = c.words[k];
    if (t[open.begin] != U'（' && t[open.begin] != U'(') continue;
    const Word& code = c.words[k + 1];
    const u32v ct = c.of(code);
    if (ct.size() != 6 || !all_digits(ct) || c.words[k + 2].size() != 1 ||
        (t[c.words[k + 2].begin] != U'）' && t[c.words[k + 2].begin] != U')'))
      continue;
    size_t b = open.begin;
    for (size_t j = k; j-- > 0;) {
      const Word& p = c.words[j];
      const u32v pt = c.of(p);
      if (!all_cjk(pt) || is_function_tag(p.tag) || p.tag == WordTag::Verb || p.tag == WordTag::Time ||
          open.begin - p.begin > 6)
        break;
      b = p.begin;
    }
    if (open.begin - b >= 2) add(out, b, open.begin, NameKind::Proper, true);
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
    const bool title = t[i] == U'《';
    if (j == u32v::npos || j == i + 1 || j - i - 1 > (title ? 16 : 10)) continue;
    const u32v inner = t.substr(i + 1, j - i - 1);
    bool clean = true;
    // A title may hold its subtitle after a colon (《黑神话：悟空》).
    for (char32_t ch : inner)
      if (!is_cjk(ch) && !is_ascii_alnum(ch) && ch != U'·' && ch != U'-' && ch != U' ' &&
          !(title && (ch == U'：' || ch == U':')))
        clean = false;
    if (!clean) continue;
    // A title, or a craft named in quotation marks (“毅力号”, “神舟十九号”, “奋斗者”号).
    bool named = title || (inner.size() >= 3 && inner.back() == U'号' && all_cjk(inner)) ||
                 (j + 1 < t.size() && t[j + 1] == U'号' && inner.size() >= 2 && all_cjk(inner));
    for (u32v n : NAMING_WORDS)
      if (!named && i >= n.size() && t.substr(i - n.size(), n.size()) == n) named = true;
    if (named) add(out, i + 1, j, NameKind::Proper, true);
    i = j;
  }
}

// ---- places and organisations ----

// A word that names something by itself, so that a kind word after it makes a name: a place
// the dictionary lists with its forms, a rare word it tags as a name (良渚, 之江, 浦发), a
// rare transliteration (比亚迪), or an organisation with its own kind word (苏州大学 in
// 苏州大学附属第一医院). Common words carry name tags too (上市, 城西, 普通).
bool root_word(const Ctx& c, const Word& w) {
  const u32v t = c.of(w);
  if (w.size() < 2 || !all_cjk(t)) return false;
  if (place_like(t, c.d)) return true;
  if (is_kind_word(t)) return false;  // 通信, 中心
  bool org = false;
  const u32v suf = kind_suffix(t, org);
  // 苏州大学, 上市公司; 凤凰山 is a name in one word
  const bool own_kind =
      !suf.empty() && t.size() >= suf.size() + 2 && !(suf.size() == 1 && has_char(U"山江河湖岛湾峰", suf[0]));
  // A word with its own kind word is a name to build on when its head is a place or a word the
  // dictionary does not list (开福 of 开福区); not 上市 of 上市公司.
  if (own_kind && (w.tag == WordTag::Org || w.tag == WordTag::Place)) {
    const u32v head = t.substr(0, t.size() - suf.size());
    if (place_like(head, c.d)) return true;
    if (is_dict_word(head, c.d) || !all_cjk(head)) return false;
    for (char32_t ch : head)
      if (has_char(NOT_GIVEN_NAME, ch) || has_char(ADMIN_KINDS, ch)) return false;
    return true;
  }
  if (own_kind) return false;
  // The tags of names sit on common words too (上市 and 城市 as places, 明白 as a person):
  // only a rarer word counts, and a place only when rare (之江, 良渚, 华西).
  switch (w.tag) {
    case WordTag::Place: return w.freq < 1000;
    case WordTag::Person: return w.freq < (w.size() >= 3 ? 100u : 1000u);
    case WordTag::Org:
    case WordTag::Proper: return w.freq < 5000;  // 清华, 申花, 腾讯
    case WordTag::Abbrev: return w.freq < 1000;  // 浦发, 东盟; not 中医
    default: return false;
  }
}

// The kind word that ends word `w` (市 of 苏州市, 大学 of 清华大学, 集团 alone), or "" where
// its last characters are a common word of another sense (城市, 地区 of 沿海地区, 电路 of
// 集成电路) or the word is a character and a kind word the dictionary joins (城市, 山区,
// 长江: a word of its own).
u32v kind_end(const Ctx& c, const Word& w, bool& org) {
  const u32v t = c.of(w);
  const u32v suf = kind_suffix(t, org);
  if (suf.empty()) return suf;
  // A kind word alone that the cut reads as a verb or a function word (会, 所, 台, 办).
  if (suf.size() == t.size()) {
    if (t.size() > 1 || !(is_function_tag(w.tag) || w.tag == WordTag::Verb)) return suf;
    // A kind word that the cut reads as a verb or a function word (会, 所, 台, 站): a kind word
    // only where facilities and bodies are named (文化宫站, not 站在), and never 会 or 所.
    const bool verb_next = w.end < c.text.size() && has_char(U"在着了起住", c.text[w.end]);
    return in_list(NAMING_KIND_WORDS, t) && !verb_next ? suf : u32v();
  }
  // A place of nature named in one dictionary word (凤凰山, 闽江, 海南岛): the word itself.
  if (suf.size() == 1 && has_char(U"山江河湖岛湾峰", suf[0]) && w.tag == WordTag::Place) return u32v();
  const u32v tail = t.substr(t.size() - suf.size() - 1);
  if (tail.size() == t.size()) return is_dict_word(t, c.d) ? u32v() : suf;
  if (place_like(t.substr(0, t.size() - suf.size()), c.d)) return suf;
  if (word_freq(tail, c.d) >= 200 && !is_kind_word(tail) && !place_like(tail, c.d)) return u32v();
  return suf;
}

// The kind words of firms (科技 of 商汤科技, 集团, 公司).
bool kind_class_firm(u32v k) {
  for (u32v f : {U"科技", U"电子", U"通信", U"控股", U"集团", U"公司", U"有限公司", U"股份有限公司"})
    if (k == f) return true;
  return false;
}

// A word that may stand inside a place or organisation name before its kind word: nouns,
// names, verbs and adjectives of a body's task (疾病预防控制中心, 防汛抗旱指挥部), ordinals
// (第一医院), single characters of a name; not function words, time or direction words, or
// an administrative kind word alone (市 of 市人民医院: the city's).
bool name_part(const Ctx& c, const Word& w) {
  const u32v t = c.of(w);
  if (!all_cjk(t)) return false;
  if (w.tag == WordTag::Numeral) return t[0] == U'第' && t.size() >= 2;
  if (is_function_tag(w.tag) || w.tag == WordTag::Time || w.tag == WordTag::Place_word) return false;
  if (w.size() == 1) return name_char(c, w);
  return true;
}

// An ordinary word that may make a name with a kind word after it (人民 in 人民医院, 文化宫 in
// 文化宫站, 建设 in 建设路).
bool generic_part(const Ctx& c, const Word& w) {
  const u32v t = c.of(w);
  if (!all_cjk(t) || w.size() < 2) return false;
  // The scope of a statement (全市, 本省, 我县) is no part of a name; a direction opens the
  // names of firms (东方电力集团, 南方电网).
  if (t.size() == 2 && has_char(ADMIN_KINDS, t[1]) && has_char(U"全本该各此我", t[0])) return false;
  if (w.tag == WordTag::Place_word && t.size() == 2 && has_char(U"东南西北", t[0])) return true;
  // 治安 of 治安支队 carries a place's tag the dictionary gives many common words.
  return w.tag == WordTag::Noun || w.tag == WordTag::None || w.tag == WordTag::Other ||
         (w.tag == WordTag::Place && !place_like(c.of(w), c.d));
}

// `s`, a part of one word, holds a proper head: a place or a rare name the dictionary lists
// (苏州 of 苏州市, 浦发 of 浦发银行), or characters it does not join into a word (华锐 of 华锐电子).
// With `strict`, only a place or such characters count, not a rare word the dictionary tags
// as a name (博览 of 博览会, 天文 of 天文台: the whole a common word).
bool proper_string(u32v s, const WordDict& d, bool strict = false) {
  if (s.size() < 2) return false;
  const std::vector<Word> words = cut_words(s, d);
  std::vector<long> from(s.size() + 1, -1);
  for (size_t k = 0; k < words.size(); ++k) from[words[k].begin] = static_cast<long>(k);
  const Ctx c{s, d, words, from};
  for (size_t k = 0; k < words.size(); ++k)
    if (unknown_pair(c, k) || (strict ? place_like(c.of(words[k]), d) : root_word(c, words[k]))) return true;
  return false;
}

// A kind word alone of one character that counts levels with the next (县乡村, 省市县): no name's end.
bool counts_levels(const Ctx& c, const Word& w) {
  return w.size() == 1 && has_char(ADMIN_KINDS, c.text[w.begin]) && w.end < c.text.size() &&
         has_char(ADMIN_KINDS, c.text[w.end]);
}

// The word `w` as a place or an organisation by itself, without a kind word at its end.
void word_name(const Ctx& c, size_t k, std::vector<Name>& out) {
  const Word& w = c.words[k];
  const u32v t = c.of(w);
  if (w.size() < 2 || counted(c, k)) return;
  if (place_like(t, c.d)) return add(out, w.begin, w.end, NameKind::Place, true);
  // A rare name right after a place the dictionary lists with its forms names a place in it
  // (山东 | 寿光, 昆明 | 斗南, 山西 | 五台山), whatever kind of name its tag says.
  if (k > 0 && w.size() <= 3 && all_cjk(t) && place_like(c.of(c.words[k - 1]), c.d) && is_name_tag(w.tag) &&
      w.freq < (w.tag == WordTag::Place ? 1000u : 100u) &&
      !(w.end < c.text.size() && has_char(U"了着过", c.text[w.end])))
    return add(out, w.begin, w.end, NameKind::Place, true);
  // A place the dictionary tags, before a player (肯尼亚选手, 英格兰名将, 中国运动员): the
  // country or the city they come from.
  if (w.tag == WordTag::Place) {
    const bool sport =
        k + 1 < c.words.size() && role_word(c, k + 1) && has_char(U"手将员", c.text[c.words[k + 1].end - 1]);
    return add(out, w.begin, w.end, NameKind::Place, sport);
  }
  if (w.tag == WordTag::Org) return add(out, w.begin, w.end, NameKind::Org, false);
  if (w.tag == WordTag::Proper && w.freq < 1000) return add(out, w.begin, w.end, NameKind::Proper, false);
  // A rare word of three characters or more that the dictionary tags as a person (比亚迪,
  // 德布勒森): some name, of a kind the tag does not tell; right after a place, a place in it
  // (匈牙利德布勒森).
  // A word tagged as a person that no given name could end (华为): some other name.
  if (w.tag == WordTag::Person && t.size() == 2 && w.freq < 1000 && has_char(NOT_GIVEN_NAME, t[1]))
    return add(out, w.begin, w.end, NameKind::Proper, false);
  if (w.tag == WordTag::Person && t.size() >= 3 && w.freq < 200) {
    if (k > 0 && place_like(c.of(c.words[k - 1]), c.d)) return add(out, w.begin, w.end, NameKind::Place, true);
    add(out, w.begin, w.end, NameKind::Proper, false);
  }
}

void find_places_orgs(const Ctx& c, std::vector<Name>& out) {
  const auto& W = c.words;
  for (size_t k = 0; k < W.size(); ++k) {
    const Word& w = W[k];
    const u32v t = c.of(w);
    if (!all_cjk(t)) continue;
    // A fair or a body of three characters that the cut splits after its first (进 | 博会,
    // 住 | 建委): a rare word of a character and a kind word, after a character it makes no
    // word with.
    if (t.size() == 2 && has_char(ABBREVIATED_KINDS, t[1]) && w.freq > 0 && w.freq < 200 && k > 0 &&
        W[k - 1].size() == 1 && is_cjk(c.text[W[k - 1].begin]) && !has_char(NOT_GIVEN_NAME, c.text[W[k - 1].begin]) &&
        !is_function_tag(W[k - 1].tag) && !is_dict_word(c.span(W[k - 1].begin, w.begin + 1), c.d) &&
        !counted(c, k - 1)) {
      add(out, W[k - 1].begin, w.end, NameKind::Org, true);
      continue;
    }
    // A body named by two characters and its kind (人 | 社 | 厅, 卫 | 健 | 委): characters the
    // dictionary joins into no word, before a kind word of one character.
    if (t.size() == 1 && has_char(U"厅局委办部署", t[0]) && k >= 2 && W[k - 1].size() == 1 && W[k - 2].size() == 1 &&
        is_cjk(c.text[W[k - 2].begin]) && is_cjk(c.text[W[k - 1].begin]) && !is_function_tag(W[k - 1].tag) &&
        !is_function_tag(W[k - 2].tag) && !has_char(ADMIN_KINDS, c.text[W[k - 1].begin]) &&
        !has_char(ADMIN_KINDS, c.text[W[k - 2].begin]) && !is_dict_word(c.span(W[k - 2].begin, W[k - 1].end), c.d) &&
        !counted(c, k - 2)) {
      add(out, W[k - 2].begin, w.end, NameKind::Org, false);
      continue;
    }
    bool is_org = false;
    const u32v suf = kind_end(c, w, is_org);
    if (suf.empty() || counts_levels(c, w)) {
      word_name(c, k, out);
      continue;
    }
    const NameKind kind = is_org ? NameKind::Org : NameKind::Place;
    const u32v head = t.substr(0, t.size() - suf.size());
    // A kind word of three characters that names one place of a city by itself (高新区, 开发区).
    if (head.empty() && t.size() >= 3 && in_list(NAMING_KIND_WORDS, t) && !kind_word(t).empty() &&
        (k == 0 || !name_part(c, W[k - 1])) && !counted(c, k)) {
      add(out, w.begin, w.end, kind, false, true);
      continue;
    }
    // The word names its thing by itself (苏州市, 浦发银行, 北京国安队); a place before it is
    // a name of its own in the same group.
    // A district or a county the dictionary lists under a rare word of its own (增城 | 区).
    const bool rare_admin = head.size() == 2 && suf.size() == 1 && has_char(ADMIN_KINDS, suf[0]) &&
                            word_freq(head, c.d) > 0 && word_freq(head, c.d) < 20 &&
                            !is_function_tag(word_tag(head, c.d));
    if (head.empty() && t.size() == 1 && has_char(ADMIN_KINDS, t[0]) && k > 0 && W[k - 1].size() == 2 &&
        all_cjk(c.of(W[k - 1])) && W[k - 1].freq > 0 && W[k - 1].freq < 20 && !is_function_tag(W[k - 1].tag) &&
        W[k - 1].tag != WordTag::Time && !counted(c, k - 1)) {
      add(out, W[k - 1].begin, w.end, kind, true);
      continue;
    }
    // A common word the dictionary does not list as a name (博览会, 天文台) needs a place in it.
    const bool common = w.freq >= 200 && w.tag != WordTag::Org && w.tag != WordTag::Place;
    if (head.size() >= 2 && (proper_string(head, c.d, common) || rare_admin)) {
      if (!counted(c, k)) add(out, w.begin, w.end, kind, true);
      continue;
    }
    // The name reaches back over the words that can stand in a name.
    const bool common_kind = !head.empty() && is_dict_word(t, c.d) && !is_kind_word(t);
    size_t first = k;
    while (first > 0 && k - first < 6) {
      // Before a common noun that ends as a kind word (演唱会, 博览会) a verb is a predicate
      // (在红磡体育馆举行 | 演唱会), not a part of the name.
      // A verb stands in a name as the task of a body, next to its kind word (疾病预防 |
      // 控制中心, 社会保障 | 局), not further off (设立 | 全球第二大研发中心).
      const bool verb = W[first - 1].tag == WordTag::Verb;
      if (name_part(c, W[first - 1]) && !(verb && (common_kind || k - (first - 1) > 2))) {
        --first;
      } else if (!is_org && head.empty() && first == k && k >= 2 && unknown_pair(c, k - 1, true)) {
        first -= 2;  // 雄 | 安 | 新区
      } else if (first >= 2 && is_org && c.of(W[first - 1]) == U"和" && generic_part(c, W[first - 2]) && first < k &&
                 generic_part(c, W[first])) {
        first -= 2;  // 工业和信息化部, 住房和城乡建设局
      } else {
        break;
      }
    }
    // It opens at the root nearest to its kind word, with the names right before it
    // (四川大学 | 华西医院); the words before the root describe (全市, 今年夏天).
    size_t start = k;
    for (size_t j = k; j-- > first && start == k;) {
      if (root_word(c, W[j]))
        start = j;
      else if (j > first && unknown_pair(c, j, !is_org && head.empty() && j + 1 == k))
        start = j - 1;
    }
    // Before a firm's kind word, a rare noun is the firm's own name (商汤 | 科技, 星河 | 通信).
    if (start == k && k > 0 && is_org && kind_class_firm(suf) && W[k - 1].tag == WordTag::Noun &&
        W[k - 1].size() == 2 && W[k - 1].freq < 100 && !counted(c, k - 1)) {
      add(out, W[k - 1].begin, w.end, NameKind::Org, false);
      continue;
    }
    if (start < k) {
      while (start > first && root_word(c, W[start - 1])) --start;
      if (counted(c, start)) continue;
      // 西南部, 中东部: 部 after a place is a part of it, not a department.
      if (suf == U"部" && t.size() == 1 && start == k - 1 && place_like(c.of(W[k - 1]), c.d)) continue;
      // The name in pieces: each place inside it is a name of its own (江苏省 | 苏州市 |
      // 产业技术研究院); a bare kind word at the end stays with the piece before it (苏州市政府).
      size_t seg = W[start].begin;
      bool generic = true;  // the words since `seg` are all ordinary dictionary words
      std::vector<Name> pieces;
      for (size_t j = start; j < k; ++j) {
        const Word& p = W[j];
        bool porg = false;
        const bool place_piece = root_word(c, p) && (place_like(c.of(p), c.d) || !kind_suffix(c.of(p), porg).empty());
        if (place_piece) {
          Name n;
          n.begin = seg, n.end = p.end, n.strong = true;
          // The lake, hill or river named after a place (东安 | 湖) is one name with it.
          if (j + 1 < k && W[j + 1].size() == 1 && has_char(U"山江河湖岛湾", c.text[W[j + 1].begin]))
            n.end = W[++j].end;
          n.kind = porg || p.tag == WordTag::Org ? NameKind::Org : NameKind::Place;
          pieces.push_back(n);
          seg = p.end;
          generic = true;
        } else if (!is_dict_word(c.of(p), c.d) || p.size() == 1 || root_word(c, p)) {
          generic = false;
        }
      }
      const u32v rest = c.span(seg, w.end);
      bool rest_org = false;
      const bool bare =
          rest == kind_suffix(rest, rest_org) ||
          (rest.size() <= 2 && is_dict_word(rest, c.d) && !is_name_tag(word_tag(rest, c.d)) && !place_like(rest, c.d));
      if (!pieces.empty() && bare) {
        pieces.back().end = w.end;
        pieces.back().kind = kind;
      } else {
        // A rest of ordinary words after a place (能源学院, 高速铁路) is a name in the group, but
        // its loss alone says little.
        Name n;
        n.begin = seg, n.end = w.end, n.kind = kind;
        n.generic = generic && !pieces.empty();
        n.strong = !n.generic;
        pieces.push_back(n);
      }
      for (const Name& n : pieces) out.push_back(n);
      continue;
    }
    // No proper root: ordinary nouns right before a kind word make a description that names
    // (人民医院, 文化宫站, 教育局, 首都机场, 工业和信息化部).
    if (!in_list(NAMING_KIND_WORDS, suf) && !((w.tag == WordTag::Org || w.tag == WordTag::Proper) && head.size() >= 2))
      continue;
    size_t j = k;
    while (j > first && (generic_part(c, W[j - 1]) || c.of(W[j - 1]) == U"和")) --j;
    while (j < k && c.of(W[j]) == U"和") ++j;
    const size_t b = j < k ? W[j].begin : w.begin;
    if (w.end - b - suf.size() < 2 || counted(c, j)) continue;
    add(out, b, w.end, kind, false, true);
  }
}

// A dictionary word of three characters or more made of two ordinary words (今天 | 上午,
// 高中 | 学生, 高 | 增益): the dictionary's name tag on it is a mistake.
bool ordinary_compound(u32v t, const WordDict& d) {
  if (t.size() < 3) return false;
  // A word and a particle (晋升为, 成为): a verb.
  if (has_char(U"为了的在到着过", t.back()) && is_dict_word(t.substr(0, t.size() - 1), d)) return true;
  bool ordinary = false;
  for (size_t i = 1; i < t.size(); ++i) {
    const u32v a = t.substr(0, i), b = t.substr(i);
    // A name inside it (苏州 of 苏州市) makes it no ordinary compound.
    if ((a.size() >= 2 && is_name_tag(word_tag(a, d))) || (b.size() >= 2 && is_name_tag(word_tag(b, d)))) return false;
    if (word_freq(a, d) >= 50 && word_freq(b, d) >= 50 && !is_name_tag(word_tag(a, d)) && !is_name_tag(word_tag(b, d)))
      ordinary = true;
  }
  return ordinary;
}

// `n` is the source of a report, as a body or a firm is (据京东数据显示, 华为今天发布,
// 中国移动公布): after 据, or opening its clause, and before a verb of reporting, a time word
// between them allowed.
bool reports(const Ctx& c, const Name& n) {
  const u32v t = c.text;
  const bool after_ju = (n.begin >= 1 && t[n.begin - 1] == U'据') ||
                        (n.begin >= 2 && t[n.begin - 2] == U'据' && has_char(ADMIN_KINDS, t[n.begin - 1]));
  const Word* first = c.starting(n.begin);
  const bool opens = first && clause_start(c, static_cast<size_t>(first - c.words.data()));
  if (!after_ju && !opens) return false;
  size_t at = n.end;
  if (const Word* next = c.starting(at); next && next->tag == WordTag::Time) at = next->end;
  if (after_ju && at < t.size() && t[at] == U'的') ++at;
  const u32v rest = t.substr(at);
  for (u32v v : REPORT_VERBS)
    if (rest.substr(0, v.size()) == v) return true;
  return after_ju && (rest.substr(0, 2) == U"数据" || rest.substr(0, 2) == U"统计");
}

}  // namespace

std::vector<Name> find_names(u32v text, const WordDict& d) {
  std::vector<Word> words = cut_words(text, d);
  // An ordinary compound tagged as a person or a proper name (今天上午, 高中学生) takes the part
  // of speech of its last word.
  for (Word& w : words)
    if ((w.tag == WordTag::Person || w.tag == WordTag::Proper) && w.size() >= 3 &&
        ordinary_compound(text.substr(w.begin, w.size()), d)) {
      const u32v t = text.substr(w.begin, w.size());
      w.tag = WordTag::Verb;
      for (size_t i = 1; i < t.size(); ++i)
        if (word_freq(t.substr(0, i), d) >= 50 && word_freq(t.substr(i), d) >= 50 &&
            !is_name_tag(word_tag(t.substr(i), d))) {
          w.tag = word_tag(t.substr(i), d);
          break;
        }
    }
  std::vector<size_t> bounds{0};
  for (const Word& w : words)
    if (w.end > bounds.back()) bounds.push_back(w.end);
  std::vector<long> word_from(text.size() + 1, -1);
  for (size_t k = 0; k < words.size(); ++k) word_from[words[k].begin] = static_cast<long>(k);
  const Ctx c{text, d, words, word_from};
  std::vector<Name> all;
  find_quoted(c, all);
  find_joined(c, all);
  find_listed(c, all);
  find_people(c, bounds, all);
  find_places_orgs(c, all);

  // A name never opens with a function character the cut glued to it (和良渚 in
  // 浙江大学和良渚实验室), unless the character begins a word with the next (和平路).
  for (Name& n : all)
    while (n.size() > 2 && u32v(U"和与及的在从到向对把被将由于").find(text[n.begin]) != u32v::npos &&
           !is_dict_word(text.substr(n.begin, 2), d))
      ++n.begin;
  // Longest first at each start; a name inside a longer one gives way, and of two that
  // overlap the later keeps what lies after the earlier.
  std::sort(all.begin(), all.end(),
            [](const Name& a, const Name& b) { return a.begin != b.begin ? a.begin < b.begin : a.end > b.end; });
  std::vector<Name> out;
  for (Name n : all) {
    if (!out.empty() && n.begin < out.back().end) {
      if (n.end <= out.back().end) continue;  // inside
      // Overlapping: the earlier name stays whole, the later keeps what lies after it; a
      // person is never cut (周其林 | 林院士).
      if (n.kind == NameKind::Person) continue;
      n.begin = out.back().end;
      if (n.size() < 2) continue;
    }
    out.push_back(n);
  }
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].group = i > 0 && out[i - 1].end == out[i].begin ? out[i - 1].group : i;
    if (!out[i].strong && !out[i].generic && out[i].kind != NameKind::Person && reports(c, out[i]))
      out[i].strong = true;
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

u32 kind_word(u32v name) {
  u32v best;
  for (const auto* list : {&PLACE_SUFFIXES, &ORG_SUFFIXES, &NAMING_KIND_WORDS})
    for (u32v x : *list)
      if (x.size() > best.size() && name.size() >= x.size() + (x.size() == 1 ? 2 : 1) &&
          name.substr(name.size() - x.size()) == x)
        best = x;
  return u32(best);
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
  // A prefecture without its kind word (阿克苏地区 -> 阿克苏).
  if (const u32v pref = U"地区"; kind == NameKind::Place && name.size() >= pref.size() + 2 &&
                                 name.substr(name.size() - pref.size()) == pref &&
                                 proper_string(name.substr(0, name.size() - pref.size()), d, true))
    out.emplace_back(name.substr(0, name.size() - pref.size()));
  u32 cur(name);
  for (int round = 0; round < 2; ++round) {
    const u32 suf = name_suffix(cur);
    if (suf.empty() || cur.size() < suf.size() + 2) break;
    cur.resize(cur.size() - suf.size());
    // An organisation is not the place it is named after (苏州大学 is not 苏州); a description
    // is not its ordinary words (工业园区 is not 工业).
    if (kind == NameKind::Org && place_like(cur, d)) break;
    if (!proper_string(cur, d)) break;
    out.push_back(cur);
  }
  return out;
}

}  // namespace zerafin
