// Constant tables of the number protection, in the order the logic reads them.
#include "numbers/numbers.h"
#include "numbers/numbers_tables.h"

namespace zerafin::numbers {

const u32v CN = U"零一二三四五六七八九";

// 二 and 两 share the value 2, so this table can't be inverted to write digits. 〇 has no entry, so
// cn_digit returns -1 for it.
const std::vector<std::pair<char32_t, int>> CN_DIGITS = {
    {U'零', 0}, {U'一', 1}, {U'二', 2}, {U'两', 2}, {U'三', 3}, {U'四', 4},
    {U'五', 5}, {U'六', 6}, {U'七', 7}, {U'八', 8}, {U'九', 9},
};

const std::vector<u32v> CN_SKIP_UNITS = {U"年", U"月", U"时", U"秒", U"后", U"日", U"分"};

const std::vector<u32v> CN_PERCENT_UNITS = {U"%", U"％"};

const std::vector<u32v> GUARD_UNITS = {
    U"%",  U"％", U"个百分点", U"小时", U"岁", U"个", U"人", U"天", U"月", U"年", U"元",
    U"块", U"倍", U"次",       U"万",   U"亿", U"名", U"家", U"户", U"斤", U"米", U"公里",
};

// A phrase stands before any shorter one it contains (接近一半 before 近一半, 一大半 before 大半). Otherwise
// the shorter one would match first and leave 接 or 一 behind.
const std::vector<u32v> GUARD_FUZZY = {
    U"接近一半", U"近一半", U"过半", U"一大半", U"差不多一半", U"一半以上",
    U"大半",     U"大部分", U"少数", U"多数",   U"大约一半",
};

}  // namespace zerafin::numbers
