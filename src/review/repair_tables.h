// Word lists of the post-review repairs: the leader words of the two leader passes.
// Defined in repair_tables.cpp beside the tweak table and the mining's character lists.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::review {

// Leader words that _dedup_leaders keeps once per block, in match order.
extern const std::vector<u32> DEDUP_LEADERS;
// Leader words that _strip_extra_leaders removes from a paragraph opening, in match order.
extern const std::vector<u32> STRIP_LEADERS;
// Characters that may follow a leader word and go with it: "，", ",", "、" and the space.
extern const u32 LEADER_SEPARATORS;

}  // namespace zerafin::review
