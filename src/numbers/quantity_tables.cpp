// Constant tables of the quantity reader, in the order the reader uses them.
#include <cstring>

#include "numbers/quantity_tables.h"

namespace zerafin::numbers {

// Each dimension has one base: 米, 平方米, 立方米, 克, 秒, 瓦, 瓦时, 字节, a currency's
// own unit, and a fraction of one for shares (15% is 0.15, 三成 is 0.3, 一半 is 0.5).
// Calendar units (年, 月, 季度) and clock hours have dimensions of their own: a month has
// no fixed length, and 3月 is a date where 3个月 is a duration. 日 is a day as 天 is (前一日,
// 一日三餐); as a date (3日) it is written the same in a source and its rewrite.
const std::vector<UnitEntry> UNIT_WORDS = {
    // length
    {U"米", "length", 1, false}, {U"公里", "length", 1000, false}, {U"千米", "length", 1000, false},
    {U"厘米", "length", 0.01L, false}, {U"公分", "length", 0.01L, false}, {U"毫米", "length", 0.001L, false},
    {U"分米", "length", 0.1L, false}, {U"微米", "length", 1e-6L, false}, {U"纳米", "length", 1e-9L, false},
    {U"英里", "length", 1609.344L, false}, {U"海里", "length", 1852, false}, {U"英尺", "length", 0.3048L, false},
    {U"英寸", "length", 0.0254L, false}, {U"里", "length", 500, false}, {U"光年", "lightyear", 1, false},
    {U"㎞", "length", 1000, false}, {U"㎝", "length", 0.01L, false}, {U"㎜", "length", 0.001L, false},
    // area
    {U"平方米", "area", 1, false}, {U"平米", "area", 1, false}, {U"平方公里", "area", 1e6L, false},
    {U"平方千米", "area", 1e6L, false}, {U"平方厘米", "area", 1e-4L, false}, {U"平方毫米", "area", 1e-6L, false},
    {U"公顷", "area", 1e4L, false}, {U"㎡", "area", 1, false}, {U"亩", "mu", 1, false}, {U"顷", "mu", 100, false},
    // volume
    {U"立方米", "volume", 1, false}, {U"立方厘米", "volume", 1e-6L, false}, {U"立方", "volume", 1, false},
    {U"升", "volume", 0.001L, false}, {U"公升", "volume", 0.001L, false}, {U"毫升", "volume", 1e-6L, false},
    {U"加仑", "gallon", 1, false},
    // mass
    {U"克", "mass", 1, false}, {U"千克", "mass", 1000, false}, {U"公斤", "mass", 1000, false},
    {U"吨", "mass", 1e6L, false}, {U"公吨", "mass", 1e6L, false}, {U"斤", "mass", 500, false},
    {U"市斤", "mass", 500, false}, {U"两", "mass", 50, false}, {U"毫克", "mass", 0.001L, false},
    {U"微克", "mass", 1e-6L, false}, {U"磅", "mass", 453.59237L, false}, {U"盎司", "mass", 28.349523125L, false},
    {U"担", "mass", 50000, false}, {U"㎏", "mass", 1000, false},
    // money
    {U"元", "money:CNY", 1, false}, {U"块钱", "money:CNY", 1, false}, {U"人民币", "money:CNY", 1, false},
    {U"元人民币", "money:CNY", 1, false}, {U"角", "money:CNY", 0.1L, false}, {U"毛钱", "money:CNY", 0.1L, false},
    {U"美元", "money:USD", 1, false}, {U"美金", "money:USD", 1, false}, {U"欧元", "money:EUR", 1, false},
    {U"港元", "money:HKD", 1, false}, {U"港币", "money:HKD", 1, false}, {U"日元", "money:JPY", 1, false},
    {U"英镑", "money:GBP", 1, false}, {U"韩元", "money:KRW", 1, false}, {U"卢布", "money:RUB", 1, false},
    {U"澳元", "money:AUD", 1, false}, {U"加元", "money:CAD", 1, false}, {U"新台币", "money:TWD", 1, false},
    {U"台币", "money:TWD", 1, false}, {U"新加坡元", "money:SGD", 1, false}, {U"瑞郎", "money:CHF", 1, false},
    {U"法郎", "money:FRF", 1, false}, {U"泰铢", "money:THB", 1, false}, {U"卢比", "money:INR", 1, false},
    {U"澳门元", "money:MOP", 1, false}, {U"澳门币", "money:MOP", 1, false}, {U"比特币", "money:BTC", 1, false},
    {U"锭", "ding", 1, false},
    {U"贯", "guan", 1, false}, {U"文", "wen", 1, false},
    // durations, calendar and clock
    {U"秒", "duration", 1, false}, {U"秒钟", "duration", 1, false}, {U"毫秒", "duration", 0.001L, false},
    {U"微秒", "duration", 1e-6L, false}, {U"纳秒", "duration", 1e-9L, false}, {U"分钟", "duration", 60, false},
    {U"小时", "duration", 3600, false}, {U"个小时", "duration", 3600, false}, {U"钟头", "duration", 3600, false},
    {U"个钟头", "duration", 3600, false}, {U"天", "duration", 86400, false}, {U"周", "duration", 604800, false},
    {U"星期", "duration", 604800, false}, {U"个星期", "duration", 604800, false},
    {U"礼拜", "duration", 604800, false}, {U"个礼拜", "duration", 604800, false},
    {U"年", "year", 1, false}, {U"周年", "anniversary", 1, false}, {U"年级", "grade", 1, false},
    {U"年代", "decade", 1, false}, {U"世纪", "century", 1, false}, {U"个月", "months", 1, false},
    {U"月", "month", 1, false}, {U"日", "duration", 86400, false}, {U"季度", "quarter", 1, false},
    {U"个季度", "quarter", 1, false}, {U"工作日", "workday", 1, false}, {U"个工作日", "workday", 1, false},
    {U"交易日", "tradingday", 1, false}, {U"个交易日", "tradingday", 1, false}, {U"岁", "age", 1, false},
    {U"周岁", "age", 1, false}, {U"点", "clock", 1, false}, {U"点钟", "clock", 1, false},
    {U"时", "clock", 1, false}, {U"分", "fen", 1, false}, {U"号", "number-sign", 1, false},
    // shares and multiples
    {U"%", "ratio", 0.01L, false}, {U"％", "ratio", 0.01L, false}, {U"‰", "ratio", 0.001L, false},
    {U"成", "ratio", 0.1L, false}, {U"个百分点", "pp", 1, false}, {U"百分点", "pp", 1, false},
    {U"倍", "times", 1, false}, {U"折", "discount", 1, false},
    // energy, power and other physical units
    {U"瓦", "power", 1, false}, {U"瓦特", "power", 1, false}, {U"千瓦", "power", 1e3L, false},
    {U"兆瓦", "power", 1e6L, false}, {U"吉瓦", "power", 1e9L, false}, {U"瓦时", "energy", 1, false},
    {U"千瓦时", "energy", 1e3L, false}, {U"兆瓦时", "energy", 1e6L, false}, {U"吉瓦时", "energy", 1e9L, false},
    {U"度", "degree", 1, false}, {U"摄氏度", "celsius", 1, false}, {U"℃", "celsius", 1, false},
    {U"°C", "celsius", 1, false}, {U"华氏度", "fahrenheit", 1, false}, {U"℉", "fahrenheit", 1, false},
    {U"焦耳", "joule", 1, false}, {U"千焦", "joule", 1e3L, false}, {U"卡", "calorie", 1, false},
    {U"千卡", "calorie", 1e3L, false}, {U"大卡", "calorie", 1e3L, false}, {U"伏", "volt", 1, false},
    {U"伏特", "volt", 1, false}, {U"千伏", "volt", 1e3L, false}, {U"安", "ampere", 1, false},
    {U"安培", "ampere", 1, false}, {U"毫安", "ampere", 1e-3L, false}, {U"毫安时", "mah", 1, false},
    {U"赫兹", "hertz", 1, false}, {U"千赫", "hertz", 1e3L, false}, {U"兆赫", "hertz", 1e6L, false},
    {U"帕", "pascal", 1, false}, {U"千帕", "pascal", 1e3L, false}, {U"兆帕", "pascal", 1e6L, false},
    {U"字节", "byte", 1, false}, {U"千字节", "byte", 1e3L, false}, {U"兆字节", "byte", 1e6L, false},
    // historical measures of grain
    {U"石", "dan", 1, false}, {U"斛", "hu", 1, false}, {U"斗", "dou", 1, false},
    // counted things
    {U"人次", "person-times", 1, false}, {U"架次", "flight-times", 1, false},
    {U"个", "count", 1, true}, {U"位", "count", 1, true}, {U"名", "count", 1, true}, {U"人", "count", 1, true},
    {U"口", "count", 1, true}, {U"户", "count", 1, true}, {U"家", "count", 1, true}, {U"所", "count", 1, true},
    {U"座", "count", 1, true}, {U"栋", "count", 1, true}, {U"幢", "count", 1, true}, {U"间", "count", 1, true},
    {U"层", "count", 1, true}, {U"套", "count", 1, true}, {U"台", "count", 1, true}, {U"辆", "count", 1, true},
    {U"架", "count", 1, true}, {U"艘", "count", 1, true}, {U"列", "count", 1, true}, {U"趟", "count", 1, true},
    {U"次", "count", 1, true}, {U"回", "count", 1, true}, {U"遍", "count", 1, true}, {U"番", "count", 1, true},
    {U"轮", "count", 1, true}, {U"场", "count", 1, true}, {U"届", "count", 1, true}, {U"期", "count", 1, true},
    {U"批", "count", 1, true}, {U"项", "count", 1, true}, {U"件", "count", 1, true}, {U"种", "count", 1, true},
    {U"类", "count", 1, true}, {U"样", "count", 1, true}, {U"份", "count", 1, true}, {U"本", "count", 1, true},
    {U"册", "count", 1, true}, {U"部", "count", 1, true}, {U"篇", "count", 1, true}, {U"章", "count", 1, true},
    {U"节", "count", 1, true}, {U"段", "count", 1, true}, {U"句", "count", 1, true}, {U"首", "count", 1, true},
    {U"行", "count", 1, true}, {U"页", "count", 1, true}, {U"张", "count", 1, true}, {U"幅", "count", 1, true},
    {U"封", "count", 1, true}, {U"条", "count", 1, true}, {U"根", "count", 1, true}, {U"支", "count", 1, true},
    {U"枝", "count", 1, true}, {U"只", "count", 1, true}, {U"头", "count", 1, true}, {U"匹", "count", 1, true},
    {U"尾", "count", 1, true}, {U"棵", "count", 1, true}, {U"株", "count", 1, true}, {U"朵", "count", 1, true},
    {U"颗", "count", 1, true}, {U"粒", "count", 1, true}, {U"片", "count", 1, true}, {U"块", "count", 1, true},
    {U"堆", "count", 1, true}, {U"束", "count", 1, true}, {U"把", "count", 1, true}, {U"双", "count", 1, true},
    {U"对", "count", 1, true}, {U"副", "count", 1, true}, {U"组", "count", 1, true}, {U"队", "count", 1, true},
    {U"班", "count", 1, true}, {U"群", "count", 1, true}, {U"起", "count", 1, true}, {U"例", "count", 1, true},
    {U"宗", "count", 1, true}, {U"笔", "count", 1, true}, {U"单", "count", 1, true}, {U"处", "count", 1, true},
    {U"道", "count", 1, true}, {U"扇", "count", 1, true}, {U"面", "count", 1, true}, {U"门", "count", 1, true},
    {U"枚", "count", 1, true}, {U"盏", "count", 1, true}, {U"顶", "count", 1, true}, {U"袋", "count", 1, true},
    {U"包", "count", 1, true}, {U"箱", "count", 1, true}, {U"盒", "count", 1, true}, {U"瓶", "count", 1, true},
    {U"杯", "count", 1, true}, {U"碗", "count", 1, true}, {U"罐", "count", 1, true}, {U"桶", "count", 1, true},
    {U"级", "count", 1, true}, {U"等", "count", 1, true}, {U"星", "count", 1, true}, {U"股", "count", 1, true},
    {U"手", "count", 1, true}, {U"票", "count", 1, true}, {U"席", "count", 1, true}, {U"步", "count", 1, true},
    {U"声", "count", 1, true}, {U"代", "count", 1, true}, {U"辈", "count", 1, true}, {U"款", "count", 1, true},
    {U"档", "count", 1, true}, {U"集", "count", 1, true}, {U"站", "count", 1, true}, {U"胎", "count", 1, true},
    {U"孩", "count", 1, true}, {U"员", "count", 1, true}, {U"码", "count", 1, true},
    {U"圈", "count", 1, true}, {U"招", "count", 1, true}, {U"拨", "count", 1, true}, {U"线", "count", 1, true},
};

// As written: case tells 5G (a network) from 5g, 100M (a speed) from 100m.
const std::vector<UnitEntry> LATIN_UNIT_WORDS = {
    {U"km", "length", 1000, false},   {U"KM", "length", 1000, false},   {U"m", "length", 1, false},
    {U"cm", "length", 0.01L, false},  {U"mm", "length", 0.001L, false}, {U"nm", "length", 1e-9L, false},
    {U"kg", "mass", 1000, false},     {U"KG", "mass", 1000, false},     {U"g", "mass", 1, false},
    {U"mg", "mass", 0.001L, false},   {U"t", "mass", 1e6L, false},      {U"ml", "volume", 1e-6L, false},
    {U"mL", "volume", 1e-6L, false},  {U"L", "volume", 0.001L, false},  {U"l", "volume", 0.001L, false},
    {U"W", "power", 1, false},        {U"kW", "power", 1e3L, false},    {U"KW", "power", 1e3L, false},
    {U"kw", "power", 1e3L, false},    {U"MW", "power", 1e6L, false},    {U"GW", "power", 1e9L, false},
    {U"Wh", "energy", 1, false},      {U"kWh", "energy", 1e3L, false},  {U"KWh", "energy", 1e3L, false},
    {U"kwh", "energy", 1e3L, false},  {U"MWh", "energy", 1e6L, false},  {U"GWh", "energy", 1e9L, false},
    {U"mAh", "mah", 1, false},        {U"mah", "mah", 1, false},        {U"Hz", "hertz", 1, false},
    {U"kHz", "hertz", 1e3L, false},   {U"MHz", "hertz", 1e6L, false},   {U"GHz", "hertz", 1e9L, false},
    {U"B", "byte", 1, false},         {U"KB", "byte", 1e3L, false},     {U"kB", "byte", 1e3L, false},
    {U"MB", "byte", 1e6L, false},     {U"GB", "byte", 1e9L, false},     {U"TB", "byte", 1e12L, false},
    {U"PB", "byte", 1e15L, false},    {U"s", "duration", 1, false},     {U"ms", "duration", 0.001L, false},
    {U"min", "duration", 60, false},  {U"h", "duration", 3600, false},  {U"kcal", "calorie", 1e3L, false},
    {U"V", "volt", 1, false},         {U"kV", "volt", 1e3L, false},     {U"KV", "volt", 1e3L, false},
    {U"Pa", "pascal", 1, false},      {U"kPa", "pascal", 1e3L, false},  {U"MPa", "pascal", 1e6L, false},
};

// Each two-character word stands before the single characters it is made of, so a scan that stops
// at the first match takes 万亿 (10^12) whole. With 万 in front, the same scan would stop at 10^4 and
// leave 亿 behind. Keep that order when adding a word. No multiplier is stored here: the list tells
// which words are scales, not what they are worth.
const std::vector<u32v> SCALE_WORDS = {U"十万", U"百万", U"千万", U"万亿", U"万", U"亿", U"千", U"百"};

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

// Each character is a complete entry of UNIT_WORDS (点 and 时 are clock, 分 is fen, 度 is degree, 号 is
// number-sign) and also a common piece of ordinary words, so seeing one after a numeral is thin
// evidence of a quantity: 三点 can be a time, while 一点 is often just "a little". The string is a set
// of single characters, so a longer unit such as 点钟 cannot be added to it.
const u32v WEAK_UNIT_CHARS = U"点分度时号";

// Fixed words and idioms with a numeral inside that states no amount. Many would otherwise look
// like a numeral plus a unit of UNIT_WORDS: 十万八千里 would come out as 108,000 times 500, or
// 54,000,000 metres, and 三天两头 would start with 3 days. The numeral need not come first (再三, 不二,
// 说三道四), so a match may have to begin before the numeral. 九九八十一 is numerals throughout, yet
// belongs here because it is a saying.
const std::vector<u32v> NUMERAL_WORDS = {
    U"四处", U"四周", U"四方", U"四面", U"再三", U"二手", U"八卦", U"七夕", U"九州", U"五金", U"三思",
    U"二话", U"不二", U"二者", U"三明治", U"十足", U"十字", U"十全", U"说三道四", U"三言两语", U"丢三落四",
    U"朝三暮四", U"颠三倒四", U"低三下四", U"三下五除二", U"九九八十一", U"三番五次", U"乱七八糟",
    U"举一反三", U"十拿九稳", U"九霄云外", U"三天两头", U"十万八千里", U"十万火急", U"二维码", U"七彩",
};

// Words in which 一 is not a count of one. Many end in a character that UNIT_WORDS holds as a
// measure (一起, 一样, 一道, 一手), and 一元化 even contains 一元, one yuan. Where the short form can be a real
// quantity, only the longer word is listed: 一点儿 but not 一点 (one o'clock), 一块儿 but not 一块 (one
// piece), 一行人 but not 一行 (one line). 之一 also ends fractions such as 十分之一, which stay numbers, so
// that entry must not be applied to the tail of a fraction.
const std::vector<u32v> ONE_WORDS = {
    U"一些", U"一下", U"一起", U"一直", U"一样", U"一般", U"一定", U"一切", U"一致", U"一旦", U"一向",
    U"一律", U"一再", U"一味", U"一同", U"一并", U"一边", U"一面", U"一道", U"一块儿", U"一块去", U"一点儿",
    U"一口气", U"一头雾水", U"一手", U"一行人", U"一股劲", U"一把手", U"一条心", U"一元化", U"一体",
    U"统一", U"唯一", U"之一", U"第一时间", U"一会", U"一阵", U"一番",
};

// Single characters that stand directly before a number, as in 第三, 近百, 每三天 or 约五十. 前 and 后 are in
// the next set too, because 前三年 and 三年前 are both ordinary, so the side on which the character was
// found has to be kept apart.
const u32v NUMBER_OPENERS = U"第前后近头首每约逾共仅";
// Characters that follow a number or its unit: 三十多, 十几, 三月底, 三点半, 三时许. Two-character endings are
// covered by their parts, so 左右 is met at 左 and 以上 at 以. 间 and 份 are also counting units in
// UNIT_WORDS, so after a numeral they may be the unit itself (三间) and not an ending (三月份).
const u32v NUMBER_CLOSERS = U"多余来几左右以上下内外间后前半份底末初中整许";

// Every one of these is a plain counting unit in UNIT_WORDS, but with them the numeral can name a
// rank instead of an amount: 一线城市 is a class of city, not one line, and 三级 may be the third level
// or three levels. 类 is in the next set as well, so it can go either way.
const u32v RANK_MEASURES = U"级线星等档类";

// Measures used to sum up a list, as in 这三项 or 上述两点. All but 点 have the dimension count in
// UNIT_WORDS; 点 is clock there, so in this use 两点 means two points and not two o'clock.
const u32v SUMMING_MEASURES = U"项种类个点组条款件";
// Words that, placed before a number, refer back to things already named: 这三种, 上述两项. 以上 has two
// roles: before a number it points back (以上三点), after one it sets a lower bound (三十以上), which is
// why its characters are also in NUMBER_CLOSERS. No entry begins another, so their order does not
// matter.
const std::vector<u32v> POINTING_WORDS = {U"这", U"那", U"此", U"上述", U"以上", U"前述"};
// Words saying that what follows holds for each member of a group, as in 三项都 or 两组各五人, where the
// five belongs to each group and the total is ten. 均 is also the last character of 月均, 年均 and 日均
// in the table below, where it means an average.
const std::vector<u32v> SPREADING_WORDS = {U"都", U"均", U"分别", U"各"};

// Maps a word to the period its amount is counted over, so 月薪 and 每月 both give "month". No
// conversion factor is kept: 月薪8000元 and 年薪96000元 come to the same pay but carry different period
// names. No word here is the start of another, so at one place in the text at most one entry can
// match, whatever the order.
const std::vector<PeriodWord> PERIOD_WORDS = {
    {U"月薪", "month"}, {U"月租", "month"}, {U"月费", "month"}, {U"月供", "month"}, {U"月均", "month"},
    {U"月收入", "month"}, {U"月工资", "month"}, {U"月产", "month"}, {U"月销", "month"}, {U"每月", "month"},
    {U"每个月", "month"},
    {U"年薪", "year"}, {U"年租", "year"}, {U"年费", "year"}, {U"年均", "year"}, {U"年收入", "year"},
    {U"年产", "year"}, {U"年销", "year"}, {U"每年", "year"}, {U"年发电", "year"},
    {U"日薪", "day"}, {U"日租", "day"}, {U"日均", "day"}, {U"日产", "day"}, {U"日销", "day"},
    {U"每天", "day"}, {U"每日", "day"},
    {U"时薪", "hour"}, {U"每小时", "hour"}, {U"每个小时", "hour"},
    {U"周薪", "week"}, {U"周均", "week"}, {U"每周", "week"}, {U"每星期", "week"}, {U"每个星期", "week"},
    {U"季均", "quarter"}, {U"每季度", "quarter"}, {U"每个季度", "quarter"},
};

// Tells apart dimensions by exact name: false for times, ages, ordinals and counts, true for the
// rest, such as "mass", "area" or "money:CNY". A name that is not listed also gives true, so a new
// time-like or counting dimension in UNIT_WORDS has to be added here too. The argument must be a
// valid NUL-terminated string, since it goes straight to strcmp.
bool per_unit_dimension_kept(const char* d) {
  // The spellings must equal the dimension strings of the unit tables, and nothing checks this at
  // compile time. "count" alone covers the whole run of measure words from 个 on. "day" is a period
  // name from PERIOD_WORDS; in UNIT_WORDS 天 and 日 are "duration".
  static const char* const kTimes[] = {"duration", "year", "months", "month", "day", "quarter", "century",
                                       "decade", "age", "clock", "fen", "count", "weekday", "number-sign", "anniversary",
                                       "grade", "workday", "tradingday", "person-times", "flight-times"};
  // strcmp compares the text, where == would compare only addresses, and it needs the whole name
  // to agree. That is why "month" (3月, a date) and "months" (3个月, a length of time) are separate
  // entries.
  for (const char* t : kTimes)
    if (std::strcmp(t, d) == 0) return false;
  return true;
}

}  // namespace zerafin::numbers
