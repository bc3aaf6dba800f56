// Python-re-like regular expressions over PCRE2 (32-bit code units = code points).
#include "common/regex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <pcre2.h>

#include "common/log.h"

namespace zerafin {

namespace {

// Python's white space, as a class body (without the brackets) and its complement.
constexpr char32_t kSpaceClass[] =
    U"\\x{9}-\\x{d}\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
    U"\\x{202f}\\x{205f}\\x{3000}";
// Written out in full because a negated class cannot be nested inside a set such as [\S,]. It must
// stay the exact complement of kSpaceClass: a code point added to one has to leave the other.
constexpr char32_t kNonSpaceClass[] =
    U"\\x{0}-\\x{8}\\x{e}-\\x{1b}\\x{21}-\\x{84}\\x{86}-\\x{9f}\\x{a1}-\\x{167f}"
    U"\\x{1681}-\\x{1fff}\\x{200b}-\\x{2027}\\x{202a}-\\x{202e}\\x{2030}-\\x{205e}"
    U"\\x{2060}-\\x{2fff}\\x{3001}-\\x{10ffff}";

// Per-call limits: a catastrophic backtrack gives up instead of hanging a request thread.
constexpr uint32_t kMatchLimit = 2000000;
constexpr uint32_t kDepthLimit = 1000000;
// Counted in KiB, so 131072 is 128 MiB, while kJitStackMax below is in bytes (16 MiB).
constexpr uint32_t kHeapLimitKiB = 131072;
constexpr size_t kJitStackMax = 16u << 20;

// Atomic because exec may run on several threads at once.
std::atomic<long> g_limit_hits{0};

pcre2_code_32* code_of(void* p) { return static_cast<pcre2_code_32*>(p); }

// One match context and JIT stack per thread; pcre2_match never writes to them.
struct ThreadMatchContext {
  pcre2_match_context_32* mctx = nullptr;
  pcre2_jit_stack_32* jit = nullptr;
  ThreadMatchContext() {
    mctx = pcre2_match_context_create_32(nullptr);
    pcre2_set_match_limit_32(mctx, kMatchLimit);
    pcre2_set_depth_limit_32(mctx, kDepthLimit);
    pcre2_set_heap_limit_32(mctx, kHeapLimitKiB);
    // The stack starts at 32 KiB and may grow to kJitStackMax. If it cannot be created, the
    // context simply keeps PCRE2's default JIT stack.
    jit = pcre2_jit_stack_create_32(32 * 1024, kJitStackMax, nullptr);
    if (jit) pcre2_jit_stack_assign_32(mctx, nullptr, jit);
  }
  ~ThreadMatchContext() {
    if (jit) pcre2_jit_stack_free_32(jit);
    pcre2_match_context_free_32(mctx);
  }
};

// Built at the thread's first match and freed when the thread ends, so the pointer must not be
// handed to another thread.
pcre2_match_context_32* thread_context() {
  thread_local ThreadMatchContext ctx;
  return ctx.mctx;
}

bool is_hex(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

long regex_limit_hits() { return g_limit_hits.load(); }

namespace {

// One pass from left to right that rewrites only what the two dialects treat differently and
// copies the rest. in_class has to be tracked exactly, since escapes, "#", "{" and "(" mean
// something else inside a set.
u32 translate(u32v p, bool verbose) {
  // A leading inline (?x) also makes "#" start a comment.
  if (!verbose && p.size() >= 3 && p[0] == '(' && p[1] == '?') {
    // For "(?ix)" k runs from 2 to 4, x becomes true and the ")" at 4 confirms it. A scoped group
    // such as "(?x:" stops at ":" and leaves verbose unchanged.
    size_t k = 2;
    bool x = false;
    while (k < p.size() && u32v(U"aiLmsux").find(p[k]) != u32v::npos) x = x || p[k++] == 'x';
    if (k < p.size() && p[k] == ')') verbose = x;
  }
  u32 out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  size_t i = 0;
  const size_t n = p.size();
  while (i < n) {
    char32_t c = p[i];
    if (c == '\\' && i + 1 < n) {
      char32_t e = p[i + 1];
      if (e == 's' || e == 'S') {
        // Inside a set only the class body is inserted, as the set already has its brackets;
        // outside, \s becomes [...] and \S becomes [^...].
        if (in_class) {
          out += e == 's' ? kSpaceClass : kNonSpaceClass;
        } else {
          out += e == 's' ? U"[" : U"[^";
          out += kSpaceClass;
          out += U"]";
        }
        i += 2;
        // In Python a "-" after a class escape inside a set is a plain hyphen.
        if (in_class && i + 1 < n && p[i] == '-' && p[i + 1] != ']') {
          out += U"\\-";
          ++i;
        }
        continue;
      }
      // The same hyphen rule for escapes that are copied as they are: [\w-.] becomes [\w\-.]. A
      // hyphen right before "]" is already literal and needs no escape.
      if (in_class && (e == 'd' || e == 'D' || e == 'w' || e == 'W') && i + 3 < n && p[i + 2] == '-' &&
          p[i + 3] != ']') {
        out += c;
        out += e;
        out += U"\\-";
        i += 3;
        continue;
      }
      // In PCRE2 \Z also matches before a final newline; \z matches at the very end only, which is
      // what Python means by \Z.
      if (e == 'Z' && !in_class) {
        out += U"\\z";
        i += 2;
        continue;
      }
      if ((e == 'u' && i + 6 <= n) || (e == 'U' && i + 10 <= n)) {
        size_t digits = e == 'u' ? 4 : 8;
        bool ok = true;
        for (size_t k = 0; k < digits; ++k) ok = ok && is_hex(p[i + 2 + k]);
        if (ok) {
          out += U"\\x{";
          out += p.substr(i + 2, digits);
          out += U"}";
          i += 2 + digits;
          continue;
        }
      }
      out += c;
      out += e;
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == ']') in_class = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      ++i;
      // A leading "^" and then a leading "]" belong to the class.
      if (i < n && p[i] == '^') {
        out += p[i];
        ++i;
      }
      if (i < n && p[i] == ']') {
        out += p[i];
        ++i;
      }
      continue;
    }
    // Skipping the comment as a block keeps a "[" or "(" in its words from being read as syntax,
    // which would leave in_class wrong for the rest of the pattern.
    if (verbose && c == '#') {
      // Comment to the end of the line, copied untouched.
      size_t j = p.find('\n', i);
      if (j == u32v::npos) j = n;
      out += p.substr(i, j - i);
      i = j;
      continue;
    }
    // "{,3}" becomes "{0,3}". Without a closing brace right after the digits, the "{" is copied as
    // an ordinary character.
    if (c == '{' && i + 1 < n && p[i + 1] == ',') {
      size_t j = i + 2;
      while (j < n && p[j] >= '0' && p[j] <= '9') ++j;
      if (j < n && p[j] == '}') {
        out += U"{0";
        out += p.substr(i + 1, j + 1 - (i + 1));
        i = j + 1;
        continue;
      }
    }
    if (c == '(' && i + 3 < n && p[i + 1] == '?' && p[i + 2] == 'P' && p[i + 3] == '=') {
      size_t j = p.find(')', i + 4);
      if (j != u32v::npos) {
        out += U"\\k<";
        out += p.substr(i + 4, j - (i + 4));
        out += U">";
        i = j + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

// Verbose mode is off here unless the pattern opens with an inline (?x), so a pattern compiled
// with RE_VERBOSE can translate differently in the constructor.
u32 translate_python_pattern(u32v pattern) { return translate(pattern, false); }

// pattern_ keeps the Python spelling, while the compiled code comes from the translation; the
// offset in the error message below therefore counts in the translated text.
Regex::Regex(u32v pattern, unsigned flags) : pattern_(pattern) {
  u32 translated = translate(pattern, (flags & RE_VERBOSE) != 0);
  // With PCRE2_MATCH_INVALID_UTF a subject holding an invalid code point, such as a lone
  // surrogate, can still be searched. Otherwise the match call would fail with an error, which
  // exec turns into no match.
  uint32_t opts = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & RE_IGNORECASE) opts |= PCRE2_CASELESS;
  if (flags & RE_MULTILINE) opts |= PCRE2_MULTILINE;
  if (flags & RE_DOTALL) opts |= PCRE2_DOTALL;
  if (flags & RE_VERBOSE) opts |= PCRE2_EXTENDED;
  pcre2_compile_context_32* cctx = pcre2_compile_context_create_32(nullptr);
  // Fixes "\n" as the only line end for ".", "^" and "$", whatever default the library was built
  // with.
  pcre2_set_newline_32(cctx, PCRE2_NEWLINE_LF);
  int err = 0;
  PCRE2_SIZE erroff = 0;
  pcre2_code_32* code =
      pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(translated.data()), translated.size(), opts, &err, &erroff, cctx);
  pcre2_compile_context_free_32(cctx);
  if (!code) {
    PCRE2_UCHAR32 buf[256];
    pcre2_get_error_message_32(err, buf, 256);
    u32 msg;
    for (size_t k = 0; k < 256 && buf[k]; ++k) msg += static_cast<char32_t>(buf[k]);
    std::fprintf(stderr, "invalid regular expression %s at %zu: %s\n", to_utf8(pattern).c_str(),
                 static_cast<size_t>(erroff), to_utf8(msg).c_str());
    std::abort();
  }
  // JIT where available; when it fails the interpreter runs the same pattern.
  pcre2_jit_compile_32(code, PCRE2_JIT_COMPLETE);
  uint32_t cap = 0;
  pcre2_pattern_info_32(code, PCRE2_INFO_CAPTURECOUNT, &cap);
  groups_ = static_cast<int>(cap);
  code_ = code;
}

Regex::~Regex() {
  if (code_) pcre2_code_free_32(code_of(code_));
}

// PCRE2 reports an unknown name as a negative error code; callers get -1 for each such failure.
int Regex::group_index(const char* name) const {
  u32 n = from_utf8(name);
  int r = pcre2_substring_number_from_name_32(code_of(code_), reinterpret_cast<PCRE2_SPTR32>(n.c_str()));
  return r < 0 ? -1 : r;
}

// The single entry to pcre2_match for all the public methods. Match data is created per call, so
// one Regex can serve several threads. `m` is written only on success.
bool Regex::exec(u32v s, size_t pos, unsigned options, Match& m) const {
  if (pos > s.size()) pos = s.size();  // Python clamps the start position
  std::unique_ptr<pcre2_match_data_32, decltype(&pcre2_match_data_free_32)> md(
      pcre2_match_data_create_from_pattern_32(code_of(code_), nullptr), pcre2_match_data_free_32);
  if (!md) return false;
  // An empty subject still needs a valid pointer.
  static const char32_t kEmpty[1] = {0};
  PCRE2_SPTR32 subj = s.empty() ? reinterpret_cast<PCRE2_SPTR32>(kEmpty) : reinterpret_cast<PCRE2_SPTR32>(s.data());
  int rc = pcre2_match_32(code_of(code_), subj, s.size(), pos, options, md.get(), thread_context());
  if (rc < 0) {
    if (rc == PCRE2_ERROR_NOMATCH || rc == PCRE2_ERROR_PARTIAL) return false;
    // Running out of a limit or of memory is counted and logged, but the caller sees the same
    // false as for a plain mismatch. Other errors return false without a log line.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
        rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY) {
      g_limit_hits.fetch_add(1);
      log_line("[regex] match limit reached, pattern treated as no match");
    }
    return false;
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md.get());
  uint32_t pairs = pcre2_get_ovector_count_32(md.get());
  m.subject = s;
  // The match keeps a pointer to this Regex for lookups by name, so the Regex must outlive it as
  // well as the subject.
  m.re = this;
  // Sized by the group count of the pattern, not by rc, which is one more than the highest group
  // that matched. For (a)|(b) on "a" rc is 2, and group 2 keeps its -1 pair.
  m.ovector.assign(2 * static_cast<size_t>(groups_ + 1), -1);
  for (int g = 0; g <= groups_; ++g) {
    if (static_cast<uint32_t>(g) >= pairs || g >= rc) break;
    if (ov[2 * g] == PCRE2_UNSET) continue;
    m.ovector[2 * g] = static_cast<long>(ov[2 * g]);
    m.ovector[2 * g + 1] = static_cast<long>(ov[2 * g + 1]);
  }
  return true;
}

std::optional<Match> Regex::search(u32v s, size_t pos) const {
  Match m;
  if (!exec(s, pos, 0, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::match(u32v s, size_t pos) const {
  Match m;
  if (!exec(s, pos, PCRE2_ANCHORED, m)) return std::nullopt;
  return m;
}

std::optional<Match> Regex::fullmatch(u32v s) const {
  Match m;
  // Anchoring the end inside the match lets the engine backtrack to reach it: a|ab fully matches
  // "ab", although its first alternative stops after "a".
  if (!exec(s, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, m)) return std::nullopt;
  return m;
}

// The Python 3.7+ scanning loop: after an empty match the next match may start at the same
// place only if it is not empty there. Calls fn(match) for each; fn returns false to stop.
void Regex::scan(u32v s, const std::function<bool(const Match&)>& fn) const {
  size_t pos = 0;
  bool must_advance = false;
  // "<=" allows an empty match at the very end. For x* on "axb" the matches are (0,0), (1,2),
  // (2,2) and (3,3); the next try at 3 must not be empty, fails and ends the loop.
  while (pos <= s.size()) {
    Match m;
    // The whole subject goes in with a position, not a cut-off tail, so lookbehind and "^" still
    // see the text before pos.
    if (!exec(s, pos, must_advance ? PCRE2_NOTEMPTY_ATSTART : 0u, m)) break;
    if (!fn(m)) break;
    must_advance = m.end() == m.start();
    pos = static_cast<size_t>(m.end());
  }
}

std::vector<Match> Regex::finditer(u32v s) const {
  std::vector<Match> out;
  scan(s, [&](const Match& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::vector<u32> Regex::findall(u32v s) const {
  std::vector<u32> out;
  for (const auto& m : finditer(s)) out.push_back(m.group(groups_ == 1 ? 1 : 0));
  return out;
}

namespace {

// A parsed replacement template: literal pieces and group references.
struct TemplatePiece {
  // Used only when group is -1; otherwise the piece stands for that group's text.
  u32 text;
  int group = -1;
};

// Turns the template into pieces once, so that subn does not read the escapes again for each
// match. Literal text gathers in `lit` and is flushed before a group reference, which keeps the
// pieces in order.
std::vector<TemplatePiece> parse_template(const Regex& re, u32v t) {
  std::vector<TemplatePiece> out;
  u32 lit;
  auto flush = [&] {
    if (!lit.empty()) {
      out.push_back({lit, -1});
      lit.clear();
    }
  };
  auto group_ref = [&](int g) {
    flush();
    out.push_back({u32(), g});
  };
  size_t i = 0;
  while (i < t.size()) {
    char32_t c = t[i];
    // A backslash at the very end has nothing to escape and stays a literal character.
    if (c != '\\' || i + 1 >= t.size()) {
      lit += c;
      ++i;
      continue;
    }
    char32_t e = t[i + 1];
    auto octal = [](char32_t d) { return d >= '0' && d <= '7'; };
    switch (e) {
      case 'n':
        lit += '\n';
        i += 2;
        continue;
      case 't':
        lit += '\t';
        i += 2;
        continue;
      case 'r':
        lit += '\r';
        i += 2;
        continue;
      case 'f':
        lit += '\f';
        i += 2;
        continue;
      case 'v':
        lit += '\v';
        i += 2;
        continue;
      case 'a':
        lit += '\a';
        i += 2;
        continue;
      case 'b':
        lit += '\b';
        i += 2;
        continue;
      case '\\':
        lit += '\\';
        i += 2;
        continue;
      default: break;
    }
    if (e == 'g' && i + 2 < t.size() && t[i + 2] == '<') {
      size_t close = t.find('>', i + 3);
      if (close != u32v::npos) {
        u32 name(t.substr(i + 3, close - (i + 3)));
        int g = -1;
        bool numeric = !name.empty();
        for (char32_t d : name) numeric = numeric && d >= '0' && d <= '9';
        if (numeric) {
          g = 0;
          for (char32_t d : name) g = g * 10 + static_cast<int>(d - '0');
        } else {
          g = re.group_index(to_utf8(name).c_str());
        }
        // A reference to an unknown name or to a number above the group count adds no piece, so it
        // yields nothing in the result. \g<0> is the whole match.
        if (g >= 0 && g <= re.group_count()) group_ref(g);
        i = close + 1;
        continue;
      }
    }
    if (e == '0') {
      // Octal escape: \0 followed by up to two octal digits.
      size_t j = i + 2;
      char32_t v = 0;
      while (j < t.size() && j < i + 4 && octal(t[j])) v = v * 8 + (t[j++] - '0');
      lit += v;
      i = j;
      continue;
    }
    if (e >= '1' && e <= '9') {
      // Three octal digits make a character; otherwise one or two digits name a group.
      if (i + 3 < t.size() && octal(e) && octal(t[i + 2]) && octal(t[i + 3])) {
        lit += static_cast<char32_t>((e - '0') * 64 + (t[i + 2] - '0') * 8 + (t[i + 3] - '0'));
        i += 4;
        continue;
      }
      int g = static_cast<int>(e - '0');
      size_t j = i + 2;
      if (j < t.size() && t[j] >= '0' && t[j] <= '9') {
        g = g * 10 + static_cast<int>(t[j] - '0');
        ++j;
      }
      if (g <= re.group_count()) group_ref(g);
      i = j;
      continue;
    }
    // Unknown escape: kept as written.
    lit += c;
    lit += e;
    i += 2;
  }
  flush();
  return out;
}

}  // namespace

// `last` marks the end of the previous match; each round copies the untouched text up to the new
// match and then the replacement. With "-" for x* on "axb" this gives "-a--b-". A count of zero or
// below means no limit.
u32 Regex::sub(const std::function<u32(const Match&)>& fn, u32v s, long count) const {
  u32 out;
  size_t last = 0;
  long n = 0;
  scan(s, [&](const Match& m) {
    if (count > 0 && n >= count) return false;
    out.append(s.substr(last, static_cast<size_t>(m.start()) - last));
    out += fn(m);
    last = static_cast<size_t>(m.end());
    ++n;
    // Stopping right after the last allowed replacement saves a further search.
    return !(count > 0 && n >= count);
  });
  // The rest after the last match, which is the whole subject when nothing matched.
  out.append(s.substr(last));
  return out;
}

std::pair<u32, long> Regex::subn(u32v repl, u32v s, long count) const {
  std::vector<TemplatePiece> tpl = parse_template(*this, repl);
  long n = 0;
  u32 r = sub(
      [&](const Match& m) {
        // Counted in the callback, since sub returns only the text.
        ++n;
        u32 x;
        for (const auto& p : tpl) {
          if (p.group < 0)
            x += p.text;
          else
            x += m.group_view(p.group);
        }
        return x;
      },
      s, count);
  return {std::move(r), n};
}

u32 Regex::sub(u32v repl, u32v s, long count) const { return subn(repl, s, count).first; }

// Each match adds the text before it and then all its groups, with "" for one that did not take
// part: (,) on "a,b" gives "a", ",", "b". The tail is added even when empty, so the result has at
// least one element.
std::vector<u32> Regex::split(u32v s, long maxsplit) const {
  std::vector<u32> out;
  size_t last = 0;
  long n = 0;
  scan(s, [&](const Match& m) {
    if (maxsplit > 0 && n >= maxsplit) return false;
    out.emplace_back(s.substr(last, static_cast<size_t>(m.start()) - last));
    for (int g = 1; g <= groups_; ++g) out.push_back(m.group(g));
    last = static_cast<size_t>(m.end());
    ++n;
    return !(maxsplit > 0 && n >= maxsplit);
  });
  out.emplace_back(s.substr(last));
  return out;
}

u32v Match::group_view(int g) const {
  // matched must come first: start and end index ovector without a bounds check, and it refuses
  // numbers above the group count.
  if (g < 0 || !matched(g)) return u32v();
  long b = start(g), e = end(g);
  if (e < b) return u32v();
  return subject.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
}

u32 Match::group(int g) const { return u32(group_view(g)); }

u32 Match::group(const char* name) const {
  // A default-constructed Match has no Regex to look the name up in.
  if (!re) return u32();
  int g = re->group_index(name);
  if (g < 0) return u32();
  return group(g);
}

}  // namespace zerafin
