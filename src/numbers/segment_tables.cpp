// Constant tables of the number segments and the segment locks, in the order the logic reads them.
#include "numbers/numbers.h"
#include "numbers/segment_internal.h"

namespace zerafin::numbers {

// A 两 that leads a place character (两万, 两千) belongs to the run it leads; any other 两 (the
// unit in 四百两, 两三个) stays outside the segments.
const u32v NUM_RE =
    U"\\d+(?:\\.\\d+)?\\s*(万|亿|千|百)?|(?:两(?=[百千万亿]))?[零一二三四五六七八九十百千万亿]+";

const std::vector<u32v> UNIT_SET = {
    U"欧元", U"美元", U"人民币", U"公斤", U"公里", U"两银子", U"银子", U"万两", U"万元",
    U"元",   U"两",   U"块",     U"斤",   U"岁",   U"年",     U"月",   U"天",   U"小时",
    U"次",   U"倍",   U"人",     U"个",   U"石",   U"斛",     U"%",
};

}  // namespace zerafin::numbers
