// Constant texts of the cloud review: prompt, reply check phrases, cleanup patterns and the
// wording of the avoidance rules. Defined in review_tables.cpp, in the order they are used.
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::review {

// Refusal and meta phrases, tested as substrings of the review text.
extern const std::vector<u32> BAD_REVIEW;
// English refusal phrases (lower case), tested on the lower-cased review text.
extern const std::vector<u32> BAD_REVIEW_EN;
// Reply leak pattern, searched anywhere in the cleaned review text.
extern const u32 REPLY_LEAK_PATTERN;
// A review answer that declines the task, in Chinese (phrases tested as substrings) and in
// English (a case-insensitive pattern). Either counts only when neither the draft nor the
// source holds it too.
extern const std::vector<u32> REFUSAL_PHRASES;
extern const u32 REFUSAL_PATTERN_EN;
// Reply cleanup patterns, applied in this order.
extern const u32 LEAK_START_PATTERN;
extern const u32 LEAK_MID_PATTERN;
extern const u32 LEAK_NUM_PATTERN;
extern const u32 BLANK_RUN_PATTERN;

// Rules snippet header line.
extern const u32 RULES_SNIPPET_HEADER;
// Pieces of a locally aggregated avoidance rule.
extern const u32 LOCAL_RULE_OPEN;        // "【"
extern const u32 LOCAL_RULE_FREQUENT;    // "·高频】"
extern const u32 LOCAL_RULE_MIDDLE;      // " 常被写错，应为 "
extern const u32 LOCAL_RULE_CLOSE;       // "。审核时注意规避这类错误。"
extern const u32 LOCAL_RULE_OTHER_TYPE;  // "其他"

}  // namespace zerafin::review
