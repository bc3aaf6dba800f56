// Tables of the output character cleanup.
#include "cleanup/cleanup.h"
#include "cleanup/output_tables.h"

namespace zerafin::cleanup {

// Punctuation, units and the percent sign that a cleaned generation keeps beside the
// ideographs, ASCII digits and letters.
const u32v KEEP_PUNCT = U"，。！？、；：·…—《》%年月日时分秒公里千克元角分只个百十千万亿";

// Signs that belong to a number: temperature, degree, per mille and per ten thousand,
// squares and cubes, plus-minus, times, division, approximately, comparisons, the minus sign
// and the currency signs. The squared unit signs (㎡ ㎞ ㎏ ...) are a block of their own.
const u32v KEEP_NUMBER_SIGNS = U"℃℉°‰‱²³±×÷≈≤≥−¥￥$€£";

}  // namespace zerafin::cleanup
