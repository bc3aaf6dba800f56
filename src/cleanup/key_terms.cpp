// Key terms: short ideograph runs that repeat in a text, the system's stand-in for names.
#include <unordered_map>
#include <unordered_set>

#include "checks/checks.h"
#include "cleanup/cleanup.h"

namespace zerafin::cleanup {

namespace {

constexpr int WINDOW_SIZES[] = {3, 4, 2};

// Distinct texts in the order they were first added.
class TermSet {
 public:
  void add(u32v t) {
    if (seen_.emplace(t).second) list_.emplace_back(t);
  }
  std::vector<u32> take() { return std::move(list_); }

 private:
  std::unordered_set<u32> seen_;
  std::vector<u32> list_;
};

// run[i]: how many characters from i on are ideographs that are no stop character.
std::vector<long> term_runs(u32v t) {
  std::vector<long> run(t.size() + 1, 0);
  // Going right to left lets each entry extend its neighbour: three term characters before a stop
  // character give 3, 2, 1, 0.
  for (long i = static_cast<long>(t.size()) - 1; i >= 0; --i) {
    const char32_t c = t[i];
    const bool ok = is_cjk(c) && STOP_CHARS.find(c) == u32v::npos;
    run[i] = ok ? run[i + 1] + 1 : 0;
  }
  return run;
}

// Counts every window of size n made of term characters, overlaps included; `order` gets
// the windows in the order of their first occurrence.
void count_windows(u32v t, const std::vector<long>& run, long n,
                   std::unordered_map<u32v, int>& counts, std::vector<u32v>& order) {
  counts.clear();
  order.clear();
  const long len = static_cast<long>(t.size());
  for (long i = 0; i + n <= len; ++i) {
    // A run shorter than n means the window would cross a non-term character or the end.
    if (run[i] < n) continue;
    u32v w = t.substr(i, n);
    if (++counts[w] == 1) order.push_back(w);
  }
}

}  // namespace

std::vector<u32> extract_key_terms(u32v orig, u32v new_text, int min_count) {
  TermSet out;
  const auto run = term_runs(orig);
  std::unordered_map<u32v, int> counts;
  std::vector<u32v> order;
  for (int n : WINDOW_SIZES) {
    count_windows(orig, run, n, counts, order);
    for (u32v w : order)
      if (counts[w] >= min_count && new_text.find(w) == u32v::npos) out.add(w);
  }
  return out.take();
}

std::vector<u32> extract_global_terms(const std::vector<u32>& paras) {
  u32 full;
  for (const auto& p : paras) full += p;
  const u32v f(full);

  TermSet out;
  const auto run = term_runs(f);
  std::unordered_map<u32v, int> counts;
  std::vector<u32v> order;
  for (int n : WINDOW_SIZES) {
    count_windows(f, run, n, counts, order);
    for (u32v w : order)
      if (counts[w] >= 2) out.add(w);
  }

  // Runs that end with a domain keyword: the keyword and the one or two characters before
  // it, whatever they are; one occurrence is enough.
  for (const auto& keyword : checks::CORE_KEYWORDS) {
    const u32v kw(keyword);
    if (kw.empty()) continue;
    for (size_t idx = f.find(kw); idx != u32v::npos; idx = f.find(kw, idx + 1)) {
      const size_t end = idx + kw.size();
      for (size_t start = idx >= 2 ? idx - 2 : 0; start <= idx; ++start) {
        const size_t len = end - start;
        if (len >= 2 && len <= 4) out.add(f.substr(start, len));
      }
    }
  }
  return out.take();
}

}  // namespace zerafin::cleanup
