// Word lists of the leader-word passes. Defined in leaders_tables.cpp.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::cleanup {

// Leader words that _dedup_leaders keeps once per block, in match order.
extern const std::vector<u32> DEDUP_LEADERS;
// Leader words that _strip_extra_leaders removes from a paragraph opening, in match order.
extern const std::vector<u32> STRIP_LEADERS;
// Characters that may follow a leader word and go with it: "，", ",", "、" and the space.
extern const u32 LEADER_SEPARATORS;

}  // namespace zerafin::cleanup
