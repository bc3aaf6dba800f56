// Both leader-word passes on one rewritten paragraph against its source.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "common/text.h"

namespace zerafin::cleanup {
namespace {

TEST(CleanupLeaders, FixLeaderWordsAgainstTheSource) {
  const struct {
    u32 text, orig, want;
  } cases[] = {
      // The local rewrite's filler on a paragraph whose source has none.
      {U"说白了，工厂去年扩建了厂房。说白了，工人也多了。", U"工厂去年扩建了厂房。工人也多了。",
       U"工厂去年扩建了厂房。工人也多了。"},
      {U"说白了，其实，工厂扩建了。", U"工厂扩建了。", U"工厂扩建了。"},
      // A leader the source opens with stays; one it repeats as often as the rewrite stays too.
      {U"其实，工厂扩建了。", U"其实工厂扩建了。", U"其实，工厂扩建了。"},
      {U"其实甲好。其实乙好。", U"其实甲很好。其实乙也好。", U"其实甲好。其实乙好。"},
      // Repeats beyond the source's are dropped, only the first kept.
      {U"其实甲好。其实乙好。其实丙好。", U"其实甲很好。其实乙也好。", U"其实，甲好。乙好。丙好。"},
      // Nothing to do: the text itself, white space and all.
      {U" 工厂 扩建了。 ", U"工厂扩建了。", U" 工厂 扩建了。 "},
      {U"然而工厂扩建了。", U"工厂扩建了。", U"然而工厂扩建了。"},
      {U"说白了，工厂扩建了。", U"", U"说白了，工厂扩建了。"},
      {U"", U"工厂扩建了。", U""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_utf8(c.text) + " | " + to_utf8(c.orig));
    EXPECT_EQ(to_utf8(fix_leader_words(c.text, c.orig)), to_utf8(c.want));
  }
}

}  // namespace
}  // namespace zerafin::cleanup
