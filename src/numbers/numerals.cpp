// Writing and reading Chinese numerals.
#include <climits>

#include "numbers/numbers.h"
#include "numbers/reader.h"

namespace zerafin::numbers {

namespace {

using ull = unsigned long long;

constexpr long long kFullLimit = 1000000000000LL;  // 10^12: the full form ends below it

// The index is unchecked, so callers must pass a single digit, 0 to 9.
char32_t cn_char(ull d) { return CN[static_cast<size_t>(d)]; }

// Short form of a non-negative value.
u32 short_form(ull n) {
  // Below a hundred the short and the full form agree.
  if (n < 100) return _cn_small_full(static_cast<long long>(n));
  u32 out;
  if (n < 1000) {
    out += cn_char(n / 100);
    out += U'百';
    const ull r = n % 100;
    if (r) {
      // One 零 stands for the empty tens place: 105 -> 一百零五.
      if (r < 10) out += U'零';
      out += short_form(r);
    }
  } else if (n < 10000) {
    out += cn_char(n / 1000);
    out += U'千';
    const ull r = n % 1000;
    if (r) {
      if (r < 100) out += U'零';
      out += short_form(r);
    }
  } else {
    // The count of 万 may itself reach 10000 and recurse into this branch, which is how 10^8
    // becomes 一万万.
    out += short_form(n / 10000);
    out += U'万';
    const ull r = n % 10000;
    if (r) {
      if (r < 1000) out += U'零';
      out += short_form(r);
    }
  }
  return out;
}

u32 full_form(long long n) {
  if (n == 0) return U"零";
  if (n < 10000) return _cn_small_full(n);
  // Below kFullLimit, y is at most 9999, so a single four-digit group can write it.
  const long long y = n / 100000000, r8 = n % 100000000;
  if (y > 0) {
    u32 out = _cn_small_full(y) + U"亿";
    if (r8) {
      if (r8 < 10000000) out += U'零';
      // r8 is below 10^8, so this recursion never reaches the 亿 branch again. A ten that opens the
      // rest stays short: 100000015 -> 一亿零十五.
      out += full_form(r8);
    }
    return out;
  }
  u32 out = _cn_small_full(n / 10000) + U"万";
  const long long r = n % 10000;
  if (r) {
    // A single 零 covers any number of empty places: 10050 -> 一万零五十, 10005 -> 一万零五.
    if (r < 1000) out += U'零';
    out += _cn_remainder(r);
  }
  return out;
}

ull sat_add(ull a, ull b) {
  const ull cap = static_cast<ull>(LLONG_MAX);
  // b is clipped to the cap first, so the unsigned subtraction cannot wrap around.
  return (a > cap - (b > cap ? cap : b)) ? cap : a + b;
}

ull sat_mul(ull a, ull b) {
  const ull cap = static_cast<ull>(LLONG_MAX);
  if (a == 0 || b == 0) return 0;
  // Dividing the cap tests for overflow before the product is formed; the zero check above keeps b
  // from dividing by zero.
  return (a > cap / b) ? cap : a * b;
}

}  // namespace

int cn_digit(char32_t c) {
  for (const auto& [ch, v] : CN_DIGITS)
    if (ch == c) return v;
  return -1;
}

u32 num_to_cn(long long n) {
  if (n >= 0) return short_form(static_cast<ull>(n));
  u32 out = U"负";
  // Negating as unsigned keeps LLONG_MIN defined, where -n would overflow.
  out += short_form(0ULL - static_cast<ull>(n));
  return out;
}

u32 num_to_cn_full(long long n) {
  if (n <= -kFullLimit || n >= kFullLimit) return U"";
  if (n >= 0) return full_form(n);
  u32 out = U"负";
  out += full_form(-n);
  return out;
}

u32 _cn_small_full(long long n) {
  if (n < 0 || n > 9999) return U"";
  const ull v = static_cast<ull>(n);
  u32 out;
  if (v == 0) return U"零";
  if (v < 10) {
    out += cn_char(v);
  } else if (v < 20) {
    out += U'十';
    if (v > 10) out += cn_char(v - 10);
  } else if (v < 100) {
    out += cn_char(v / 10);
    out += U'十';
    if (v % 10) out += cn_char(v % 10);
  } else if (v < 1000) {
    out += cn_char(v / 100);
    out += U'百';
    const ull r = v % 100;
    if (r) {
      if (r < 10) out += U'零';
      // Going through _cn_remainder keeps the 一 of a ten: 115 -> 一百一十五.
      out += _cn_remainder(static_cast<long long>(r));
    }
  } else {
    out += cn_char(v / 1000);
    out += U'千';
    const ull r = v % 1000;
    if (r) {
      if (r < 100) out += U'零';
      out += _cn_remainder(static_cast<long long>(r));
    }
  }
  return out;
}

u32 _cn_remainder(long long n) {
  if (n < 0 || n > 9999) return U"";
  // The full form, except that a remainder of ten to nineteen keeps its 一 (一十五).
  u32 out = _cn_small_full(n);
  if (n >= 10 && n < 20) out.insert(out.begin(), U'一');
  return out;
}

// For 三亿五千万, 亿 closes 3 into total as 300000000, 千 puts 5000 in section, and 万 adds 5000 x 10000,
// giving 350000000.
long long cn_to_int(u32v s) {
  ull total = 0, section = 0, num = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c == U'两') {
      if (i + 1 < s.size()) {
        const char32_t nx = s[i + 1];
        if (nx == U'万' || nx == U'亿' || nx == U'千' || nx == U'百') num = 2;
      }
      continue;
    }
    const int d = cn_digit(c);
    if (d >= 0) {
      // A digit replaces the pending one instead of extending it, so 三五 reads as 5.
      num = static_cast<ull>(d);
      continue;
    }
    const int place = place_power(c);
    if (place < 0) continue;
    ull unit = 1;
    for (int p = 0; p < place; ++p) unit *= 10;
    if (unit < 10000) {
      // A place with no digit before it counts once: 十五 -> 10 + 5.
      section = sat_add(section, sat_mul(num ? num : 1, unit));
      num = 0;
    } else {
      // 万 and 亿 multiply only the open section and pending digit, not total: 十二万 -> (10 + 2) x
      // 10000. With nothing open they add 0.
      total = sat_add(total, sat_mul(sat_add(section, num), unit));
      section = 0;
      num = 0;
    }
  }
  // Both sums are capped at LLONG_MAX, so the cast cannot turn negative.
  return static_cast<long long>(sat_add(sat_add(total, section), num));
}

}  // namespace zerafin::numbers
