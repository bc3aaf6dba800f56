// The dictionary's layout and the name tables, shared by the files of the word module only.
#pragma once

#include <cstdint>
#include <vector>

#include "common/words.h"

namespace zerafin {

struct WordDict {
  struct Entry {
    uint32_t off = 0;  // into `chars`
    uint8_t len = 0;   // 0: empty slot
    WordTag tag = WordTag::None;
    uint32_t freq = 0;  // 0: only a prefix of longer words
  };
  std::vector<char32_t> chars;
  std::vector<Entry> table;  // size a power of two
  size_t used = 0;
  double log_total = 0.0;

  const Entry* find(const char32_t* p, size_t n) const;
  Entry* insert(uint32_t off, size_t n);
  void grow();  // doubles the table
};

namespace words_detail {

// Single-character and two-character family names.
extern const u32v SURNAMES;
extern const std::vector<u32v> DOUBLE_SURNAMES;
// Characters a given name never holds (function words, numerals).
extern const u32v NOT_GIVEN_NAME;
// Last characters of words that name a person's role (记者, 院长, 选手, 代表 ...).
extern const u32v ROLE_ENDINGS;
// Words that follow a person's name: verbs of speech and titles.
extern const std::vector<u32v> AFTER_PERSON;
// Suffixes of place names and of organisation names, longest first within each list.
extern const std::vector<u32v> PLACE_SUFFIXES;
extern const std::vector<u32v> ORG_SUFFIXES;
// Kind words after which ordinary nouns make a name (文化宫站, 人民医院, 工业园区, 体育公园).
extern const std::vector<u32v> NAMING_KIND_WORDS;
// Words after which a body or a firm is the source of a report (宣布, 公布, 数据显示).
extern const std::vector<u32v> REPORT_VERBS;
// Titles that follow a family name alone (王女士, 李老师).
extern const std::vector<u32v> TITLES;
// Words after which a quoted word is a name (台风“海鸥”, 代号为“青松”).
extern const std::vector<u32v> NAMING_WORDS;
// Single-character administrative kind words (省, 市, 县, 区, 镇, 乡, 村).
extern const u32v ADMIN_KINDS;
// Last characters a person's name never has: kind words of bodies and places (文旅局, 宁德市).
extern const u32v PERSON_NEVER_ENDS;
// Characters that write foreign names in Chinese (基普托, 德布勒森).
extern const u32v TRANSLIT_CHARS;
// Kind words that end a body or a fair abbreviated to three characters (进博会, 住建委).
extern const u32v ABBREVIATED_KINDS;
// Suffixes whose dictionary forms mark a word as a place (苏州 -> 苏州市, 深圳 -> 深圳大学).
extern const std::vector<u32v> PLACE_DERIVATIONS;

}  // namespace words_detail
}  // namespace zerafin
