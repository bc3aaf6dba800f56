// Chinese percentages rewritten as Arabic digits.
#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace nb = zerafin::numbers;
using zerafin::to_utf8;
using zerafin::u32;

namespace {

TEST(ChinesePercent, EdgeCases) {
  // Trailing zeros of a fraction go, and the point goes with them when nothing is left (六点二零 gives
  // 6.2, 三点零 gives 3), but zeros before a later digit stay, as in 0.05. A full-width ％ comes out
  // as ASCII %. 百分之 before Arabic digits is left alone.
  const std::pair<const char32_t*, const char32_t*> cases[] = {
      {U"百分之六十", U"60%"},         {U"百分之六点五", U"6.5%"},     {U"百分之八十左右", U"80%左右"},
      {U"百分之六点二五", U"6.25%"},   {U"百分之零点三", U"0.3%"},     {U"百分之六点二零", U"6.2%"},
      {U"百分之三点零", U"3%"},        {U"百分之零点零五", U"0.05%"},  {U"百分之五十五点五五", U"55.55%"},
      {U"百分之两百", U"200%"},        {U"百分之百", U"100%"},         {U"百分之一百二十", U"120%"},
      {U"增长了三十％", U"增长了30%"}, {U"增长三十%", U"增长30%"},     {U"百分之四十到百分之五十", U"40%到50%"},
      {U"百分之一万亿", U"10000%"},    {U"百分比很高", U"百分比很高"}, {U"", U""},
      {U"百分之70", U"百分之70"},
  };
  // Both sides go through UTF-8 so a failure prints readable text, and the streamed input tells
  // which row failed.
  for (const auto& [in, want] : cases) EXPECT_EQ(to_utf8(nb::cn_percent_to_arabic(in)), to_utf8(want)) << to_utf8(in);
}

TEST(ChinesePercent, ExactForAnyLength) {
  // A long fraction keeps every digit; a long integer part is not limited to 64 bits.
  EXPECT_EQ(to_utf8(nb::cn_percent_to_arabic(U"百分之零点零零零零零零零零零零零零零零零零零零零一")),
            "0.00000000000000000001%");
  EXPECT_EQ(to_utf8(nb::cn_percent_to_arabic(U"百分之九千亿亿")), "900000000000%");
}

}  // namespace
