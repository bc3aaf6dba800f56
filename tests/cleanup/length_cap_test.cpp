// Length cap of overlong rewrites.
#include <gtest/gtest.h>

#include "cleanup/cleanup.h"
#include "common/log.h"
#include "common/text.h"

namespace {

using namespace zerafin;
using namespace zerafin::cleanup;

const u32 kSource20 = repeat(U"源", 20);

// A sentence of n characters (n - 1 filler characters and "。") without digits or the
// office and organisation characters.
u32 plain(char32_t c, int n) { return repeat(u32(1, c), n - 1) + U"。"; }

TEST(CompressOverlongSegment, ThresholdsLeaveTextUnchanged) {
  const u32 long_text = plain(U'甲', 10) + plain(U'乙', 10) + plain(U'丙', 10) + plain(U'丁', 10);
  EXPECT_EQ(_compress_overlong_segment(repeat(U"源", 14), long_text + long_text), long_text + long_text);
  // 30 characters after trimming against 20: not strictly longer than 1.5 times
  const u32 thirty = U"  " + plain(U'甲', 10) + plain(U'乙', 10) + plain(U'丙', 10) + U"\n";
  EXPECT_EQ(_compress_overlong_segment(kSource20, thirty), thirty);
  EXPECT_EQ(_compress_overlong_segment(U"", long_text), long_text);
}

TEST(CompressOverlongSegment, KeepsWholeSentencesUpToTarget) {
  const u32 a = plain(U'甲', 10), b = plain(U'乙', 10), c = plain(U'丙', 10), d = plain(U'丁', 10);
  log_capture_start();
  // target 24: total 20 after the second sentence, 30 after the third, which stays whole
  EXPECT_EQ(_compress_overlong_segment(kSource20, a + b + c + d), a + b + c);
  // 31 characters go through the compression
  EXPECT_EQ(_compress_overlong_segment(kSource20, a + b + c + U"戊"), a + b + c);
  const std::string log = log_capture_take();
  EXPECT_NE(log.find("[超长压缩] orig:20 before:40 after:30 ratio:2.00\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[超长压缩] orig:20 before:31 after:30 ratio:1.55\n"), std::string::npos) << log;
}

TEST(CompressOverlongSegment, PrioritySentencesFirst) {
  const u32 a = plain(U'甲', 10), b = plain(U'乙', 10), c = plain(U'丙', 10);
  const u32 digit = U"共有3个人在场。";
  const u32 office = U"知府衙门很远。";
  EXPECT_EQ(_compress_overlong_segment(kSource20, a + b + c + digit), digit + a + b);
  EXPECT_EQ(_compress_overlong_segment(kSource20, a + office + b + c + digit), office + digit + a);
}

TEST(CompressOverlongSegment, OneSentenceAndWhiteSpace) {
  log_capture_start();
  const u32 no_marks = repeat(U"甲", 40);
  EXPECT_EQ(_compress_overlong_segment(kSource20, U"  " + no_marks + U" \n"), no_marks);
  EXPECT_NE(log_capture_take().find("[超长压缩] orig:20 before:40 after:40 ratio:2.00"), std::string::npos);
  // line breaks between the kept sentences are gone
  const u32 a = plain(U'甲', 10), b = plain(U'乙', 10), c = plain(U'丙', 10), d = plain(U'丁', 10);
  EXPECT_EQ(_compress_overlong_segment(kSource20, a + U"\n" + b + U"\n\n" + c + U" " + d), a + b + c);
}

TEST(CompressOverlongSegment, ShortResultFallsBackToLeadingSentences) {
  // five short sentences spread by white space: all five give 10 characters, below 16, so
  // the first max(2, 3) sentences are taken instead
  u32 spread;
  for (char32_t ch : u32v(U"甲乙丙丁戊")) spread += u32(1, ch) + U"。" + repeat(U" ", 10);
  EXPECT_EQ(_compress_overlong_segment(kSource20, spread), U"甲。乙。丙。");
}

}  // namespace
