// What the fact guard takes out of a rewrite before judging it: instruction text the source
// lacks, traditional characters the source does not use, Latin phrases the source lacks.
#include "checks/checks.h"
#include "checks/guard_internal.h"
#include "cleanup/simplified.h"
#include "common/regex.h"

namespace zerafin::checks {

namespace {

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
  // A preamble opens a line; words the source itself has are no preamble (a paragraph split
  // in two may open its second part with 这次修改主要涉及三个方面：).
  if (!source_has(source, kPreamble)) {
    const auto m = kPreamble.search(t);
    if (m && !contains(source, strip(m->group()))) t = kPreamble.sub(U"", t, 1);
  }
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

}  // namespace

namespace guard_detail {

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

}  // namespace guard_detail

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

}  // namespace zerafin::checks
