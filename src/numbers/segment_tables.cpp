// Constant tables of the number segments and the segment locks, in the order the logic reads them.
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

// An Arabic number (thousands commas and a decimal part allowed) with at most one magnitude
// word (千 of 千克/千米/千瓦 and 百 of 百分 are no magnitude), or a run of Chinese numerals
// (the 千 of 千克/千米/千瓦 is no part of it).
// A 两 that leads a place character (两万, 两千) belongs to the run it leads; any other 两 (the
// unit in 四百两, 两三个) stays outside the segments. 〇 belongs to the run (二〇二四).
const u32v NUM_RE =
    U"(?:\\d{1,3}(?:,\\d{3})+(?!\\d)|\\d+)(?:\\.\\d+)?\\s*"
    U"(十万|百万|千万|万亿|万|亿|千(?![克米瓦卡])|百(?!分))?"
    U"|(?:两(?=[百千万亿]))?(?:[零〇一二三四五六七八九十百万亿]|千(?![克米瓦卡]))+";

const u32v ARABIC_NUMBER = U"(?:\\d{1,3}(?:,\\d{3})+(?!\\d)|\\d+)(?:\\.\\d+)?";

// Unit words that may follow a number; the first one the text continues with wins.
const std::vector<u32v> UNIT_SET = {
    U"欧元", U"美元", U"人民币", U"公斤", U"公里", U"两银子", U"银子", U"万两", U"万元",
    U"元",   U"两",   U"块",     U"斤",   U"岁",   U"年",     U"月",   U"天",   U"小时",
    U"次",   U"倍",   U"人",     U"个",   U"石",   U"斛",     U"%",
    // Further measures of the unit classes below, tried after the ones above.
    U"千克", U"吨", U"克", U"千米", U"厘米", U"毫米", U"米", U"分钟", U"周",
};

// Unit words a rewrite may swap for another of the same class. A unit of no class (个, 人,
// 次, 倍, %) is never swapped.
const std::vector<std::vector<u32v>> UNIT_CLASSES = {
    {U"欧元", U"美元", U"人民币", U"万元", U"元", U"块", U"两银子", U"银子", U"万两", U"两"},
    {U"公斤", U"千克", U"斤", U"两", U"吨", U"克", U"石", U"斛"},
    {U"公里", U"千米", U"米", U"厘米", U"毫米"},
    {U"年", U"月", U"天", U"小时", U"分钟", U"周"},
    {U"岁"},
};

// Chinese-numeral runs that are words wherever they stand (一一列举, 万一出事, 万万不可).
const std::vector<u32v> WORD_RUNS = {
    U"一一", U"万一", U"万万", U"千千", U"万千", U"千百", U"百千", U"千千万万", U"三三两两", U"一五一十",
};

// A run that is a word when the text goes on with one of the characters given:
// 千万不要, 十分努力, 百分之, 百姓, 零售, 万物 (十分钟 and 十分之一 stay numbers).
const std::vector<std::pair<u32v, u32v>> WORD_RUN_BEFORE = {
    {U"千万", U"不别要记务勿莫得注小当"},
    {U"十", U"足"},
    {U"百", U"分姓货度科合般灵"},
    {U"千", U"克米瓦卡方"},
    {U"零", U"售食件星散碎钱花用部"},
    {U"万", U"物岁众分能象"},
};

}  // namespace zerafin::numbers
