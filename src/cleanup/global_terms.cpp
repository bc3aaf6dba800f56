// The article's global terms: repeated runs of the whole article and domain-keyword runs.
#include "checks/checks.h"
#include "cleanup/cleanup.h"
#include "common/key_terms.h"

namespace zerafin::cleanup {

std::vector<u32> extract_global_terms(const std::vector<u32>& paras) {
  u32 full;
  for (const auto& p : paras) full += p;
  const u32v f(full);

  // Only whole names are terms: the names of each paragraph.
  std::unordered_set<u32> names;
  for (const auto& p : paras) add_name_texts(p, names);

  TermSet out;
  const auto run = term_runs(f);
  std::unordered_map<u32v, int> counts;
  std::vector<u32v> order;
  for (int n : WINDOW_SIZES) {
    count_windows(f, run, n, counts, order);
    for (u32v w : order)
      if (counts[w] >= 2 && names.count(u32(w))) out.add(w);
  }

  // The domain keywords, once is enough; a run of the one or two characters before one and
  // the keyword only when that run is a name.
  for (const auto& keyword : checks::CORE_KEYWORDS) {
    const u32v kw(keyword);
    if (kw.empty()) continue;
    for (size_t idx = f.find(kw); idx != u32v::npos; idx = f.find(kw, idx + 1)) {
      const size_t end = idx + kw.size();
      for (size_t start = idx >= 2 ? idx - 2 : 0; start <= idx; ++start) {
        const size_t len = end - start;
        if (len < 2 || len > 4) continue;
        const u32v run_text = f.substr(start, len);
        if (start == idx || names.count(u32(run_text))) out.add(run_text);
      }
    }
  }
  return out.take();
}

}  // namespace zerafin::cleanup
