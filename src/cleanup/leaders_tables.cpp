// Constant tables of the leader-word passes.
#include "cleanup/leaders_tables.h"

namespace zerafin::cleanup {

const std::vector<u32> DEDUP_LEADERS = {
    U"说白了", U"说到底", U"总而言之", U"简单来说", U"话说回来", U"其实", U"然而", U"说实话", U"总的说来",
};

const std::vector<u32> STRIP_LEADERS = {
    U"说白了", U"说到底", U"总而言之", U"简单来说", U"话说回来", U"说实话", U"总的说来", U"其实",
};

const u32 LEADER_SEPARATORS = U"，,、 ";

}  // namespace zerafin::cleanup
