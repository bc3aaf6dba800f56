// The fact guard's name verdict: every name of a source paragraph (person, place,
// organisation, quoted name) is still named by its rewrite, in full or in a short form, and
// none has become another name.
#include <algorithm>
#include <cstdint>

#include "checks/guard_internal.h"
#include "common/words.h"

namespace zerafin::checks::guard_detail {

namespace {

struct Found {
  u32 text;
  Name name;
};

std::vector<Found> names_of(u32v t) {
  std::vector<Found> out;
  for (const Name& n : find_names(t)) out.push_back({u32(t.substr(n.begin, n.size())), n});
  return out;
}

// The rewrite's names, with the words shaped like a person of the source that no context
// marks: the source names 周敏, the rewrite writes 按周炜的说法.
std::vector<Found> result_names(u32v orig, u32v text, const std::vector<Found>& src) {
  std::vector<Found> res = names_of(text);
  for (const Found& p : src) {
    if (p.name.kind != NameKind::Person || !p.name.strong || p.text.size() > 4) continue;
    const char32_t sur = p.text[0];
    for (size_t at = text.find(sur); at != u32v::npos; at = text.find(sur, at + 1)) {
      const size_t end = at + p.text.size();
      if (end > text.size() || text.substr(at, p.text.size()) == p.text) continue;
      const u32v cand = text.substr(at, p.text.size());
      if (contains(orig, cand) || !person_shaped(text, at, end)) continue;
      bool known = false;
      for (const Found& r : res)
        if (r.name.begin < end && at < r.name.end) known = true;
      if (known) continue;
      Name n;
      n.begin = at, n.end = end, n.kind = NameKind::Person, n.strong = true, n.group = SIZE_MAX;
      res.push_back({u32(cand), n});
    }
  }
  return res;
}

// `shorter` abbreviates `full`: its characters stand in `full` in order, the first one first
// and the last one from its kind word, not as one piece of it (北大 for 北京大学, 中科院 for
// 中国科学院; 北京 is not 北京市气象台).
bool abbreviates(u32v shorter, u32v full) {
  if (shorter.size() < 2 || shorter.size() >= full.size() || shorter[0] != full[0]) return false;
  if (contains(full, shorter)) return false;
  const u32 suf = name_suffix(full);
  if (suf.empty() || !contains(u32v(suf), shorter.back())) return false;
  size_t j = 0;
  for (char32_t c : full)
    if (j < shorter.size() && shorter[j] == c) ++j;
  return j == shorter.size();
}

// How the rewrite still names `n` of the source: 2 whole, 1 in a short form (without its kind
// word, or abbreviated), 0 not at all.
int named_as(const Found& n, u32v text) {
  if (contains(text, n.text)) return 2;
  for (const u32& f : name_short_forms(n.text, n.name.kind))
    if (contains(text, f)) return 1;
  // Abbreviations of up to four characters (北大, 中科院): the first character, then any
  // characters of the name in order, the last one from its kind word.
  const u32v full = n.text;
  if (full.size() < 3 || full.size() > 12 || name_suffix(full).empty()) return 0;
  for (size_t at = text.find(full[0]); at != u32v::npos; at = text.find(full[0], at + 1))
    for (size_t len = 2; len <= 4 && at + len <= text.size(); ++len)
      if (abbreviates(text.substr(at, len), full)) return 1;
  return 0;
}

size_t shared_chars(u32v a, u32v b) {
  size_t n = 0;
  for (char32_t c : a)
    if (contains(b, c)) ++n;
  return n;
}

// How much `m`, a name the rewrite has and the source lacks, looks like standing where the
// source's `n` stood: 0 when it cannot, else higher for the closer shape.
int replacement_score(const Found& n, const Found& m) {
  // Two names opening their clauses before the same kind of word: one stands for the other,
  // whatever kinds the dictionary gives them (比亚迪 and 吉利).
  if (n.name.subject && m.name.subject && !n.name.strong && !m.name.strong) return 1;
  const NameKind a = n.name.kind, b = m.name.kind;
  const u32 sa = name_suffix(n.text), sb = name_suffix(m.text);
  const long dl = static_cast<long>(n.text.size()) - static_cast<long>(m.text.size());
  const size_t shared = shared_chars(n.text, m.text);
  int score = 0;
  if (a == NameKind::Person || b == NameKind::Person) {
    if (a != b || dl > 1 || dl < -1) return 0;
    score = 2;
  } else if (a == NameKind::Proper || b == NameKind::Proper) {
    if (a != b) return 0;
    score = 2;
  } else if (!sa.empty() || !sb.empty()) {
    // Places and organisations with a kind word: the same kind word (海淀区 -> 丰台区).
    if (sa != sb) return 0;
    score = 2;
  } else {
    if (a != b || dl > 1 || dl < -1) return 0;
    score = 1;
  }
  if (dl == 0) ++score;
  score += static_cast<int>(std::min<size_t>(shared, 2));
  return score;
}

struct Change {
  const Found* lost = nullptr;   // the source's name
  const Found* stand = nullptr;  // the rewrite's name in its place, or none
  bool may_go = false;           // a leading place whose group is still named
};

// The names of `orig` that `text` no longer names, each with the rewrite's name that took its
// place when there is one.
std::vector<Change> name_changes(u32v orig, u32v text, const std::vector<Found>& src,
                                 const std::vector<Found>& res) {
  // Names of the rewrite that the source does not have in any form.
  std::vector<const Found*> fresh;
  for (const Found& r : res) {
    bool known = contains(orig, r.text);
    for (const u32& f : name_short_forms(r.text, r.name.kind))
      if (contains(orig, f)) known = true;
    for (const Found& s : src)  // an abbreviation of a source name, or one written into a longer name
      if (abbreviates(r.text, s.text) || (s.text.size() >= 3 && contains(r.text, s.text))) known = true;
    if (!known) fresh.push_back(&r);
  }
  std::vector<int> form(src.size());
  std::vector<bool> kept(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    form[i] = named_as(src[i], text);
    kept[i] = form[i] > 0;
  }
  std::vector<Change> out;
  std::vector<bool> used(fresh.size(), false);
  for (size_t i = 0; i < src.size(); ++i) {
    if (form[i] == 2) continue;
    // A place that leads its group may go when a later name of the group stays (江苏省苏州市
    // written as 苏州).
    // It is a change only when another place stands in its stead.
    bool later_kept = false;
    for (size_t j = i + 1; j < src.size() && src[j].name.group == src[i].name.group; ++j)
      if (kept[j]) later_kept = true;
    const bool may_go = later_kept && src[i].name.kind == NameKind::Place;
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
    // Named in a short form only, it changed when a name of the same kind word took its place
    // (苏州 kept, 苏州市 written as 杭州市).
    if (form[i] == 1 && (!ch.stand || name_suffix(ch.stand->text) != name_suffix(src[i].text) ||
                         name_suffix(src[i].text).empty())) {
      if (ch.stand) used[best_k] = false;
      continue;
    }
    if (ch.stand || !may_go) out.push_back(ch);
  }
  // A name the source does not have in any form, standing where the source's name still
  // stands elsewhere (广东 kept in 广东省湛江市, 广东湛江 written as 杭州湛江). A description
  // made a name by its kind word alone (环城公路) is no new name.
  for (size_t k = 0; k < fresh.size(); ++k)
    if (!used[k] && fresh[k]->name.strong && !fresh[k]->name.generic && fresh[k]->name.kind != NameKind::Proper)
      out.push_back({nullptr, fresh[k], false});
  return out;
}

// A change the guard acts on: a name became another name (one of the two certain to be a
// name), or a certain name is gone.
bool is_fault(const Change& c) {
  if (!c.lost) return true;
  if (c.stand)
    return c.lost->name.strong || c.stand->name.strong || (c.lost->name.subject && c.stand->name.subject);
  return c.lost->name.strong;
}

}  // namespace

std::string name_fault(u32v orig, u32v text) {
  const std::vector<Found> src = names_of(orig);
  if (src.empty()) return "";
  const std::vector<Found> res = result_names(orig, text, src);
  for (const Change& c : name_changes(orig, text, src, res))
    if (is_fault(c)) return "names";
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
    if (!is_fault(c)) continue;
    // A name that is gone, or one that came from nowhere, cannot be put back in its place.
    if (!c.stand || !c.lost) return u32(text);
    order.push_back(&c);
  }
  std::sort(order.begin(), order.end(),
            [](const Change* a, const Change* b) { return a->stand->name.begin > b->stand->name.begin; });
  for (const Change* c : order) {
    // Every occurrence of the wrong name, right to left.
    const u32& wrong = c->stand->text;
    for (long i = rfind(out, wrong); i >= 0; i = i > 0 ? rfind(out, wrong, 0, i) : -1) {
      out.replace(static_cast<size_t>(i), wrong.size(), c->lost->text);
      any = true;
    }
  }
  if (!any || !name_fault(orig, out).empty()) return u32(text);
  return out;
}

}  // namespace zerafin::checks::guard_detail
