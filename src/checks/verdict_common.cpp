// Tests shared by the badness and the retry test, and the invented-word table.
#include "checks/verdict_common.h"

#include <algorithm>
#include <set>

#include "checks/checks.h"
#include "checks/verdict_tables.h"
#include "common/halluc_prefixes.h"
#include "common/key_terms.h"
#include "common/latin_tokens.h"
#include "common/similarity.h"
#include "common/words.h"
#include "numbers/numbers.h"

namespace zerafin::checks {

const HallucWordTable HALLUC_WORDS{};

const std::vector<u32v>& HallucWordTable::words() const {
  static const std::vector<u32v> table = [] {
    std::vector<u32v> w(HALLUC_PREFIXES.begin(), HALLUC_PREFIXES.end());
    w.insert(w.end(), HALLUC_EXTRA_WORDS.begin(), HALLUC_EXTRA_WORDS.end());
    return w;
  }();
  return table;
}

namespace detail {

// Above this share of kana, Hangul and Latin letters a text is foreign, unless its source is too.
constexpr double kForeignShare = 0.3;

double foreign_share(u32v text) {
  if (text.empty()) return 0.0;
  size_t n = 0;
  for (char32_t c : text)
    if (is_kana(c) || is_hangul(c) || is_ascii_alpha(c)) ++n;
  return static_cast<double>(n) / static_cast<double>(text.size());
}

bool severe_fault(u32v text, std::optional<u32v> orig) {
  if (std::any_of(text.begin(), text.end(), is_bad_char)) return true;
  if (foreign_share(text) > kForeignShare && !(orig && foreign_share(*orig) > kForeignShare)) return true;
  // The invented words are openers: 使用, 辣椒, 鞋子 or a historical name inside a sentence
  // are ordinary words, and any word the source has is the source's own.
  const u32v source = orig ? *orig : u32v();
  for (const u32& para : paragraph_list(text)) {
    for (u32v w : HALLUC_WORDS)
      if (startswith(para, w) && !contains(source, w)) return true;
  }
  return strip_halluc_prefix(text, source).second;
}

bool light_fault(u32v orig, u32v text) {
  if (is_truncated(text) && !is_truncated(orig)) return true;
  if (has_repeated_chars(text) && !has_repeated_chars(orig)) return true;
  if (has_fragments(text) && !has_fragments(orig)) return true;
  // The source asks the question itself when its own text counts as one.
  if (has_halluc_sentence(orig, text) && !has_halluc_sentence(orig, orig)) return true;
  return has_inner_repeat(text) && !has_inner_repeat(orig);
}

bool style_fault(u32v orig, u32v text) {
  if (strip(text).empty()) return !strip(orig).empty();
  return severe_fault(text, orig) || light_fault(orig, text);
}

namespace {

// A key term of `orig` stands for a name the rewrite must keep when it has three characters or
// more and stands as whole words somewhere in the source (王守仁, 贵州龙场). Two characters are
// too often an ordinary word that a rewrite may well change (自己, 可以, 下调, 签约, 占比),
// and windows across words (年补贴, 菜价) are no names at all.
bool name_like(u32v orig, const std::vector<Word>& words, u32v term) {
  if (term.size() < 3) return false;
  for (size_t p = orig.find(term); p != u32v::npos; p = orig.find(term, p + 1)) {
    const size_t k = word_at(words, p), l = word_at(words, p + term.size() - 1);
    if (words[k].begin == p && words[l].end == p + term.size()) return true;
  }
  return false;
}

// True when the rewrite kept a part of two characters or more of `term`.
bool part_kept(u32v term, u32v text) {
  for (size_t len = 2; len < term.size(); ++len)
    for (size_t a = 0; a + len <= term.size(); ++a)
      if (contains(text, term.substr(a, len))) return true;
  return false;
}

}  // namespace

bool lost_terms(u32v orig, u32v text, const std::vector<u32>& global_terms) {
  for (const u32& t : global_terms)
    if (contains(orig, t) && !contains(text, t)) return true;
  const std::vector<u32> lost = extract_key_terms(orig, text);
  if (lost.empty()) return false;
  // Longest first: a term inside a longer one of which the rewrite kept a part is kept too
  // (周敏说 and 敏说 where the rewrite says 周敏介绍; 同比增长 and 同比 where it says
  // 比上年同期增长).
  std::vector<u32> terms = lost;
  std::sort(terms.begin(), terms.end(), [](const u32& a, const u32& b) { return a.size() > b.size(); });
  const std::vector<Word> words = cut_words(orig);
  std::vector<u32> kept;
  for (const u32& t : terms) {
    bool inside = false;
    for (const u32& k : kept) inside = inside || contains(k, t);
    if (inside) continue;
    if (part_kept(t, text)) {
      kept.push_back(t);
      continue;
    }
    if (name_like(orig, words, t)) return true;
  }
  return false;
}

std::vector<u32> sentence_pieces(u32v text, size_t min_len) {
  std::vector<u32> out;
  for (u32& piece : sentence_cut(text, true))
    if (strip(piece).size() >= min_len) out.push_back(std::move(piece));
  return out;
}

std::vector<bool> rewordable(u32v text) {
  std::vector<bool> out(text.size(), false);
  for (size_t i = 0; i < text.size(); ++i) out[i] = is_cjk(text[i]);
  auto fixed = [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end && i < out.size(); ++i) out[i] = false;
  };
  for (const TextSpan& s : latin_token_spans(text)) fixed(s.start, s.end);
  for (const numbers::Quantity& q : numbers::read_quantities(text)) {
    size_t begin = q.start;
    if (begin > 0 && text[begin - 1] == U'第') --begin;
    if (begin >= 3 && text.substr(begin - 3, 3) == U"百分之") begin -= 3;
    fixed(begin, std::max({q.number_end, q.end, q.unit_end}));
  }
  for (const Name& n : find_names(text)) fixed(n.begin, n.end);
  return out;
}

size_t rewordable_count(const std::vector<bool>& marks, size_t begin, size_t end) {
  size_t n = 0;
  for (size_t i = begin; i < end && i < marks.size(); ++i) n += marks[i] ? 1 : 0;
  return n;
}

bool aligned_copy(u32v orig, u32v text, double bound) {
  const std::vector<u32> so = sentence_pieces(orig, 8);
  const std::vector<u32> st = sentence_pieces(text, 8);
  if (so.empty() || so.size() != st.size()) return false;
  for (size_t i = 0; i < so.size(); ++i)
    if (copies_sentence(strip(so[i]), strip(st[i]), bound)) return true;
  return false;
}

}  // namespace detail

bool copies_sentence(u32v orig, u32v text, double bound) {
  if (similarity_ratio(orig, text) <= bound) return false;
  return detail::rewordable_count(detail::rewordable(orig), 0, orig.size()) >= detail::kCopiedSentenceWords;
}

namespace {

// The words instruction text is made of: what the prompt's rules and the model's preambles
// and assurances talk about (the text, its numbers and paragraphs, keeping and changing), and
// the function words between them. Whatever a piece says beyond these words is its content.
constexpr u32v kRuleWords[] = {
    U"以下", U"下面",   U"以上", U"上述", U"如下", U"好的", U"当然", U"没问题", U"就是", U"这是",   U"改写", U"重写",
    U"润色", U"修改",   U"优化", U"降AI", U"改动", U"改变", U"更改", U"改成",   U"结果", U"版本",   U"文章", U"内容",
    U"文本", U"段落",   U"正文", U"全文", U"本文", U"原文", U"原句", U"原意",   U"原有", U"意思",   U"语义", U"含义",
    U"说明", U"备注",   U"本次", U"本段", U"所有", U"全部", U"一切", U"任何",   U"每个", U"每一",   U"每句", U"每段",
    U"继续", U"保持",   U"不变", U"一致", U"保留", U"相同", U"原样", U"如实",   U"准确", U"完整",   U"确保", U"处理",
    U"调整", U"数字",   U"数值", U"数据", U"数量", U"事实", U"信息", U"细节",   U"金额", U"百分比", U"年份", U"句子",
    U"句号", U"感叹号", U"问号", U"标点", U"符号", U"结尾", U"输出", U"出现",   U"包含", U"这些",   U"禁止", U"不得",
    U"不能", U"不要",   U"必须", U"需要", U"要求", U"规则", U"指令", U"铁律",   U"格式", U"结构",   U"一半", U"大部分",
    U"接近", U"模糊",   U"说法", U"没有", U"已经", U"按照", U"根据", U"锁定",   U"当前", U"上文",   U"注",   U"均",
    U"都",   U"已",     U"未",   U"无",   U"并",   U"且",   U"也",   U"与",     U"和",   U"及",     U"的",   U"是",
    U"为",   U"了",     U"在",   U"对",   U"把",   U"将",   U"被",   U"中",     U"后",   U"过",     U"里",   U"作",
    U"做",   U"好",
};

}  // namespace

// 以上标准和去年相同 rewords 这一标准与去年一致: it keeps 标准 and 去年 of its source.
bool detail::shares_source_content(u32v source, u32v piece) {
  std::vector<bool> covered(piece.size(), false);
  for (u32v w : kRuleWords)
    for (size_t p = piece.find(w); p != u32v::npos; p = piece.find(w, p + 1))
      for (size_t k = p; k < p + w.size(); ++k) covered[k] = true;
  std::set<u32> pairs;
  for (size_t k = 0; k + 1 < piece.size(); ++k)
    if (!covered[k] && !covered[k + 1] && is_cjk(piece[k]) && is_cjk(piece[k + 1]))
      pairs.insert(u32(piece.substr(k, 2)));
  size_t shared = 0;
  for (const u32& p : pairs)
    if (contains(source, p)) ++shared;
  return shared >= 2 || (shared >= 1 && 2 * shared >= pairs.size());
}

}  // namespace zerafin::checks
