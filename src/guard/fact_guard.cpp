// The fact guard: strip instruction text, pair paragraphs, judge each against its source,
// replace what cannot be saved by the model-free local rewrite of its source paragraph.
#include "guard/fact_guard.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "checks/checks.h"
#include "guard/guard_internal.h"
#include "checks/verdict_common.h"
#include "cleanup/cleanup.h"
#include "cleanup/simplified.h"
#include "common/log.h"
#include "common/paragraph_kind.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "numbers/numbers.h"

namespace zerafin::guard {

using detail::drop_new_latin;
using detail::number_fault;
using detail::simplify_new_characters;

namespace {

// ---- judging one paragraph ----

bool has_foreign_script(u32v orig, u32v text) {
  for (char32_t c : text) {
    const bool foreign = is_kana(c) || is_hangul(c) || (is_alpha(c) && !is_cjk(c) && !is_ascii_alpha(c));
    if (foreign && !contains(orig, c)) return true;
  }
  return false;
}

// Share of the text's ideographs that its source paragraph also uses.
bool is_unrelated(u32v orig, u32v text) {
  std::set<char32_t> src;
  for (char32_t c : orig)
    if (is_cjk(c)) src.insert(c);
  size_t total = 0, shared = 0;
  for (char32_t c : text) {
    if (!is_cjk(c)) continue;
    ++total;
    if (src.count(c)) ++shared;
  }
  if (total < 4 || src.empty()) return false;
  return 4 * shared < total;
}

// Why `text` cannot stand for `orig`, or "" when it can.
std::string judge(u32v orig, u32v text) {
  if (strip(text).empty()) return "missing";
  if (std::string why = number_fault(orig, text); !why.empty()) return why;
  if (std::string why = detail::name_fault(orig, text); !why.empty()) return why;
  if (std::string why = detail::direction_fault(orig, text); !why.empty()) return why;
  // Latin tokens compared whole, with the numbers and tokens beside them.
  if (checks::_en_missing(orig, text)) return "latin-lost";
  if (checks::_en_added(orig, text)) return "latin";
  if (has_foreign_script(orig, text)) return "script";
  if (checks::has_repeated_chars(text) && !checks::has_repeated_chars(orig)) return "repeated";
  if (is_unrelated(orig, text)) return "unrelated";
  // Much shorter than its source: sentences went missing.
  const u32 o = strip(orig), t = strip(text);
  if (o.size() >= 20 && 2 * t.size() < o.size()) return "short";
  // The badness test's faults and the garble check, each with the source taking part.
  if (checks::detail::style_fault(orig, text)) return "bad";
  if (checks::_has_garble(text) && !checks::_has_garble(orig)) return "garble";
  return "";
}

// The local rewrite of a source paragraph after the leader-word repair, so it opens with no
// leader word its source does not open with, and never with a number the source does not have.
u32 safe_text(u32v orig) {
  const u32 o = strip(orig);
  if (o.empty()) return o;
  const u32 t = strip(cleanup::fix_leader_words(cleanup::_light_postprocess(o, o), o));
  if (t.empty() || !number_fault(o, t).empty()) return o;
  return t;
}

// Cut points of a paragraph: after each sentence mark and the closing quotation marks or
// brackets that follow it, the end excluded.
std::vector<size_t> sentence_cuts(u32v t) {
  static constexpr u32v kMarks = U"。！？；…!?;";
  static constexpr u32v kClosers = U"”’」』）)》】\"";
  std::vector<size_t> cuts;
  for (size_t k = 0; k < t.size(); ++k) {
    if (kMarks.find(t[k]) == u32v::npos) continue;
    size_t c = k + 1;
    while (c < t.size() && (kMarks.find(t[c]) != u32v::npos || kClosers.find(t[c]) != u32v::npos)) ++c;
    if (c < t.size() && (cuts.empty() || cuts.back() != c)) cuts.push_back(c);
    k = c - 1;
  }
  return cuts;
}

// The paragraph `text`, which the model made of the source paragraphs `first`..`last`, cut back
// into one part per source paragraph at sentence ends so that every part passes against its
// own source; of several such cuts the one whose parts share the most with their sources.
// Empty when no such cut exists.
std::vector<u32> divide_merged(const std::vector<u32>& src, size_t first, size_t last, u32v text,
                               double* share = nullptr) {
  if (first == last) {
    u32 t = strip(text);
    if (t.empty() || !judge(src[first], t).empty()) return {};
    if (share) *share = detail::shared_pairs(src[first], t);
    return {std::move(t)};
  }
  std::vector<u32> best;
  double best_share = -1;
  for (size_t c : sentence_cuts(text)) {
    u32 head = strip(text.substr(0, c));
    if (head.empty() || !judge(src[first], head).empty()) continue;
    double rest_share = 0;
    std::vector<u32> rest = divide_merged(src, first + 1, last, text.substr(c), &rest_share);
    if (rest.empty()) continue;
    const double total = detail::shared_pairs(src[first], head) + rest_share;
    if (total <= best_share) continue;
    best_share = total;
    rest.insert(rest.begin(), std::move(head));
    best = std::move(rest);
  }
  if (share) *share = best_share;
  return best;
}

// A merged run longer than this is not divided (the cuts to try grow with each paragraph).
constexpr size_t kLongestMergedRun = 4;

}  // namespace

bool breaks_facts(u32v orig, u32v text) {
  if (!number_fault(orig, text).empty()) return true;
  return strip(strip_instruction_text(orig, text)) != strip(text);
}

std::string guard_reason_text(const std::string& tag) {
  static const std::map<std::string, std::string> kText = {
      {"missing", "段落缺失"},
      {"numbers", "数字与原文不符"},
      {"units", "数字的单位或量级与原文不符"},
      {"invented", "出现原文没有的数字"},
      {"glued", "数字粘连"},
      {"latin-lost", "丢了原文的英文词"},
      {"latin", "多了原文没有的英文"},
      {"script", "混入其他文字"},
      {"repeated", "字符重复"},
      {"unrelated", "与原文无关"},
      {"short", "内容明显缩短"},
      {"bad", "改写质量不合格"},
      {"garble", "出现乱码或错字"},
      {"names", "名称与原文不符"},
      {"direction", "数字的增减方向与原文相反"},
      {"merged", "与相邻段落合在一起，无法按原文拆开"},
  };
  auto it = kText.find(tag);
  return it == kText.end() ? std::string("未通过事实检查") : it->second;
}

GuardResult guard_facts(u32v source, u32v result, const Reask& reask) {
  GuardResult g;
  const std::vector<u32> src = paragraph_list(source);
  if (src.empty()) {
    g.text = u32(result);
    g.paragraphs.resize(paragraph_list(result).size());
    return g;
  }
  const u32 cleaned = drop_new_latin(source, simplify_new_characters(source, strip_instruction_text(source, result)));
  const std::vector<u32> out = paragraph_list(cleaned);
  // The text standing for each source paragraph (a split paragraph joined again, a merged one
  // divided back along its sources), and the fault of a merged run that could not be divided.
  const detail::ParagraphPairing pairing = detail::pair_paragraphs(src, out);
  std::vector<u32> texts(src.size());
  std::vector<std::string> preset(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (pairing.run[i] != i) continue;
    size_t last = i;
    while (last + 1 < src.size() && pairing.run[last + 1] == i) ++last;
    if (last == i) {
      for (size_t j : pairing.outs[i]) texts[i] += out[j];
      continue;
    }
    const u32& merged = out[pairing.outs[i].front()];
    u32 joined;
    for (size_t x = i; x <= last; ++x) joined += src[x];
    std::string why = judge(joined, merged);
    if (why.empty() && last - i < kLongestMergedRun) {
      std::vector<u32> parts = divide_merged(src, i, last, merged);
      if (!parts.empty()) {
        for (size_t x = i; x <= last; ++x) texts[x] = std::move(parts[x - i]);
        continue;
      }
    }
    for (size_t x = i; x <= last; ++x) {
      texts[x] = merged;
      preset[x] = why.empty() ? "merged" : why;
    }
  }

  std::vector<u32> final_paras;
  final_paras.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const u32& text = texts[i];
    const std::string why = preset[i].empty() ? judge(src[i], text) : preset[i];
    ParagraphVerdict v;
    if (why.empty()) {
      final_paras.push_back(text);
      g.paragraphs.push_back(v);
      continue;
    }
    v.reason = why;
    // A scale or unit changed next to the right number, a number lost before its unit, or a
    // name turned into another: the number locks or the name repair put the source's fact
    // back, and the repaired text is judged again.
    if (why == "numbers" || why == "units" || why == "names") {
      u32 fixed = why == "names" ? detail::repair_names(src[i], text) : detail::repair_numbers(src[i], text);
      if (fixed != text && judge(src[i], fixed).empty()) {
        v.source = "repaired";
        final_paras.push_back(std::move(fixed));
        g.paragraphs.push_back(v);
        continue;
      }
    }
    if (reask) {
      const u32 again = strip(drop_new_latin(
          src[i], simplify_new_characters(src[i], strip_instruction_text(src[i], reask(i, src[i], text)))));
      if (!again.empty() && !contains(again, U"\n") && judge(src[i], again).empty()) {
        v.reasked = true;
        final_paras.push_back(again);
        g.paragraphs.push_back(v);
        continue;
      }
    }
    u32 safe = safe_text(src[i]);
    v.source = safe == strip(src[i]) ? "kept" : "local";
    final_paras.push_back(std::move(safe));
    g.paragraphs.push_back(v);
    g.replacements.push_back({i, why});
  }
  g.text = join(final_paras, U"\n\n");
  return g;
}

void log_guard(const GuardResult& g) {
  for (size_t i = 0; i < g.paragraphs.size(); ++i)
    if (g.paragraphs[i].source == "repaired")
      log_print("[guard-repair] 第", i + 1, "段按原文修复:", g.paragraphs[i].reason);
  for (const auto& r : g.replacements) log_print("[guard] 第", r.index + 1, "段换成本地改写:", r.reason);
}

u32 guard_facts_logged(u32v source, u32v result) {
  GuardResult g = guard_facts(source, result);
  log_guard(g);
  return std::move(g.text);
}

}  // namespace zerafin::guard
