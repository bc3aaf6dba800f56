// scratch
#include <gtest/gtest.h>

#include "checks/fact_guard.h"
#include "common/text.h"
#include "numbers/numbers.h"
#include "support/corpus.h"
#include "support/support.h"

namespace zerafin::checks {
namespace {

// Collects the corpus paragraphs as they stand, then the non-blank lines of the fixture, stripped.
std::vector<u32> all_paragraphs() {
  std::vector<u32> out;
  for (const auto& p : zerafin::testing::corpus_paragraphs()) out.push_back(from_utf8(p));
  for (const auto& line :
       zerafin::splitlines(from_utf8(zerafin::testing::read_all(zerafin::testing::fixture_path("numbers/paragraphs.txt")))))
    if (!zerafin::strip(line).empty()) out.push_back(zerafin::strip(line));
  return out;
}

TEST(Scratch, PolicyAndIdentity) {
  size_t bad = 0, n = 0;
  for (const u32& p : all_paragraphs()) {
    ++n;
    // Pass 0 hands the paragraph back as its own rewrite, pass 1 its mix_cn_numbers form, so one
    // paragraph can add two to bad but only one to n.
    for (int k = 0; k < 2; ++k) {
      const u32 r = k ? numbers::mix_cn_numbers(p) : p;
      const GuardResult g = guard_facts(p, r);
      // An empty paragraph list counts as bad too, and is tested first so that [0] is never read
      // from it.
      if (g.paragraphs.empty() || g.paragraphs[0].source != "model") {
        ++bad;
        std::printf("%s %s\n  %s\n  %s\n", k ? "POLICY" : "IDENT", g.paragraphs.empty() ? "?" : g.paragraphs[0].reason.c_str(),
                    to_utf8(p).c_str(), to_utf8(r).c_str());
      }
    }
  }
  std::printf("%zu bad of %zu\n", bad, n);
}

}  // namespace
}  // namespace zerafin::checks
