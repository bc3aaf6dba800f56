// Constant tables of the quantity reader (defined in quantity_tables.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/text.h"

namespace zerafin::numbers {

// One unit word: what it measures and how much of that one unit is. Words of one dimension
// convert into each other (公里 is 1000 米); a measure word that counts things (个, 名, 家)
// is `count`, and counts the same as any other.
struct UnitEntry {
  u32v word;
  const char* dimension;
  long double factor;
  bool count;
};

// Units and measure words written after a number, Chinese and symbols; the longest word
// the text continues with wins.
extern const std::vector<UnitEntry> UNIT_WORDS;
// Latin unit words after digits, matched as written (km, kg, kWh, GB ...).
extern const std::vector<UnitEntry> LATIN_UNIT_WORDS;

// Units after which a lone 一 reads as a number only where a rewrite is read (一点 "a
// little", 一度 "once", 一时, 一分, 一号).
extern const u32v WEAK_UNIT_CHARS;

// Scale words after a number, in the order they are tried (a longer one before the one it
// begins with: 千万 before 千).
extern const std::vector<u32v> SCALE_WORDS;

// Runs of Chinese numerals that are words (一一, 万一), and runs that are words before the
// given characters (千万不要, 百姓, 零售).
extern const std::vector<u32v> WORD_RUNS;
extern const std::vector<std::pair<u32v, u32v>> WORD_RUN_BEFORE;

// Words in which a numeral character counts nothing: 四处, 再三, 二手, 说三道四 (the word
// break's dictionary covers most idioms of four characters and more).
extern const std::vector<u32v> NUMERAL_WORDS;
// Words in which a lone 一 counts nothing, also before a measure word: 一些, 一下, 一起 ...
extern const std::vector<u32v> ONE_WORDS;

// Characters that join a numeral into one number phrase the dictionary may list as a word:
// before it (第五届, 近三成, 前三季度) and after it and its unit (十几年, 五年期, 三年以上).
extern const u32v NUMBER_OPENERS;
extern const u32v NUMBER_CLOSERS;
// A word holding a numeral is another word when the numeral is swapped for another digit
// (一等奖, 二等奖) if that word is at least this frequent in the dictionary.
constexpr uint32_t kVaryingWordFreq = 10;
// A numeral inside a word of this many characters or more (an idiom, a long name: 四面八方,
// 四川大学) counts nothing in any reading.
constexpr size_t kIdiomLength = 4;

// Measure words that rank the thing named after them rather than count it (二级公路, 一线城市,
// 五星级酒店, 一等奖).
extern const u32v RANK_MEASURES;

// A rewrite may sum up what it has just named or is about to name with a small count (这两种渠道,
// 两项数字都, 两个期限品种都): the measure words of such a count, the words before it that point
// back (这, 上述), the words after its noun that spread over each thing counted (都, 分别), and
// the largest count said so.
extern const u32v SUMMING_MEASURES;
extern const std::vector<u32v> POINTING_WORDS;
extern const std::vector<u32v> SPREADING_WORDS;
constexpr long kLargestSummingCount = 3;
// How far after its measure word the noun of a summing count may run before 都 or 分别.
constexpr size_t kSummedNounLength = 6;

// Words that give a sum or a count the period it is taken over (月薪, 年租, 日均, 每月), and
// the period each names.
struct PeriodWord {
  u32v word;
  const char* period;
};
extern const std::vector<PeriodWord> PERIOD_WORDS;

// Dimensions a unit met after 每 or "/" (每公斤, 元/吨) must keep in a rewrite; times (每天,
// 每年) and counts (每人) are said in many ways and are not held to.
bool per_unit_dimension_kept(const char* dimension);

}  // namespace zerafin::numbers
