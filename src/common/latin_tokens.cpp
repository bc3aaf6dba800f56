// Latin tokens: finding them, and keeping them whole through a cleanup step.
#include "common/latin_tokens.h"

#include <algorithm>
#include <unordered_set>

namespace zerafin {

namespace {

constexpr char32_t kFirstPlaceholder = 0xF0000;
constexpr char32_t kLastPlaceholder = 0xFFFFD;

bool is_joiner(char32_t c) {
  switch (c) {
    case U'.':
    case U'-':
    case U'_':
    case U'/':
    case U':':
    case U'@':
    case U'+':
    case U'#':
    case U'?':
    case U'=':
    case U'&':
    case U'%':
    case U'~': return true;
    default: return false;
  }
}

bool run_char(char32_t c) { return is_ascii_alnum(c) || is_joiner(c); }

// Where the letters and digits of a token start when it opens at `i` with a leading mark
// (.NET, /etc/..., ~/...), or `i` itself when it opens with a letter or digit; npos when no
// token opens at `i`.
size_t body_start(u32v t, size_t i) {
  const size_t n = t.size();
  const char32_t c = t[i];
  if (is_ascii_alnum(c)) return i;
  const bool free_before = i == 0 || !is_ascii_alnum(t[i - 1]);
  if (!free_before) return u32v::npos;
  if (c == U'.' && i + 1 < n && is_ascii_alpha(t[i + 1])) return i + 1;
  if (c == U'/' && i + 1 < n && is_ascii_alnum(t[i + 1])) return i + 1;
  // A command option (nginx -t, ls --all, 加上-v参数) after anything but a letter, digit or mark.
  if (c == U'-') {
    const bool open = i == 0 || !is_joiner(t[i - 1]);
    size_t k = i + 1;
    if (k < n && t[k] == U'-') ++k;
    if (open && k < n && is_ascii_alpha(t[k])) return k;
  }
  if (c == U'~' && i + 2 < n && t[i + 1] == U'/' && (is_ascii_alnum(t[i + 2]) || t[i + 2] == U'.')) return i + 2;
  return u32v::npos;
}

// The marks a token may end with after its last letter or digit, from `k` on.
size_t trailing_end(u32v t, size_t start, size_t k) {
  const size_t n = t.size();
  if (k >= n) return k;
  if (t[k] == U'+') {
    while (k < n && t[k] == U'+') ++k;
    return k;
  }
  if (t[k] == U'#') return k + 1;
  if (t[k] == U'-') {
    // A sign after a letter, as in (X-) or A-、B+; a hyphen before words or white space is
    // the text's own (AI-驱动, X - Y).
    const bool last = k + 1 >= n;
    if (last || (!is_space(t[k + 1]) && !is_cjk(t[k + 1]) && !is_ascii_alnum(t[k + 1]))) return k + 1;
    return k;
  }
  if (t[k] == U'/' && t.substr(start, k - start).find(U"://") != u32v::npos) return k + 1;
  return k;
}

}  // namespace

std::vector<TextSpan> latin_token_spans(u32v t) {
  std::vector<TextSpan> out;
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    size_t body = body_start(t, i);
    if (body == u32v::npos) {
      ++i;
      continue;
    }
    size_t start = i;
    size_t e = body;
    while (e < n && run_char(t[e])) ++e;
    // The token ends at its last letter or digit (then its trailing marks).
    size_t last = e;
    while (last > body && !is_ascii_alnum(t[last - 1])) --last;
    bool letter = false;
    for (size_t k = body; k < last; ++k) letter = letter || is_ascii_alpha(t[k]);
    if (last == body || !letter) {
      i = std::max(e, i + 1);
      continue;
    }
    // A leading slash makes a path only when another part follows (/etc/nginx, not the /B of
    // A股/B股).
    if (t[start] == U'/' && t.substr(body, last - body).find(U'/') == u32v::npos) start = body;
    const size_t end = trailing_end(t, start, last);
    out.push_back({start, end});
    i = end;
  }
  return out;
}

std::vector<u32> latin_tokens(u32v text) {
  std::vector<u32> out;
  for (const TextSpan& s : latin_token_spans(text)) out.emplace_back(text.substr(s.start, s.end - s.start));
  return out;
}

bool inside_span(const std::vector<TextSpan>& spans, size_t pos) {
  auto it = std::upper_bound(spans.begin(), spans.end(), pos, [](size_t p, const TextSpan& s) { return p < s.start; });
  if (it == spans.begin()) return false;
  --it;
  return pos >= it->start && pos < it->end;
}

bool is_latin_placeholder(char32_t c) { return c >= kFirstPlaceholder && c <= kLastPlaceholder; }

LatinMask mask_latin_tokens(u32v text, const std::function<bool(u32v)>& which) {
  LatinMask m;
  const std::vector<TextSpan> spans = latin_token_spans(text);
  if (spans.empty()) {
    m.text = u32(text);
    return m;
  }
  std::unordered_set<char32_t> used;
  for (char32_t c : text)
    if (is_latin_placeholder(c)) used.insert(c);
  char32_t next = kFirstPlaceholder;
  size_t pos = 0;
  m.text.reserve(text.size());
  for (const TextSpan& s : spans) {
    const u32v tok = text.substr(s.start, s.end - s.start);
    if (which && !which(tok)) continue;
    while (next <= kLastPlaceholder && used.count(next)) ++next;
    if (next > kLastPlaceholder) break;  // no placeholder left: the rest stays as it is
    m.text.append(text.substr(pos, s.start - pos));
    m.text.push_back(next);
    m.tokens.emplace_back(next, u32(tok));
    ++next;
    pos = s.end;
  }
  m.text.append(text.substr(pos));
  return m;
}

u32 unmask_latin_tokens(u32v masked, const LatinMask& mask) {
  if (mask.tokens.empty()) return u32(masked);
  u32 out;
  out.reserve(masked.size() + 16);
  for (char32_t c : masked) {
    if (is_latin_placeholder(c)) {
      auto it = std::lower_bound(mask.tokens.begin(), mask.tokens.end(), c,
                                 [](const std::pair<char32_t, u32>& p, char32_t v) { return p.first < v; });
      if (it != mask.tokens.end() && it->first == c) {
        out += it->second;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

u32 with_latin_tokens_kept(u32v text, const std::function<u32(u32v)>& step) {
  const LatinMask m = mask_latin_tokens(text);
  if (m.tokens.empty()) return step(text);
  return unmask_latin_tokens(step(m.text), m);
}

}  // namespace zerafin
