// The quantity reader's value primitives, shared inside the number protection (not part of
// the interface): the one place where digits, Chinese numerals and scale words are read.
// read_quantities reads whole quantities with them; the number segments of the locks, the
// number checks and the whole-article guard read the values of the shapes their own patterns
// find with them, so a number has one value whichever of them reads it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/regex.h"
#include "common/text.h"
#include "numbers/numbers.h"

namespace zerafin::numbers {

// ---- characters ----

// Power of ten of a place character: 十 1, 百 2, 千 3, 万 4, 亿 8; -1 for any other.
int place_power(char32_t c);

// ---- Arabic numbers ----

// One Arabic number of a text: its span, its text as written and its digits in ASCII with
// the thousands commas dropped ("3,000.5" gives "3000.5").
struct ArabicNumber {
  size_t start = 0, end = 0;
  u32 text;
  std::string ascii;
  bool decimal = false;  // has a decimal part
  // The number as float() reads it: a run too long for a double is infinite.
  double value() const;
};

// The Arabic number that begins at `pos` (a decimal digit of any script): its digits, with
// `thousands` the groups of a figure written with thousands commas after at most three
// leading digits (1,200 and 3,000,000: three digits each, no digit right after the last), and
// a decimal part after one of `points` followed by a digit. An empty number (end == pos)
// when no digit stands at `pos`.
ArabicNumber arabic_number_at(u32v text, size_t pos, u32v points = U".", bool thousands = true);
// Every Arabic number of a text (thousands commas allowed, "." decimals), in order.
std::vector<ArabicNumber> arabic_numbers(u32v text);

// A text that is one Arabic number as a whole (what arabic_number_at reads from its start)
// as a double, as float() reads it (a very long run gives inf); nullopt for any other text.
std::optional<double> read_decimal(u32v s);

// ---- scale words ----

// The factor of a scale word after a number: 万 10000, 亿 100000000, 千 1000, 百 100, 十万,
// 百万, 千万, 万亿 (each the product of its places); 1 for any other text (the empty one
// included).
long long magnitude_value(u32v word);
// The one-character scale word 万, 亿, 千 or 百 at `pos`, or "".
u32v scale_char_at(u32v text, size_t pos);
// A 千 at `pos` begins a unit word (千克, 千米, 千瓦, 千字节 ...), so it is no scale.
bool thousand_of_unit(u32v text, size_t pos);

// ---- Chinese numerals ----

// Chinese digits read by position, as a number written digit by digit (二〇二四 is 2024);
// every character of `digits` is a numeral digit.
long double digits_by_position(u32v digits);
// `whole` with the Chinese digits `digits` after its decimal point (三点一四: 3 and 一四).
long double with_fraction(long double whole, u32v digits);

// The Chinese numeral run [零〇一二三四五六七八九十百千万亿两]+, built once on first use.
const Regex& cn_run_re();
// The run `run` is a word, not a number, when the text goes on with `next` after it (一一,
// 万一 anywhere; 千万不要, 百姓, 零售 before those characters).
bool run_is_word(u32v run, char32_t next);
// True when the Chinese-numeral run text[start, end) stands as a number, not as part of a
// word (千万不要, 万一出事, 一一列举, 十分努力, 百分之, 百姓, 零售) nor as the whole part of a
// decimal or the hour of a clock time (十二点五, 三点五分).
bool cn_run_is_number(u32v text, size_t start, size_t end);
// The value the locks and the number checks give a Chinese-numeral run: cn_to_int, or digit
// by digit when the run is made of digits only and has a 〇 or at least three characters
// (二〇二四, 二零二四 -> 2024). It differs on purpose from the value read_quantities gives a
// run, where a 万 or 亿 scales everything written since the last larger place (一万亿 is
// 10^12 there, 10^4 here, as the checks read 1万亿) and two digits side by side are a vague
// pair (三四百 reads as 300 and 400 there, as 400 here).
long long cn_run_value(u32v run);

}  // namespace zerafin::numbers
