// Constant tables of the number segments and the segment locks, in the order the logic reads them.
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

// An Arabic number (thousands commas and a decimal part allowed) with at most one magnitude
// word (千 of 千克/千米/千瓦 and 百 of 百分 are no magnitude), or a run of Chinese numerals
// (the 千 of 千克/千米/千瓦 is no part of it).
// A 两 that leads a place character (两万, 两千) belongs to the run it leads; any other 两 (the
// unit in 四百两, 两三个) stays outside the segments. 〇 belongs to the run (二〇二四).
// The segment spans less than a quantity of the reader: one magnitude word, no approximation
// (300多万 is the segments 300 and 万) and a shorter list of units whose 千 is no magnitude
// (the reader also knows 千焦, 千伏, 千字节 ...). The locks write segments back as they span, so
// their shape stays; only their values are the reader's (_seg_value).
const u32v NUM_RE =
    U"(?:\\d{1,3}(?:,\\d{3})+(?!\\d)|\\d+)(?:\\.\\d+)?\\s*"
    U"(十万|百万|千万|万亿|万|亿|千(?![克米瓦卡])|百(?!分))?"
    U"|(?:两(?=[百千万亿]))?(?:[零〇一二三四五六七八九十百万亿]|千(?![克米瓦卡]))+";

const u32v ARABIC_NUMBER = U"(?:\\d{1,3}(?:,\\d{3})+(?!\\d)|\\d+)(?:\\.\\d+)?";

// Unit words that may follow a number; the first one the text continues with wins. These are
// the words the unit lock may write back, in classes of its own (块 is money here, where the
// reader counts things with it), not the reader's unit table.
const std::vector<u32v> UNIT_SET = {
    U"欧元",
    U"美元",
    U"人民币",
    U"公斤",
    U"公里",
    U"两银子",
    U"银子",
    U"万两",
    U"万元",
    U"元",
    U"两",
    U"块",
    U"斤",
    U"岁",
    U"年",
    U"月",
    U"天",
    U"小时",
    U"次",
    U"倍",
    U"人",
    U"个",
    U"石",
    U"斛",
    U"%",
    // Further measures of the unit classes below, tried after the ones above.
    U"千克",
    U"吨",
    U"克",
    U"千米",
    U"厘米",
    U"毫米",
    U"米",
    U"分钟",
    U"周",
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

}  // namespace zerafin::numbers
