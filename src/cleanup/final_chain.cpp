// The final post-processing chain over every finished rewrite.
#include <memory>
#include <vector>

#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "cleanup/cleanup_tables.h"
#include "common/latin_tokens.h"
#include "common/regex.h"
#include "numbers/numbers.h"

namespace zerafin::cleanup {

namespace {

const std::vector<std::unique_ptr<Regex>>& compiled_hard_patterns() {
  static const std::vector<std::unique_ptr<Regex>> res = [] {
    std::vector<std::unique_ptr<Regex>> v;
    for (const auto& [pattern, repl] : hard_patterns) v.push_back(std::make_unique<Regex>(pattern));
    return v;
  }();
  return res;
}

// A removed template token between two pieces of text leaves the line breaks it swallowed
// behind, at most one blank line, so the paragraphs on either side stay apart. At the very
// start or end of the text it leaves nothing.
u32 template_token_gap(const Match& m) {
  if (m.start() == 0 || static_cast<size_t>(m.end()) == m.subject.size()) return U"";
  long feeds = 0;
  for (char32_t c : m.group_view(0))
    if (c == U'\n') ++feeds;
  if (feeds >= 2) return U"\n\n";
  if (feeds == 1) return U"\n";
  return U"";
}

bool is_title_line(u32v s) {
  static const Regex latin_item(U"^[A-Za-z0-9]+[、．.]");
  static const Regex cn_item(U"^[一二三四五六七八九十]+[、．]");
  if (startswith(s, U"标题：") || startswith(s, U"【") || cn_item.match(s).has_value()) return true;
  // "A." or "1." numbers an item; the point inside a token (Node.js, www.example.com) does not.
  const auto m = latin_item.match(s);
  if (!m) return false;
  const size_t mark = static_cast<size_t>(m->end()) - 1;
  return s[mark] != U'.' || !inside_span(latin_token_spans(s), mark);
}

u32 thin_line(const u32& line) {
  u32 s = strip(line);
  if (s.empty() || is_title_line(s)) return line;
  std::vector<size_t> periods;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == U'。') periods.push_back(i);
  const size_t keep_count = s.size() <= 60 ? 2 : 3;
  if (periods.size() <= keep_count) return line;
  // The first keep_count - 1 periods and the last one stay.
  for (size_t k = keep_count - 1; k + 1 < periods.size(); ++k) s[periods[k]] = U'，';
  return s;
}

}  // namespace

u32 reduce_ai_hard_replace(u32v text) {
  if (text.empty()) return u32(text);
  u32 t(text);
  apply_pairs(t, hard_replacements);
  const auto& res = compiled_hard_patterns();
  for (size_t i = 0; i < hard_patterns.size(); ++i) t = res[i]->sub(hard_patterns[i].second, t);
  return t;
}

u32 reduce_ai_stage4_visual(u32v text) {
  if (text.empty()) return u32(text);
  u32 t = clean_english_punctuation(text);
  std::vector<u32> lines = split(t, U"\n");
  for (u32& line : lines) line = thin_line(line);
  return join(lines, U"\n");
}

u32 reduce_ai_post_process(u32v text, u32v source) {
  if (text.empty()) return u32(text);
  static const Regex md_heading(U"^#{1,6}\\s*", RE_MULTILINE);
  static const Regex underscores(U"_{1,3}");
  static const Regex tildes(U"~{1,2}");
  static const Regex template_token(U"[｛{_【\\[\\s]*NUM[_]?\\d+[｝}_】\\]\\s]*");
  static const Regex braces(U"[{｛｝}]");
  // A leaked "用户" is an address to the reader that opens a line or a sentence ("用户，我觉得",
  // "用户说实话"); 用户这边, 用户他们 or 用户，是企业的资产 are content.
  static const Regex user_line_start(U"^用户(?=[，,：:]?\\s*(?:说实话|有一次|我(?!们)|你(?!们)))", RE_MULTILINE);
  static const Regex user_after_feed(U"\\n用户(?=[，,：:]?\\s*(?:说实话|有一次|我(?!们)|你(?!们)))");
  static const Regex user_after_mark(U"(?<=。|！|？)用户(?=说实话|有一次|我(?!们)|你(?!们))");
  static const Regex note_explain(U"(^|\\n)\\s*(?:修改说明|改稿说明|改写说明|精简说明|写作说明)[：:][^\\n]*",
                                  RE_MULTILINE);
  static const Regex note_length(U"(^|\\n)\\s*(?:已?精简至|已?压缩至|本文已精简)[0-9０-９]{2,6}\\s*字[^\\n]*",
                                 RE_MULTILINE);
  // Only the bracketed note: a paragraph that opens 有时候还会出现这种情况 is content.
  static const Regex note_sometimes(
      U"(^|\\n)\\s*[（(【\\[]\\s*有时候还会出现这种[^\\n）)】\\]]*[）)】\\]][^\\S\\n]*(?=\\n|$)", RE_MULTILINE);
  // Greetings and self-introductions end at the end of a sentence (or of the line), and a
  // bare 我是… counts only as a line of its own: 我是谁？这是一个古老的问题。 is content.
  static const Regex greet_hello(
      U"^\\s*(?:[Hh]i|[Hh]ello|嗨|哈喽|大家好|各位朋友|朋友们|你好)[，,。．.!！：:\\s]{0,4}"
      U"[^\\n]{0,20}?我是[^\\n，。！？；,]{1,12}(?:[。．！!]|(?=\\n|$))\\s*");
  static const Regex greet_iam(U"^\\s*我是[^\\n，。！？；,]{1,12}[。．！!]?[^\\S\\n]*(?:\\n|$)\\s*");
  static const Regex greet_dear(
      U"^\\s*(?:亲爱的|尊敬的|敬爱的)[^，,。．！!]{0,15}[，,。．！!]\\s*(?:大家好|各位好|你们好)?"
      U"[，,。．！!\\s]{0,4}(?:公历)?[0-9０-９]{4}年?[^\\n。！？]{0,25}(?:[。．！!]|(?=\\n|$))\\s*");
  // The greeting word and its marks; the sentence after it is content.
  static const Regex greet_all(U"^\\s*(?:大家好|各位朋友|朋友们|亲爱的读者|观众朋友们|家人们)[，,。．！!]{1,3}\\s*");
  // 5个个体户 and 3元元旦 are no doubled units: the second copy opens a word there.
  static const Regex doubled_unit(U"(\\d+(?:\\.\\d+)?)([两元块斤斛石个])\\2(?![体人性案股税位头子别例展旦宝素器])");
  static const Regex cjk_gap(U"([\\x{4e00}-\\x{9fff}])[^\\S\\n]+([\\x{4e00}-\\x{9fff}])");

  u32 t = reduce_ai_hard_replace(text);
  t = clean_english_punctuation(t);
  t = checks::strip_echo_blocks(t, source);
  t = reduce_ai_stage4_visual(t);
  t = md_heading.sub(U"", t);
  // Markdown emphasis and strike-through marks go; the "_" and "~" of a token (my_file,
  // ~/.ssh/config, a URL) stay.
  t = with_latin_tokens_kept(t, [](u32v s) { return tildes.sub(U"", underscores.sub(U"", s)); });
  t = template_token.sub(template_token_gap, t);
  t = braces.sub(U"", t);
  t = user_line_start.sub(U"", t);
  t = user_after_feed.sub(U"\\n", t);
  t = user_after_mark.sub(U"", t);
  t = note_explain.sub(U"\\n", t);
  t = note_length.sub(U"\\n", t);
  t = note_sometimes.sub(U"\\n", t);
  t = greet_hello.sub(U"", t);
  t = greet_iam.sub(U"", t);
  t = greet_dear.sub(U"", t);
  t = greet_all.sub(U"", t);
  t = doubled_unit.sub(U"\\1\\2", t);
  t = cjk_gap.sub(U"\\1\\2", t);
  return numbers::cn_percent_to_arabic(t);
}

}  // namespace zerafin::cleanup
