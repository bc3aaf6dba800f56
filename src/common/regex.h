// Regular expressions with Python `re` semantics on code points (PCRE2, 32-bit, UTF + UCP).
//
// Patterns are written as Python writes them: `\s`/`\S` are translated to Python's 29
// white-space code points, `\d` is Unicode Nd, `[0-9]`/`[A-Za-z]` stay ASCII, `\Z` is the
// very end, `{,n}` is accepted. Compiled once (JIT), matched with per-call match data and a
// match limit: a match that exceeds it counts as no match and logs one line. Never build a
// pattern from request text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace zerafin {

enum RegexFlags : unsigned {
  RE_NONE = 0,
  RE_IGNORECASE = 1,
  RE_MULTILINE = 2,
  RE_DOTALL = 4,
  RE_VERBOSE = 8,
};

class Regex;

// One match. It refers to the subject it was found in: keep the subject alive.
struct Match {
  u32v subject;
  std::vector<long> ovector;  // pairs (start, end) per group; -1 for an unmatched group
  long start(int g = 0) const { return ovector[2 * g]; }
  long end(int g = 0) const { return ovector[2 * g + 1]; }
  bool matched(int g) const { return g < groups() + 1 && ovector[2 * g] >= 0; }
  int groups() const { return static_cast<int>(ovector.size() / 2) - 1; }
  // Group text; "" for an unmatched group (Python gives None).
  u32 group(int g = 0) const;
  u32v group_view(int g = 0) const;
  // Named group lookup; "" when unmatched or unknown.
  u32 group(const char* name) const;
  const Regex* re = nullptr;
};

class Regex {
 public:
  // Compiles at once; an invalid pattern is a programming error and aborts with a message.
  explicit Regex(u32v pattern, unsigned flags = RE_NONE);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // re.search from pos.
  std::optional<Match> search(u32v s, size_t pos = 0) const;
  // re.match: anchored at pos.
  std::optional<Match> match(u32v s, size_t pos = 0) const;
  // re.fullmatch.
  std::optional<Match> fullmatch(u32v s) const;
  // re.finditer (empty matches handled as Python does).
  std::vector<Match> finditer(u32v s) const;
  // re.findall: whole match with no groups, group 1 with one group; with several groups use finditer.
  std::vector<u32> findall(u32v s) const;
  bool test(u32v s) const { return search(s).has_value(); }
  // re.sub with a Python replacement template (\1, \g<1>, \g<name>, \n, \\); count 0 = all.
  u32 sub(u32v repl, u32v s, long count = 0) const;
  // re.sub with a callback.
  u32 sub(const std::function<u32(const Match&)>& fn, u32v s, long count = 0) const;
  // re.subn: (result, number of replacements).
  std::pair<u32, long> subn(u32v repl, u32v s, long count = 0) const;
  // re.split: groups are included in the result; zero-width matches cut (Python 3.7+).
  std::vector<u32> split(u32v s, long maxsplit = 0) const;

  int group_count() const { return groups_; }
  int group_index(const char* name) const;
  const u32& pattern() const { return pattern_; }

 private:
  bool exec(u32v s, size_t pos, unsigned options, Match& m) const;
  void scan(u32v s, const std::function<bool(const Match&)>& fn) const;
  u32 pattern_;
  void* code_ = nullptr;  // pcre2_code_32*
  int groups_ = 0;
};

// Translates a Python pattern into the PCRE2 pattern actually compiled (exposed for tests).
u32 translate_python_pattern(u32v pattern);

// Number of matches abandoned because of the match limit since start (for tests).
long regex_limit_hits();

}  // namespace zerafin
