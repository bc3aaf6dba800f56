// What the fact guard takes out of a rewrite before judging it: instruction text the source
// lacks, traditional characters the source does not use, Latin phrases the source lacks.
#include <set>

#include "checks/checks.h"
#include "guard/guard_internal.h"
#include "checks/verdict_common.h"
#include "cleanup/simplified.h"
#include "common/latin_tokens.h"
#include "common/regex.h"

namespace zerafin::guard {

namespace {

// ---- instruction text ----

const Regex kLockBlock(U"⟦数字锁定⟧[^⟦\\n]*?⟦/数字锁定⟧|⟦/?数字锁定⟧|\\[/?数字锁定[^\\]\\n]*\\]?");
// A preamble and the opening of one glued to a sentence start alike: an optional assent, then
// the announcing words, which name a rewrite by one of these verbs.
constexpr u32v kAssent = U"^\\s*(?:(?:好的|好|当然|没问题)[，,！!。]?\\s*)?";
constexpr u32v kRewriteVerb = U"(?:改写|重写|润色|修改|优化|降AI)";
const Regex kPreamble(
    u32(kAssent) + U"(?:(?:以下|下面|这)(?:是|为|就是)?[^\\n。：:]{0,24}?" + u32(kRewriteVerb) +
    U"[^\\n。：:]{0,16}[：:]|(?:改写后|改写结果|改写版本|改写如下|重写后|修改后|润色后)[的文章内容版本如下]*[：:])\\s*");
// The announcing words that open a preamble, for a preamble glued to a sentence of the text
// (以下是改写后的一位家长说：…): they go, the sentence stays.
const Regex kPreambleOpening(u32(kAssent) + U"(?:以下|下面)(?:是|为|就是)" + u32(kRewriteVerb) + U"(?:后|过)?的?");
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
const Regex kRuleMark(
    U"【[^】\\n]{0,6}铁律】|原文包含这些数字|本段包含这些数字|这些数字必须|【当前要改写的段落】|【上文】");

bool any_line(u32v text, const Regex& re) {
  for (const u32& line : split(text, U"\n"))
    if (re.test(line)) return true;
  return false;
}

// What the source itself holds of the instruction forms: those it has are its own text.
struct SourceForms {
  u32v source;
  bool lock, preamble, preamble_phrase, paren, clause, rules, assure = false, echo = false;
  explicit SourceForms(u32v src)
      : source(src),
        lock(kLockBlock.test(src)),
        preamble(any_line(src, kPreamble)),
        preamble_phrase(kPreamblePhrase.test(src)),
        paren(kAssuranceParen.test(src)),
        clause(kAssuranceClause.test(src)),
        rules(kRuleMark.test(src)) {
    for (const u32& piece : sentence_cut(src)) {
      const u32 s = strip(piece);
      assure = assure || kAssuranceSentence.test(s);
      echo = echo || checks::_is_echo_sentence_strong(s);
    }
  }
};

// Removes the matches of `re` in `t` that say nothing of the source's own.
u32 drop_instruction(const Regex& re, u32v source, u32v t, long count = 0) {
  return re.sub(
      [&](const Match& m) { return checks::detail::shares_source_content(source, m.group_view()) ? m.group() : u32(); },
      t, count);
}

// One paragraph line with its instruction text removed.
u32 strip_line(const SourceForms& src, u32v line) {
  const u32v source = src.source;
  u32 t(line);
  if (!src.lock) t = kLockBlock.sub(U"", t);
  // A preamble opens a line.
  if (!src.preamble) {
    t = kPreamble.sub(
        [&](const Match& m) {
          if (!checks::detail::shares_source_content(source, m.group_view())) return u32();
          const auto opening = kPreambleOpening.match(m.group_view());
          if (!opening || checks::detail::shares_source_content(source, opening->group_view())) return m.group();
          return u32(m.group_view().substr(static_cast<size_t>(opening->end())));
        },
        t, 1);
  }
  if (!src.preamble_phrase) t = drop_instruction(kPreamblePhrase, source, t);
  if (!src.paren) t = drop_instruction(kAssuranceParen, source, t);
  if (!src.clause) t = drop_instruction(kAssuranceClause, source, t);
  // Sentence by sentence: rule sentences and assurances the source does not have.
  u32 out;
  for (const u32& piece : sentence_cut(t)) {
    const u32 s = strip(piece);
    if (s.empty()) continue;
    const bool drop = ((!src.rules && kRuleMark.test(s)) || (!src.assure && kAssuranceSentence.test(s)) ||
                       (!src.echo && checks::_is_echo_sentence_strong(s))) &&
                      !checks::detail::shares_source_content(source, s);
    if (!drop) out += piece;
  }
  return strip(out);
}

}  // namespace

namespace detail {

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

// A Latin token that is an English word: letters (and inner hyphens) only, two letters or
// more (great, overall, well-known). Names and codes (GPT-4o, A, C++) are no such words.
bool is_word_token(u32v tok) {
  if (tok.size() < 2 || !is_ascii_alpha(tok.front()) || !is_ascii_alpha(tok.back())) return false;
  for (char32_t c : tok)
    if (!is_ascii_alpha(c) && c != U'-') return false;
  return true;
}

bool is_phrase_gap(char32_t c) { return c == U' ' || c == U'\t' || c == U',' || c == U'\'' || c == U'-'; }
bool is_blank(char32_t c) { return c == U' ' || c == U'\t'; }

// English phrases the model put in that the source lacks go: runs of English words (apart by
// spaces, commas, apostrophes or hyphens) none of which is a token of the source, with the
// spaces around them, and with the brackets around them when they stood alone inside a pair
// (人工智能（AI） -> 人工智能); a comma left doubled by the removal goes too. Every token the
// source has stays, and so does every name or code (GPT-4o, A股, C++), which the judge weighs.
u32 drop_new_latin(u32v source, u32v text) {
  const std::vector<TextSpan> spans = latin_token_spans(text);
  if (spans.empty()) return u32(text);
  std::set<u32> src;
  for (u32& t : latin_tokens(source)) src.insert(std::move(t));
  auto tok = [&](size_t k) { return text.substr(spans[k].start, spans[k].end - spans[k].start); };

  std::vector<TextSpan> cut;  // the ranges to remove, in order
  for (size_t k = 0; k < spans.size();) {
    if (!is_word_token(tok(k))) {
      ++k;
      continue;
    }
    size_t last = k;
    bool known = src.count(u32(tok(k))) != 0;
    while (last + 1 < spans.size() && is_word_token(tok(last + 1))) {
      bool gap = spans[last + 1].start > spans[last].end;
      for (size_t p = spans[last].end; gap && p < spans[last + 1].start; ++p) gap = is_phrase_gap(text[p]);
      if (!gap) break;
      ++last;
      known = known || src.count(u32(tok(last))) != 0;
    }
    if (!known) {
      size_t a = spans[k].start, b = spans[last].end;
      while (a > 0 && is_blank(text[a - 1])) --a;
      while (b < text.size() && is_blank(text[b])) ++b;
      const bool open = a > 0 && (text[a - 1] == U'（' || text[a - 1] == U'(');
      const bool shut = b < text.size() && (text[b] == U'）' || text[b] == U')');
      if (open && shut) {
        --a, ++b;
        while (a > 0 && is_blank(text[a - 1])) --a;
        while (b < text.size() && is_blank(text[b])) ++b;
      }
      if (cut.empty() || a >= cut.back().end) cut.push_back({a, b});
    }
    k = last + 1;
  }
  if (cut.empty()) return u32(text);
  u32 out;
  size_t pos = 0;
  for (const TextSpan& c : cut) {
    out.append(text.substr(pos, c.start - pos));
    pos = c.end;
  }
  out.append(text.substr(pos));
  out = replace(out, U"，，", U"，");
  out = replace(out, U"，。", U"。");
  return out;
}

}  // namespace detail

u32 strip_instruction_text(u32v source, u32v text) {
  const SourceForms src(source);
  std::vector<u32> lines = split(text, U"\n");
  for (u32& line : lines)
    if (!strip(line).empty()) line = strip_line(src, line);
  // Lines emptied by the strip go, with the blank-line structure of the rest kept.
  u32 out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += U"\n";
    out += lines[i];
  }
  return out;
}

}  // namespace zerafin::guard
