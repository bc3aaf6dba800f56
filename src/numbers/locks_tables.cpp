// Constant tables of the cleanup-chain number locks, in the order the locks read them.
#include "numbers/locks_tables.h"

namespace zerafin::numbers {

// Tested before the tails, and lock_yuan leaves the 元 of such a word in place.
const u32v FOREIGN_YUAN_PREFIXES = U"美欧日港澳韩加英台新";
const u32v TAILS_BEFORE_YUAN = U"多余几来";
const u32v YUAN_WORD_AFTER = U"素旦宵首老气件朝代帅凶月年宝";

// A leading 几, 数 or 上 is required, so an exact 三百万 does not match.
const u32v MAG_RE = U"(?:好?[几数]|上)(?:十|百|千|万|亿)+(?:万亿|万|亿)?|数十|数百|数千|数万";

// 十 may close the pair but not open it: 二十 matches, 十二 does not.
const u32v VAGUE_RE = U"[一二三四五六七八九两][到至]?[二三四五六七八九十两]";
const u32v VAGUE_UNIT = U"万亿千百十两元块斤趟倍个石斛天年次分度";
const u32v RANK_RE = U"[从正][一二三四五六七八九]品";
const u32v ZONE_NUMERALS = U"零〇一二三四五六七八九十两";
const u32v ZONE_RANGE_WORDS = U"到至";
const u32v ZONE_RANK_PREFIXES = U"从正";

const u32v TAIL_RE = U"(?:\\d+|[零一二三四五六七八九十百千万亿]+)[多几余]";
const std::vector<u32v> TAILS = {U"多", U"几", U"余"};
const std::vector<u32v> EXCEEDED_WORDS = {U"超过", U"超出", U"多于", U"高于", U"大于", U"不止", U"突破", U"逾"};

// Single characters only, because lock_quantifier overwrites exactly one character.
const u32v QUANT_CHARS = U"个位台辆只件头匹条张把块根支艘架套本份家所座次回趟倍部两";

// Nouns are compared whole, so 米 does not cover 大米; _hist_unit_noun reads at most four characters.
const std::vector<std::pair<u32v, std::vector<u32v>>> HIST_UNITS = {
    {U"两", {U"白银", U"银子", U"银", U"黄金", U"金"}},
    {U"斛", {U"米", U"大米", U"粮食", U"粟", U"稻", U"稻谷", U"谷", U"麦"}},
    {U"石", {U"米", U"大米", U"粮食", U"稻谷", U"稻"}},
    {U"斗", {U"米", U"粮食", U"麦", U"谷", U"粟"}},
    {U"升", {U"米", U"粮食", U"粟"}},
    {U"锭", {U"银子", U"元宝", U"黄金", U"白银"}},
    {U"贯", {U"钱", U"铜钱", U"制钱"}},
    {U"文", {U"钱", U"铜钱", U"制钱"}},
    {U"匹", {U"马", U"布", U"绸缎", U"绢", U"缎"}},
    {U"顷", {U"田", U"地", U"土地", U"良田", U"耕地"}},
    {U"亩", {U"田", U"地", U"土地", U"良田", U"耕地"}},
    {U"里", {U"两"}},
};
const u32v NOUN_STOP_NUMERALS = U"零一二三四五六七八九十百千万亿两";
const u32v NOUN_STOP_PUNCT = U"，。、；！？,. ";
// A leading one stays in the noun: 里的路 gives 的路, whose ending can still match the source's 路.
const u32v NOUN_STOP_FUNCTION = U"作为的是了在有和与到之于等";
// is_swap compares ordered pairs, so each direction needs its own entry.
const std::vector<std::pair<u32v, u32v>> HIST_UNIT_SWAPS = {{U"两", U"里"}, {U"里", U"两"}};

}  // namespace zerafin::numbers
