// Constant tables of the output checks (defined in checks_tables.cpp).
#pragma once

#include <vector>

#include "common/text.h"

namespace zerafin::checks {

using WordList = std::vector<u32v>;

// The stored rule sentence whose opening the keyword test compares with.
extern const u32v FORCE_SAFE_RULES_TEXT;
// Rule words of the keyword test.
extern const WordList ECHO_KEYWORDS;
// Echo features of the phrase-rule test.
extern const WordList ECHO_START;
extern const WordList ECHO_FORBID;
extern const WordList ECHO_ACTION;
extern const WordList ECHO_PUNC;
extern const WordList ECHO_OUTPUT;
// Openers and features of rule statements.
extern const WordList RULE_START;
extern const WordList RULE_FEAT;
// Words about the text itself (段落, 句子, 原文, 改写, 输出, 标点, 句号, 铁律 ...): a sentence
// without one of them is content, never a rule echo.
extern const WordList ECHO_TEXT_WORDS;

// Phrase lists of the individual phrase rules.
extern const WordList STRONG_R2_MARKS;
extern const WordList STRONG_R2_WORDS;
extern const WordList STRONG_R3_MARKS;
extern const WordList STRONG_R5_SUBJECTS;
extern const WordList STRONG_R5_WORDS;
extern const WordList STRONG_R10_OPENERS;
extern const WordList STRONG_R10_WORDS;
extern const WordList STRONG_R10_NOUNS;
extern const WordList STRONG_R11_OPENERS;
extern const WordList STRONG_R11_WORDS;
extern const WordList STRONG_R12_MARKS;
extern const WordList STRONG_R12_WORDS;

// Weak echo sentences: one word of each list.
extern const WordList WEAK_ECHO_SUBJECTS;
extern const WordList WEAK_ECHO_VERBS;

}  // namespace zerafin::checks
