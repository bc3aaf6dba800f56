// Number protection: Chinese numerals, the output number policy, the whole-article number
// guard, the clock-time misread check, the Chinese percentage conversion, the reader of
// quantities (value, scale, unit) and the number locks.
//
// Every function here is pure and re-entrant over read-only tables and never throws.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"

namespace zerafin::numbers {

// ---- tables ----

// "零一二三四五六七八九": CN[d] writes the digit d.
extern const u32v CN;
// Digit values used when Chinese numerals are read: 零 0, 一 1, 二 2, 两 2, 三 3 ... 九 9.
extern const std::vector<std::pair<char32_t, int>> CN_DIGITS;
// Value of a CN_DIGITS character, or -1.
int cn_digit(char32_t c);
// Value of a Chinese digit as the quantity reader takes it: a CN_DIGITS character, or 〇 (0);
// -1 for any other.
int numeral_digit(char32_t c);
// A decimal digit of any script or a Chinese numeral character (零〇一..九两十百千万亿).
bool is_numeral_char(char32_t c);

// ---- writing Chinese numerals ----

// Short form (a search key, never empty): ten after a higher place is "十" (110 -> 一百十),
// no 亿 (10^8 -> 一万万), negative numbers prefixed with "负". Never writes 两.
u32 num_to_cn(long long n);

// Full form written into finished text: -10^12 < n < 10^12, otherwise the empty text
// (callers take that as "no Chinese form"). 110 -> 一百一十, 10^8 -> 一亿. Never writes 两.
u32 num_to_cn_full(long long n);

// One four-digit group (0..9999) in full form; a leading ten is "十".
u32 _cn_small_full(long long n);
// A four-digit group (0..9999) written after a higher place; a ten is "一十".
u32 _cn_remainder(long long n);

// ---- reading Chinese numerals ----

// Value of a run of Chinese numeral characters (running total, open section, pending digit).
// 两 counts as 2 only before 万亿千百; other characters are skipped. Never negative;
// saturates at LLONG_MAX. 四百两 -> 400, 两万 -> 20000, "" -> 0.
long long cn_to_int(u32v s);

// ---- output number policy ----

// Writes the text's Arabic integers (with an optional unit) as full-form Chinese numerals,
// except decimals, years 1900..2100 without unit, numbers before 月/日/后, percentages,
// numbers next to Latin letters, numbers of 10^12 or more, digit runs joined to another
// digit run by a thousands comma or a clock colon, and codes (a leading zero, a hyphen to
// the next digit group, six or more digits without a unit not ending in 000). "．" between
// digits becomes ".".
// An empty text comes back as it came.
u32 mix_cn_numbers(u32v text);

// ---- Chinese percentages ----

// Rewrites 百分之 + Chinese numeral (optional 点 fraction), then Chinese numeral + "%"/"％",
// as Arabic digits followed by "%" (百分之六点二零 -> 6.2%). Exact decimal arithmetic.
// Vague percentages (百分之五六十, 百分之三十几) and the magnitude of an Arabic number
// (1.5万%) stay as written. An empty text comes back as it came.
u32 cn_percent_to_arabic(u32v text);

// ---- whole-article number guard ----

// Rewrite first, source second. Puts rank words back (_restore_cn_ranks), then writes each
// integer of the source that the rewrite lost (no number of the rewrite has its value, read
// with the source's magnitude word: 3000万 is present as 三千万 or 3千万, 2024 as 二〇二四)
// back with its unit, before the word that followed it in the source (never right after
// another number) or in place of a vague quantity word the source does not use. Empty
// rewrite or source: the rewrite unchanged.
u32 _protect_nums(u32v result, u32v original);

// Rewrite first, source second. When both hold the same number (> 0) of rank words
// ([正从]?[一-九][品等]), each rank word of the rewrite becomes the source's one in order.
u32 _restore_cn_ranks(u32v result, u32v original);

// ---- clock-time misread check ----

// Source first, rewrite second. True when a clock hour of the source (晚上8点, 下午三点)
// appears in the rewrite as a duration (8小时, 8个小时) while "<hour>点" is nowhere in it.
bool _detect_time_misread(u32v orig, u32v out);

// ---- number segments and the segment locks ----

// One number segment: its text and code-point offsets [start, end) in the text searched.
struct NumSeg {
  u32 text;
  long start = 0;
  long end = 0;
};
// The segment pattern, as pattern text.
extern const u32v NUM_RE;
// The number segments of a text, in order: Arabic numbers (thousands commas allowed) with one
// magnitude word (3千万, 3.5万), and Chinese-numeral runs that stand as numbers. A lone 一..九
// is none unless it is a percentage (百分之五, 五%); a run that is a word (千万不要, 万一, 一一,
// 十分, the 百 of 百分之, 百姓, 零售) is none; 两 counts only when it leads 百千万亿 (两万).
std::vector<NumSeg> _num_matches(u32v text);
// The value of a segment text, or nullopt.
std::optional<double> _seg_value(u32v seg);
// The locks' own sentence cut, after 。！？；!?; with nothing trimmed or dropped.
std::vector<u32> _split_sents(u32v text);

// The segment locks are repair passes: source paragraph first, rewrite second; each returns
// the repaired rewrite and leaves it as it came when its alignment condition fails.

// Puts back damaged numbers: a Chinese-numeral run of the rewrite that stands as a number, of
// no value the source has, far (ratio > 3 or < 0.33) from every source number becomes the
// nearest source number's text; a source number lost in front of its unit is written back
// before the first occurrence of that unit when it stands as a unit there (not 今年, 岁数),
// the text around it agrees with the source, and no number touches it. "．" and "·" between
// digits become "." first, also in the returned text.
u32 restore_numbers(u32v orig, u32v new_text);

// Splits numbers the rewrite glued together where the source has a range (300到500 written
// as 300500), also in shortened forms (up to two last characters of each number dropped),
// only on a whole digit run that is no number of the source and only while the rewrite has
// fewer copies of the range than the source; the separator written back is "到" when the
// source range has it, else "至".
u32 lock_adhesion(u32v orig, u32v new_text);

// Writes every number segment of the rewrite as its source partner writes it. Partners are
// paired by value (and unit) over the whole texts first, so reordered clauses and sentences
// keep their numbers; the numbers left over pair by position only within sentence pieces of
// the same index that have as many left over (over the whole texts when the piece counts
// differ). The returned text has every "．" and "·" between digits as ".".
u32 lock_numbers(u32v orig, u32v new_text);
// One pair of texts: when both have the same (non-zero) number of segments, every segment
// of `new_text` that differs from its source partner takes the source's text.
u32 _lock_numbers_seg(u32v orig, u32v new_text);

// Where a rewrite number has the value (within 2%) of its source partner (an Arabic number,
// paired as in lock_numbers) but another unit word of the same class (money, weight, length,
// time, age) right after it, the source's unit word is put in; 个, 人, 次, 倍 and % are never
// swapped. The returned text has every "．" and "·" between digits as ".".
u32 lock_units(u32v orig, u32v new_text);
// One pair of texts, source Arabic numbers against rewrite segments.
u32 _lock_units_seg(u32v orig, u32v new_text);
// The first unit word that `text` continues with exactly at code-point offset `pos`, or "".
u32 _unit_after(u32v text, long pos);

// ---- quantities: every number of a text as it counts ----

// What a unit measures and how much of that one unit is. Units of one dimension convert
// (公里 and 千米 are 1000 米, 斤 is 500 克); 个百分点 ("pp") is no "%" ("ratio", 0.01), 3月
// (a "month") no 3个月 ("months"). A measure word that counts things (个, 名, 家) is `count`.
struct UnitMeaning {
  std::string dimension;  // "" when no unit follows: "length", "mass", "money:USD", "ratio", "count" ...
  long double factor = 1;
  bool count = false;
};

// One number of a text with its value, scale and unit.
struct Quantity {
  long double number = 0;   // the number as written before its scale (3 of 3亿, 300 of 300多万)
  long double value = 0;    // with its scale: 3.5万 -> 35000, 百分之十五 -> 15, 三分之一 -> 1/3
  long double measure = 0;  // value x unit factor: 3公里 -> 3000, 15% -> 0.15, 三成 -> 0.3, 一半 -> 0.5
  u32 unit;                 // the unit or measure word as written ("公里", "个百分点", "个"), "" when none
  UnitMeaning meaning;
  size_t start = 0;       // the digits or numerals (a 第 or 百分之 before them not included)
  size_t number_end = 0;  // end of the digits or numerals themselves
  size_t end = 0;         // end of the number with its approximation word and scale
  size_t unit_start = 0;  // the unit's span; unit_start == unit_end when there is none
  size_t unit_end = 0;
  bool digits = false;     // written with digits (else Chinese numerals)
  bool lone = false;       // one numeral character standing alone (三甲, 一个, 第五)
  bool vague = false;      // one value of a vague pair (三五天, 七八十人, 十四五) or a vague word (几十万)
  bool magnitude = false;  // only an order of magnitude is said (几十万, 数百, 上千)
  bool approx = false;     // 多, 余, 来 or 几 after it (300多万, 十几)
  bool ordinal = false;    // after 第
  bool inherited = false;  // unit and scale taken from the range or list partner after it (3至5天)
  bool alternative = false;  // another reading of the characters of the quantity before it (三点五: 3点 and 5)
  bool result_only = false;  // read only when a text is read as a rewrite (一个, 一是, 俩)
  bool optional = false;     // a number a rewrite may say in words (两队 as 双方); still no rewrite's invention
  bool label = false;  // a grade of the thing named after it (二级市场, 一线城市, 五星级酒店): optional,
                       // but a rewrite that keeps the grade keeps its numeral
  std::string period;  // the period a sum or count is taken over, from the word governing it
                       // (月薪, 每年, 日均, 元/月): "month", "year", "day" ...; "" when none
};

// How generously numerals are read. A source is read strictly, so that its 一个 asks the
// rewrite for no number; a rewrite also counts the lone 一 before a measure word (一个, 一名),
// 双 and 俩 as two, and the other readings of ambiguous characters (三点五 as 3.5, as 3点 and
// as 5).
enum class Reading { Source, Result };

// Every number of a text in text order, each with its value, scale, unit and span: digits
// (thousands commas, decimal part, full-width digits) with a scale word (万 亿 千 百, 千万,
// 300多万) and Chinese numerals (multi-section 八万一千三百零七亿, 二〇二四, 百分之十五, 三点五,
// fractions 三分之一, 一半, 成, ordinals 第三, runs of separate digits 十四五), each with the unit
// or measure word after it. A lone numeral counts before a unit, in an ordinal, a fraction,
// a range or a ratio; 二..九 and 十 wherever they stand outside a word (三甲, 五星级). Numerals
// inside words (一些, 一起, 一直, 统一, 十分, 万一, 千万不要, 乱七八糟) are none. Vague
// numerals (三五天, 几十万) come marked as vague.
std::vector<Quantity> read_quantities(u32v text, Reading how = Reading::Source);

// The text by which the reader compares values: twelve significant digits, so a value read
// one way (3.5 x 10000) equals the same value read another (35000).
std::string value_key(long double v);

// A unit met after 每 or "/" (每公斤, 元/吨), with its span.
struct UnitMention {
  u32 unit;
  UnitMeaning meaning;
  size_t start = 0, end = 0;
};
std::vector<UnitMention> per_unit_mentions(u32v text);

// True when quantity `r` of a rewrite says what quantity `s` of its source says: the same
// measure in the same dimension (3公里 and 3千米, 50% and 五成), or the same value where
// either side only counts (3个 and 三名, a 3 without unit for a source 3人).
bool same_quantity(const Quantity& s, const Quantity& r);

// Pairs source quantities with rewrite quantities, by value first: the same measure in the
// same dimension, then the same value where `same_quantity` allows it; each rewrite quantity
// pairs once. partner[i] is the index in `res` of the partner of src[i], or -1.
std::vector<long> match_quantities(const std::vector<Quantity>& src, const std::vector<Quantity>& res);

// Puts back the scale and unit words of a number the rewrite kept as written but whose scale
// or unit it changed or dropped (3公里 written 3米, 300多万人 written 300多人), where that number
// pairs with no other: one source number left without a partner, one rewrite number of that
// writing left over. Everything else comes back as it was.
u32 lock_quantities(u32v orig, u32v new_text);

// ---- second-share locks and number checks ----

// Every lock takes the source paragraph first and the rewrite second and returns the
// repaired rewrite (unchanged when its alignment condition fails). Locks that change
// several places work from the back.

// Deletes a 元 or 人民币 that the rewrite added after a number where the source had none
// (segments paired from the end). Returns the rewrite with every "．" and "·" as ".".
u32 lock_yuan(u32v orig, u32v new_text);
// When the source names 美元/美金 and not 人民币, every 人民币 of the rewrite becomes the
// source's dollar word (美元 preferred).
u32 lock_currency(u32v orig, u32v new_text);
// When the source has "%" and the rewrite 百分之/百分比: 百分比\s* -> "%",
// 百分之<number> -> <number>%.
u32 lock_percent(u32v orig, u32v new_text);
// Vague magnitude words (数亿, 几十万, 好几百, 上千万 ...): when both texts hold the same
// number of them, the rewrite's are written back as the source's, paired from the end.
u32 lock_magnitude(u32v orig, u32v new_text);

// The Arabic numbers of a text as the numbers they are, in order: ASCII digits (２０２４ is
// 2024), thousands commas dropped (3,000 is 3000), a decimal part kept as written (3.0).
std::vector<u32> number_texts(u32v text);

// Magnitude values of every number of a text: Arabic (thousands commas allowed; x 万/亿/千/百,
// truncated) and runs of two or more Chinese numeral characters that stand as numbers
// (cn_to_int, or digit by digit for 二〇二四; 0 dropped).
std::set<long long> extract_num_vals(u32v text);
// True when a value of the rewrite lies more than `threshold` times above or below the
// nearest source value. False when either text has no number.
bool num_magnitude_mismatch(u32v orig, u32v new_text, double threshold = 3.0);
// True when an Arabic number of the rewrite (3,000 is one number) is ten times or more away
// from the nearest source number (a 0 against a positive one included), a number >= 100
// appears where the source has none, or a vague Chinese range of the source became a
// definite number of two or more digits.
bool check_number_mutation(u32v orig, u32v new_text);

// Puts `seg` in place of the last occurrence of `anchor` in `new_text` together with the
// number zone right before it. Unchanged when `anchor` is missing or starts the text.
u32 _backfill(u32v new_text, u32v seg, u32v anchor);
// Writes the source's vague ranges (三四万, 四到六倍) and official ranks (从一品) back
// where the rewrite broke them.
u32 lock_vague(u32v orig, u32v new_text);

// One approximation-tail match (number + 多/几/余) and its position.
struct TailMatch {
  u32 text;
  long start = 0;
  long end = 0;
};
// Tail matches of a text in order; a lone digit 零..九 before the tail is none.
std::vector<TailMatch> _tail_matches(u32v text);
// The first of 多, 几, 余 that begins at `pos`, or "".
u32 _tail_after(u32v text, long pos);
// Puts the source's approximation tails back and deletes tails the rewrite added.
u32 lock_tail(u32v orig, u32v new_text);

// The measure-word character at `pos`, or "".
u32 _quant_after(u32v text, long pos);
// Writes the source's measure word after each paired number back.
u32 lock_quantifier(u32v orig, u32v new_text);
// The historical unit beginning at `pos` and the noun after it (at most 4 characters);
// ("", "") when no unit begins there.
std::pair<u32, u32> _hist_unit_noun(u32v text, long pos);
// Swaps 两/里 back and keeps the noun after a historical unit consistent with the source.
u32 lock_hist_unit(u32v orig, u32v new_text);

// Puts the source's rhetorical question back in place of the first interpretive question
// the rewrite made up, unless the rewrite still holds that question of the source.
u32 lock_halluc_retain(u32v orig, u32v new_text);

}  // namespace zerafin::numbers
