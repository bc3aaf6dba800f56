// The fact guard: strip instruction text, pair paragraphs, judge each against its source,
// replace what cannot be saved by the model-free local rewrite of its source paragraph.
#include "checks/fact_guard.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "cleanup/simplified.h"
#include "common/log.h"
#include "common/paragraph_kind.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "numbers/numbers.h"

namespace zerafin::checks {

namespace {

// ---- reading numbers by value ----

constexpr u32v kCnDigit = U"零〇一二三四五六七八九";
// A lone 二..九 or 两 stands as a number only before one of these.
constexpr u32v kMeasure = U"个年月日号天周岁倍名位人次条家所项台辆件种座场届层栋张本部批轮期门句段节课分秒吨米元块角斤点成克";
// Numeral runs that are words, not numbers (matched at the start of the run).
const std::vector<u32v> kNumeralWords = {U"万一", U"一一", U"十分", U"千万不", U"千万别", U"千万要", U"千万记",
                                         U"千万小心", U"千万注意", U"千万千万", U"万万", U"千千万万", U"百分百",
                                         U"一五一十", U"三三两两", U"七七八八", U"九九归一", U"十之八九",
                                         U"一二", U"两三", U"三两", U"一两"};

// The numeral characters as the number locks read them, 〇 (of 二〇二四) included.
bool is_cn_numeral(char32_t c) { return !is_decimal(c) && numbers::is_numeral_char(c); }
bool is_cn_digit(char32_t c) { return kCnDigit.find(c) != u32v::npos; }
int cn_digit_value(char32_t c) { return c == U'〇' ? 0 : numbers::cn_digit(c); }

std::string canonical(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12Lg", v);
  return buf;
}

// The 万/亿 scale right after position `i` (also 千万, 百万, 千亿, 百亿, 万亿); advances `i`.
long double read_scale(u32v t, size_t& i) {
  long double scale = 1;
  size_t j = i;
  if (j + 1 < t.size() && (t[j] == U'千' || t[j] == U'百') && (t[j + 1] == U'万' || t[j + 1] == U'亿')) {
    scale *= t[j] == U'千' ? 1000 : 100;
    ++j;
  }
  bool any = false;
  while (j < t.size() && (t[j] == U'万' || t[j] == U'亿')) {
    scale *= t[j] == U'万' ? 10000.0L : 100000000.0L;
    ++j;
    any = true;
  }
  if (!any) return 1;
  i = j;
  return scale;
}

bool numeral_word_at(u32v t, size_t i) {
  for (u32v w : kNumeralWords)
    if (startswith(t.substr(i), w)) return true;
  // 乱七八糟, 七上八下 and the like: the run is part of an idiom.
  if (i > 0 && t[i - 1] == U'乱') return true;
  return false;
}

struct NumberToken {
  std::string value;
  size_t start = 0, end = 0;
  bool digits = false;  // written with digits (else Chinese numerals)
};

// `generous` (a result) also reads a lone 一 or 十 before a measure word (一个, 十天); a
// source does not, so that its 一个 never asks the rewrite for a number.
std::vector<NumberToken> scan_numbers(u32v t, bool generous = false) {
  std::vector<NumberToken> out;
  size_t i = 0;
  while (i < t.size()) {
    const char32_t c = t[i];
    if (is_decimal(c)) {
      const size_t start = i;
      long double v = 0;
      while (i < t.size()) {
        if (is_decimal(t[i])) {
          v = v * 10 + digit_value(t[i]);
          ++i;
        } else if (t[i] == U',' && i + 3 < t.size() && is_decimal(t[i + 1]) && is_decimal(t[i + 2]) &&
                   is_decimal(t[i + 3]) && (i + 4 >= t.size() || !is_decimal(t[i + 4]))) {
          ++i;  // a thousands comma: 1,200
        } else {
          break;
        }
      }
      if (i + 1 < t.size() && (t[i] == U'.' || t[i] == U'．') && is_decimal(t[i + 1])) {
        ++i;
        long double scale = 0.1L;
        while (i < t.size() && is_decimal(t[i])) {
          v += scale * digit_value(t[i]);
          scale /= 10;
          ++i;
        }
      }
      v *= read_scale(t, i);
      out.push_back({canonical(v), start, i, true});
      continue;
    }
    if (!is_cn_numeral(c)) {
      ++i;
      continue;
    }
    const size_t start = i;
    size_t j = i;
    while (j < t.size() && is_cn_numeral(t[j])) ++j;
    const u32v run = t.substr(start, j - start);
    if (numeral_word_at(t, start)) {
      i = j;
      continue;
    }
    bool place = false;
    for (char32_t r : run)
      if (!is_cn_digit(r) && r != U'两') place = true;
    // A fraction: 三点五, 十二点五.
    long double frac = 0;
    bool has_frac = false;
    size_t k = j;
    if (k + 1 < t.size() && t[k] == U'点' && is_cn_digit(t[k + 1])) {
      ++k;
      long double scale = 0.1L;
      while (k < t.size() && is_cn_digit(t[k])) {
        frac += scale * cn_digit_value(t[k]);
        scale /= 10;
        ++k;
      }
      has_frac = true;
    }
    if (run.size() == 1 && !has_frac) {
      const int d = cn_digit_value(run[0]);
      const bool lone_ok = d >= 2 || (generous && (d == 1 || run[0] == U'十'));
      // After 百分之 a lone numeral is a percentage (百分之五); after 第 an ordinal (第五), read
      // so in a rewrite.
      const bool percent = start >= 3 && t.substr(start - 3, 3) == U"百分之" && (d >= 1 || run[0] == U'十');
      const bool ordinal = generous && start >= 1 && t[start - 1] == U'第' && (d >= 1 || run[0] == U'十');
      const bool stands = percent || ordinal || (lone_ok && j < t.size() && kMeasure.find(t[j]) != u32v::npos);
      if (!stands) {
        i = j;
        continue;
      }
    }
    long double v = 0;
    if (place || run == U"十") {
      v = static_cast<long double>(numbers::cn_to_int(run));
    } else {
      for (char32_t r : run) v = v * 10 + cn_digit_value(r);
    }
    if (v == 0 && place) {
      i = j;
      continue;
    }
    v += frac;
    size_t end = has_frac ? k : j;
    if (has_frac) v *= read_scale(t, end);
    out.push_back({canonical(v), start, end, false});
    i = end;
  }
  return out;
}

std::map<std::string, int> value_counts(const std::vector<NumberToken>& toks) {
  std::map<std::string, int> m;
  for (const auto& t : toks) ++m[t.value];
  return m;
}

// ---- instruction text ----

const Regex kLockBlock(U"⟦数字锁定⟧[^⟦\\n]*?⟦/数字锁定⟧|⟦/?数字锁定⟧|\\[/?数字锁定[^\\]\\n]*\\]?");
const Regex kPreamble(
    U"^\\s*(?:(?:好的|好|当然|没问题)[，,！!。]?\\s*)?(?:(?:以下|下面|这)(?:是|为|就是)?[^\\n。：:]{0,24}?(?:改写|重写|润色|修改|优化|降AI)[^\\n。：:]{0,16}[：:]|(?:改写后|改写结果|改写版本|改写如下|重写后|修改后|润色后)[的文章内容版本如下]*[：:])\\s*");
// The announcing phrases themselves, wherever a cleanup or repair left them in a line.
const Regex kPreamblePhrase(
    U"(?:(?:好的|好|当然)[，,]?\\s*)?(?:以下|下面)(?:是|为)(?:改写|重写|润色|修改)(?:后|过)?的(?:文章|内容|文本|段落|版本|正文)(?:如下)?[：:]?|(?:改写后|改写结果|改写如下|重写后)[：:]");
const Regex kAssuranceParen(
    U"[（(][^（）()\\n]*(?:数字|段落|原文|改写|数值|事实)[^（）()\\n]*(?:不变|一致|保留|保持|未改|没有改|无改动|相同|未作改动)[^（）()\\n]*[）)]");
const Regex kAssuranceSentence(
    U"^\\s*(?:注[：:]|说明[：:]|备注[：:]|以上|本次改写|改写后|改写中|所有数字|全部数字|文中数字|文中所有|段落数量|数字和段落)[^。！？\\n]*(?:不变|一致|保留|保持|未改|没有改|无改动|相同)[^。！？\\n]*[。！？]?");
// An assurance that lost its brackets and sentence start in a cleanup, glued to the text.
const Regex kAssuranceClause(
    U"(?:(?:所有|全部|文中)数[字值]?(?:均|都|全部|继续)?|数字(?:均|都|全部))(?:保持不变|未改动|没有改动|原样保留)[。！？]?|[，,]?段落数量(?:也)?与原文(?:保持)?一致[。！？]?");
const Regex kRuleMark(U"【[^】\\n]{0,6}铁律】|原文包含这些数字|本段包含这些数字|这些数字必须|【当前要改写的段落】|【上文】");

bool source_has(u32v source, const Regex& re) { return re.test(source); }

// One paragraph line with its instruction text removed.
u32 strip_line(u32v source, u32v line) {
  u32 t(line);
  if (!source_has(source, kLockBlock)) t = kLockBlock.sub(U"", t);
  // A preamble opens a line.
  if (!source_has(source, kPreamble)) t = kPreamble.sub(U"", t, 1);
  if (!source_has(source, kPreamblePhrase)) t = kPreamblePhrase.sub(U"", t);
  if (!source_has(source, kAssuranceParen)) t = kAssuranceParen.sub(U"", t);
  if (!source_has(source, kAssuranceClause)) t = kAssuranceClause.sub(U"", t);
  // Sentence by sentence: rule sentences and assurances the source does not have.
  const bool src_rules = kRuleMark.test(source);
  const bool src_assure = [&] {
    for (const u32& s : sentence_cut(source))
      if (kAssuranceSentence.test(strip(s))) return true;
    return false;
  }();
  bool src_echo = false;
  for (const u32& s : sentence_cut(source))
    if (_is_echo_sentence_strong(strip(s))) src_echo = true;
  u32 out;
  for (const u32& piece : sentence_cut(t)) {
    const u32 s = strip(piece);
    if (s.empty()) continue;
    const bool drop = (!src_rules && kRuleMark.test(s)) || (!src_assure && kAssuranceSentence.test(s)) ||
                      (!src_echo && _is_echo_sentence_strong(s));
    if (!drop) out += piece;
  }
  return strip(out);
}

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

// The number verdict: "numbers", "invented", "glued" or "".
std::string number_fault(u32v orig, u32v text) {
  const auto src_nums = scan_numbers(orig);
  const auto out_nums = scan_numbers(text, /*generous=*/true);
  const auto src_counts = value_counts(src_nums);
  const auto out_counts = value_counts(out_nums);
  for (const auto& [v, n] : src_counts) {
    auto it = out_counts.find(v);
    if (it == out_counts.end() || it->second < n) return "numbers";
  }
  for (const auto& tok : out_nums)
    if (tok.digits && !src_counts.count(tok.value)) return "invented";
  if (has_glued_numbers(orig, text)) return "glued";
  return "";
}

// Why `text` cannot stand for `orig`, or "" when it can.
std::string judge(u32v orig, u32v text) {
  if (strip(text).empty()) return "missing";
  if (std::string why = number_fault(orig, text); !why.empty()) return why;
  if (_en_missing(orig, text)) return "latin-lost";
  if (_en_missing(text, orig)) return "latin";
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

// Characters that the table turns into others when they stand alone, out of the phrase that
// decides them (么 -> 幺, 著 -> 着): the one-character fallback below never takes them.
constexpr u32v kAlreadySimplified = U"么抬著乾瞭";

// Traditional characters of `text` written in Simplified form, except those the source uses.
// The text is converted whole (phrases decide, so Simplified text passes unchanged) and only
// the characters the conversion changed in place are taken; when the conversion changed the
// length, one character at a time.
u32 simplify_new_characters(u32v source, u32v text) {
  const u32 whole = cleanup::to_simplified(text);
  if (whole == text) return u32(text);
  u32 out(text);
  const bool in_place = whole.size() == text.size();
  for (size_t i = 0; i < out.size(); ++i) {
    char32_t& c = out[i];
    if (is_ascii_alnum(c) || contains(source, c)) continue;
    if (in_place) {
      c = whole[i];
      continue;
    }
    if (kAlreadySimplified.find(c) != u32v::npos) continue;
    const u32 conv = cleanup::to_simplified(u32(1, c));
    if (conv.size() == 1) c = conv[0];
  }
  return out;
}

// A run of Latin words (and the spaces between them) of which the source has none.
const Regex kLatinRun(U"[ \\t]*[A-Za-z]{2,}(?:[ ,'-]+[A-Za-z]{2,})*[ \\t]*");

// Latin phrases the model put in that the source lacks go (with a comma left doubled by the
// removal); every Latin word the source has stays.
u32 drop_new_latin(u32v source, u32v text) {
  bool changed = false;
  u32 out = kLatinRun.sub(
      [&](const Match& m) -> u32 {
        const u32 run = strip(m.group());
        for (const u32& w : split(replace(replace(run, U",", U" "), U"-", U" "), U" ")) {
          if (w.empty()) continue;
          if (contains(source, w)) return m.group();
        }
        changed = true;
        return U"";
      },
      text);
  if (!changed) return u32(text);
  out = replace(out, U"，，", U"，");
  out = replace(out, U"，。", U"。");
  return out;
}

}  // namespace

std::vector<std::string> number_values(u32v text, bool as_result) {
  std::vector<std::string> out;
  for (const auto& t : scan_numbers(text, as_result)) out.push_back(t.value);
  return out;
}

bool breaks_facts(u32v orig, u32v text) {
  if (!number_fault(orig, text).empty()) return true;
  return strip(strip_instruction_text(orig, text)) != strip(text);
}

bool has_glued_numbers(u32v source, u32v text) {
  // Two numbers side by side, one in digits and one in Chinese numerals (七百八十亿780亿).
  const auto toks = scan_numbers(text, /*generous=*/true);
  for (size_t k = 0; k + 1 < toks.size(); ++k) {
    if (toks[k].end != toks[k + 1].start || toks[k].digits == toks[k + 1].digits) continue;
    if (!contains(source, text.substr(toks[k].end - 1, 2))) return true;
  }
  // A Chinese digit written right before or after digits (八84953, 780七), except a weekday
  // before a clock time (周一8点).
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const char32_t a = text[i], b = text[i + 1];
    const bool after = is_decimal(a) && (is_cn_digit(b) || b == U'十');
    const bool before = is_cn_digit(a) && is_decimal(b) &&
                        !(i > 0 && (text[i - 1] == U'周' || text[i - 1] == U'期' || text[i - 1] == U'拜'));
    if ((after || before) && !contains(source, text.substr(i, 2))) return true;
  }
  return false;
}

u32 strip_instruction_text(u32v source, u32v text) {
  std::vector<u32> lines = split(text, U"\n");
  for (u32& line : lines)
    if (!strip(line).empty()) line = strip_line(source, line);
  // Lines emptied by the strip go, with the blank-line structure of the rest kept.
  u32 out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += U"\n";
    out += lines[i];
  }
  return out;
}

GuardResult guard_facts(u32v source, u32v result) {
  GuardResult g;
  const std::vector<u32> src = paragraph_list(source);
  if (src.empty()) {
    g.text = u32(result);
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
    if (why.empty()) {
      final_paras.push_back(text);
    } else {
      final_paras.push_back(safe_text(src[i]));
      g.replacements.push_back({i, why});
    }
  }
  g.text = join(final_paras, U"\n\n");
  return g;
}

u32 guard_facts_logged(u32v source, u32v result) {
  GuardResult g = guard_facts(source, result);
  for (const auto& r : g.replacements) log_print("[guard] 第", r.index + 1, "段换成本地改写:", r.reason);
  return std::move(g.text);
}

}  // namespace zerafin::checks
