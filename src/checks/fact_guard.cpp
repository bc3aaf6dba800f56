// The fact guard: strip instruction text, pair paragraphs, judge each against its source,
// replace what cannot be saved by the model-free local rewrite of its source paragraph.
#include "checks/fact_guard.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "checks/checks.h"
#include "checks/guard_internal.h"
#include "cleanup/cleanup.h"
#include "cleanup/simplified.h"
#include "common/log.h"
#include "common/paragraph_kind.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "numbers/numbers.h"

namespace zerafin::checks {

using guard_detail::drop_new_latin;
using guard_detail::number_fault;
using guard_detail::simplify_new_characters;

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
  if (std::string why = guard_detail::name_fault(orig, text); !why.empty()) return why;
  // Latin tokens compared whole, with the numbers and tokens beside them.
  if (_en_missing(orig, text)) return "latin-lost";
  if (_en_added(orig, text)) return "latin";
  if (has_foreign_script(orig, text)) return "script";
  if (has_repeated_chars(text) && !has_repeated_chars(orig)) return "repeated";
  if (is_unrelated(orig, text)) return "unrelated";
  // Much shorter than its source: sentences went missing.
  const u32 o = strip(orig), t = strip(text);
  if (o.size() >= 20 && 2 * t.size() < o.size()) return "short";
  // The badness test's source-free faults and the garble check, where the source is clean.
  if (is_bad(text) && !is_bad(orig)) return "bad";
  if (has_halluc_sentence(orig, text)) return "bad";
  if (_has_garble(text) && !_has_garble(orig)) return "garble";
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

// Pairs source paragraphs with result paragraphs: by position when the counts agree, else a
// monotone alignment that maximises the summed similarity. pair[i] is a result index or -1.
std::vector<long> pair_paragraphs(const std::vector<u32>& src, const std::vector<u32>& out) {
  const size_t n = src.size(), m = out.size();
  std::vector<long> pair(n, -1);
  if (n == m) {
    for (size_t i = 0; i < n; ++i) pair[i] = static_cast<long>(i);
    return pair;
  }
  std::vector<std::vector<double>> sim(n, std::vector<double>(m, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < m; ++j) sim[i][j] = similarity_ratio(src[i], out[j]);
  std::vector<std::vector<double>> f(n + 1, std::vector<double>(m + 1, 0));
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      double best = std::max(f[i - 1][j], f[i][j - 1]);
      if (sim[i - 1][j - 1] > 0.15) best = std::max(best, f[i - 1][j - 1] + sim[i - 1][j - 1]);
      f[i][j] = best;
    }
  for (size_t i = n, j = m; i > 0 && j > 0;) {
    if (f[i][j] == f[i - 1][j]) {
      --i;
    } else if (f[i][j] == f[i][j - 1]) {
      --j;
    } else {
      pair[i - 1] = static_cast<long>(j - 1);
      --i, --j;
    }
  }
  return pair;
}

}  // namespace

bool breaks_facts(u32v orig, u32v text) {
  if (!number_fault(orig, text).empty()) return true;
  return strip(strip_instruction_text(orig, text)) != strip(text);
}

std::string guard_reason_text(const std::string& tag) {
  static const std::map<std::string, std::string> kText = {
      {"missing", "段落缺失"},           {"numbers", "数字与原文不符"},     {"invented", "出现原文没有的数字"},
      {"glued", "数字粘连"},             {"latin-lost", "丢了原文的英文词"}, {"latin", "多了原文没有的英文"},
      {"script", "混入其他文字"},        {"repeated", "字符重复"},           {"unrelated", "与原文无关"},
      {"short", "内容明显缩短"},         {"bad", "改写质量不合格"},          {"garble", "出现乱码或错字"},
      {"names", "名称与原文不符"},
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
  const u32 cleaned =
      drop_new_latin(source, simplify_new_characters(source, strip_instruction_text(source, result)));
  const std::vector<u32> out = paragraph_list(cleaned);
  const std::vector<long> pair = pair_paragraphs(src, out);

  std::vector<u32> final_paras;
  final_paras.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    const u32 text = pair[i] >= 0 ? out[static_cast<size_t>(pair[i])] : u32();
    const std::string why = judge(src[i], text);
    ParagraphVerdict v;
    if (why.empty()) {
      final_paras.push_back(text);
      g.paragraphs.push_back(v);
      continue;
    }
    v.reason = why;
    if (reask) {
      const u32 again = strip(
          drop_new_latin(src[i], simplify_new_characters(src[i], strip_instruction_text(src[i], reask(i, src[i], text)))));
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
  for (const auto& r : g.replacements) log_print("[guard] 第", r.index + 1, "段换成本地改写:", r.reason);
}

u32 guard_facts_logged(u32v source, u32v result) {
  GuardResult g = guard_facts(source, result);
  log_guard(g);
  return std::move(g.text);
}

}  // namespace zerafin::checks
