// The article's global terms: repeated runs of the whole article and domain-keyword runs.
#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "cleanup/key_terms.h"

namespace zerafin::cleanup {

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
