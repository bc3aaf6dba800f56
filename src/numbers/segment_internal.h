// Pieces shared inside the number protection (not part of the interface).
#pragma once

#include <optional>
#include <vector>

#include "common/regex.h"
#include "common/text.h"

namespace zerafin::numbers {

// The number pattern \d+(?:\.\d+)? and the Chinese numeral run [零一二三四五六七八九十百千万亿两]+,
// each built once on first use.
const Regex& number_re();
const Regex& cn_run_re();

// Unit words that may stand right after a number; the first one the text continues with wins.
extern const std::vector<u32v> UNIT_SET;

// Digits (any decimal digit) with an optional "." fraction read as a double, as float() reads
// them (a very long run gives inf); nullopt for anything else.
std::optional<double> read_decimal(u32v s);

// The value of a magnitude character: 万 10000, 亿 100000000, 千 1000, 百 100; 1 for any
// other text (the empty one included).
long long magnitude_value(u32v mag);

// Every "．" and "·" written as ".", as the segment-aligning locks return their text.
u32 normalise_points(u32v s);

}  // namespace zerafin::numbers
