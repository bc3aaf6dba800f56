// Key terms: short ideograph runs that repeat in a text, the system's stand-in for names.
#include "common/key_terms.h"
#include "common/words.h"

namespace zerafin {

// 把 and 被 stand twice; that changes nothing.
const u32v STOP_CHARS = U"的了是和在与及对把被也都就但而又再这那很更一不为之于从到往向由被把将";

std::vector<long> term_runs(u32v t) {
  std::vector<long> run(t.size() + 1, 0);
  for (long i = static_cast<long>(t.size()) - 1; i >= 0; --i) {
    const char32_t c = t[i];
    const bool ok = is_cjk(c) && STOP_CHARS.find(c) == u32v::npos;
    run[i] = ok ? run[i + 1] + 1 : 0;
  }
  return run;
}

void count_windows(u32v t, const std::vector<long>& run, long n, std::unordered_map<u32v, int>& counts,
                   std::vector<u32v>& order) {
  counts.clear();
  order.clear();
  const long len = static_cast<long>(t.size());
  for (long i = 0; i + n <= len; ++i) {
    if (run[i] < n) continue;
    u32v w = t.substr(i, n);
    if (++counts[w] == 1) order.push_back(w);
  }
}

void add_name_texts(u32v text, std::unordered_set<u32>& names) {
  for (const Name& n : find_names(text))
    if (n.strong && n.size() >= 2 && n.size() <= 4) names.emplace(text.substr(n.begin, n.size()));
}

std::vector<u32> extract_key_terms(u32v orig, u32v new_text, int min_count) {
  TermSet out;
  const auto run = term_runs(orig);
  std::unordered_map<u32v, int> counts;
  std::vector<u32v> order;
  std::unordered_set<u32> names;
  bool names_done = false;
  for (int n : WINDOW_SIZES) {
    count_windows(orig, run, n, counts, order);
    for (u32v w : order) {
      if (counts[w] < min_count || new_text.find(w) != u32v::npos) continue;
      // Only a whole name is a term: never a run across two words (市新能, 车产) or a common
      // word (取得, 以上).
      if (!names_done) add_name_texts(orig, names), names_done = true;
      if (names.count(u32(w))) out.add(w);
    }
  }
  return out.take();
}

}  // namespace zerafin
