// Tables of the output character cleanup and the key terms.
#include "cleanup/cleanup.h"
#include "cleanup/output_tables.h"

namespace zerafin::cleanup {

// A longer entry stands before every entry it begins with: the first match wins.
const std::array<u32v, 17> HALLUC_PREFIXES = {{
    U"情人眼里出西施",
    U"情人",
    U"美人",
    U"卑职",
    U"乱一点",
    U"乱时",
    U"变为了",
    U"魔君",
    U"死去活来",
    U"泥沙俱下",
    U"椒在",
    U"椒",
    U"使用",
    U"改写",
    U"纪晓岚",
    U"邋遢",
    U"鞋子",
}};

// Characters cut after a hallucinated opening word.
const u32v HALLUC_TRAIL = U"，。、, ";

// Punctuation, units and the percent sign that a cleaned generation keeps beside the
// ideographs, ASCII digits and letters.
const u32v KEEP_PUNCT = U"，。！？、；：·…—《》%年月日时分秒公里千克元角分只个百十千万亿";

// Signs that belong to a number: temperature, degree, per mille and per ten thousand,
// squares and cubes, plus-minus, times, division, approximately, comparisons, the minus sign
// and the currency signs. The squared unit signs (㎡ ㎞ ㎏ ...) are a block of their own.
const u32v KEEP_NUMBER_SIGNS = U"℃℉°‰‱²³±×÷≈≤≥−¥￥$€£";

// 把 and 被 stand twice; that changes nothing.
const u32v STOP_CHARS = U"的了是和在与及对把被也都就但而又再这那很更一不为之于从到往向由被把将";

}  // namespace zerafin::cleanup
