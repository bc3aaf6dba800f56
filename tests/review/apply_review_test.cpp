// The paragraph review with its repair chain, against the fake chat-completions server, and
// the post-review copy fix.
#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "review_fixture.h"

namespace zerafin::review {
namespace {

using testhelp::FakeCloud;
using testhelp::ReviewDirTest;
using testhelp::write_rules_cache;
using zerafin::testing::path_exists;
using zerafin::testing::read_all;

class ReviewApply : public ReviewDirTest {
 protected:
  void start(const json& script) {
    ASSERT_TRUE(cloud_.start(dir_, script)) << cloud_.output();
    ASSERT_TRUE(_claude_cfg_save(json{{"claude_key", "sk-apply-test"}, {"claude_url", cloud_.url()}}));
    write_rules_cache({"规则"}, 1);
  }
  FakeCloud cloud_;
};

const u32 ORIG = U"去年这家公司一共招收了40名新员工，分别安排到了三个不同的部门。";
const u32 DRAFT = U"这家公司在去年新招了30名员工，被分进了三个部门里面。";

TEST_F(ReviewApply, HeadingsPassUnreviewedAndABlankReviewKeepsTheDraft) {
  start(json::array({{{"content", "  \n   \n"}}}));
  EXPECT_EQ(to_utf8(apply_review(U"第一章 开端", U"第一章  开端 ")), to_utf8(U"第一章  开端 "));
  EXPECT_EQ(to_utf8(apply_review(U"摘要：本文讲三件事", U"摘要：三件事")), to_utf8(U"摘要：三件事"));
  EXPECT_TRUE(cloud_.requests().empty());

  EXPECT_EQ(to_utf8(apply_review(ORIG, DRAFT)), to_utf8(DRAFT));
  EXPECT_EQ(cloud_.requests().size(), 1u);
  EXPECT_FALSE(path_exists(local_db_path()));
}

TEST_F(ReviewApply, ACorrectedNumberIsKeptAndMinedAsALesson) {
  const u32 reviewed = U"这家公司在去年新招了40名员工，被分进了三个部门里面。";
  std::string answer = "\n";
  answer += to_utf8(reviewed);
  answer += "  ";
  start(json::array({{{"content", answer}}}));
  EXPECT_EQ(to_utf8(apply_review(ORIG, DRAFT, U"", U"", true)), to_utf8(reviewed));
  json db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 1u) << db.dump();
  EXPECT_EQ(db["lessons"][0]["type"], "数字错误");
  EXPECT_EQ(db["lessons"][0]["error_sentence"], to_utf8(U"这家公司在去年新招了30名员工，被分进了三个部门里面"));
  EXPECT_EQ(db["lessons"][0]["original"], to_utf8(ORIG));
}

TEST_F(ReviewApply, AReviewPulledBackToTheSourceLosesToTheDraft) {
  // The review answers with the source itself: far closer to it than the draft was.
  start(json::array({{{"content", to_utf8(ORIG)}}}));
  EXPECT_EQ(to_utf8(apply_review(ORIG, DRAFT)), to_utf8(DRAFT));
  EXPECT_FALSE(path_exists(local_db_path()));
}

// Lessons come from what the review changed, its numbers held to the source, not from the
// local rewording that follows it (非常 -> 相当 would read as a reversed meaning).
TEST_F(ReviewApply, LessonsComeFromTheReviewsAnswerNotTheLocalRewording) {
  const u32 orig = U"这家工厂今年的订单非常多，工人们每天都要加班到很晚才能回家休息。";
  const u32 draft = U"这家工厂今年的订单非常多，工人们每天都得加班到很晚才能回家休息。";
  // The review answers the draft itself: the copy repairs reword it, and nothing is learned.
  start(
      json::array({{{"from_draft", json::array()}}, {{"from_draft", json::array({json::array({"今年", "2025年"})})}}}));
  const u32 out = apply_review(orig, draft);
  EXPECT_NE(to_utf8(out), to_utf8(draft));
  EXPECT_NE(out.find(U"相当"), u32::npos) << to_utf8(out);
  EXPECT_FALSE(path_exists(local_db_path())) << read_all(local_db_path());

  // A review that changes a number: that one lesson, with the review's own sentence.
  apply_review(orig, draft);
  json db = _load_local();
  ASSERT_EQ(db["lessons"].size(), 1u) << db.dump();
  EXPECT_EQ(db["lessons"][0]["type"], "数字错误");
  EXPECT_EQ(db["lessons"][0]["fixed_sentence"], "这家工厂2025年的订单非常多，工人们每天都得加班到很晚才能回家休息");
}

// The copy guard's local rewrite may open a paragraph with a leader word its source lacks:
// it goes again.
TEST_F(ReviewApply, NoLeaderWordAfterTheCopyGuard) {
  const u32 orig = U"今年春天，村里的果园迎来了一场罕见的倒春寒，很多果树刚开的花都被冻坏了。";
  ASSERT_TRUE(startswith(cleanup::_light_postprocess(orig, orig), U"说白了"));
  start(json::array({{{"from_draft", json::array()}}}));
  const u32 out = apply_review(orig, orig);
  EXPECT_FALSE(startswith(out, U"说白了")) << to_utf8(out);
  EXPECT_FALSE(path_exists(local_db_path()));
}

TEST(ReviewEchoFix, BranchesWithoutTheModel) {
  // Nothing to compare.
  EXPECT_EQ(to_utf8(_post_review_echo_fix(U"", U"原文。")), "");
  EXPECT_EQ(to_utf8(_post_review_echo_fix(U"改写。", U"")), to_utf8(U"改写。"));

  // No long sentence in the source: the non-aligned branch; a dissimilar text stays, and
  // without allow_regen the garble test is not made.
  const u32 garbled = U"大家天天都在努力学习新的本领";
  EXPECT_EQ(to_utf8(_post_review_echo_fix(garbled, U"短句。")), to_utf8(garbled));

  // Aligned branch: the copied sentence is varied locally and loses its white space; the
  // untouched pieces keep theirs, in place.
  const u32 copied = U"孩童放学以来常到桥头玩耍老人坐在树荫旁闲谈。";
  const u32 orig = copied + U"短。春夏秋冬东南西北上下左右前后。";
  const u32 fixed = U" " + copied + U" 短。 风花雪月琴棋书画诗酒茶香山水。";
  u32 want = cleanup::_light_postprocess(copied, copied);
  want += U" 短。 风花雪月琴棋书画诗酒茶香山水。";
  ASSERT_NE(to_utf8(want), to_utf8(copied + U" 短。 风花雪月琴棋书画诗酒茶香山水。"));
  EXPECT_EQ(to_utf8(_post_review_echo_fix(fixed, orig)), to_utf8(want));
  // A copied sentence with fewer than 20 characters to change is no copy: a short closing
  // sentence of a good rewrite kept as it stands gets no leader word.
  const u32 src = U"在补贴标准上，二孩每年补贴3000元，三孩每年补贴5000元，发放至孩子满三周岁。以上标准和去年相同。";
  const u32 good = U"补贴会一直发到孩子满三周岁，金额按孩次区分：三孩每年5000元，二孩每年3000元。以上标准和去年相同。";
  EXPECT_EQ(to_utf8(_post_review_echo_fix(good, src)), to_utf8(good));
}

TEST(ReviewEchoFix, AVerbatimRunOfTwentyFiveBringsTheLocalTransformWithoutRegen) {
  const u32 run = U"孩童放学以来常到桥头玩耍老人坐在树荫旁闲谈喝着热汤";  // 25 characters of prose
  const u32 other = U"春夏秋冬东南西北上下左右前后金木水火土日月星辰山川河海风云雷电";
  const u32 fresh = U"琴棋书画诗酒花茶柴米油盐酱醋笔墨纸砚松竹梅兰鸟兽虫鱼";
  // Aligned (one long sentence each) and not aligned (two against one).
  auto cat = [](std::initializer_list<u32v> parts) {
    u32 out;
    for (u32v p : parts) out.append(p);
    return out;
  };
  const u32 cases[][2] = {
      {cat({run, other, U"。"}), cat({run, fresh, U"。"})},
      {cat({run, U"。", other, U"。"}), cat({run, fresh, U"。"})},
  };
  for (const auto& c : cases) {
    ASSERT_LT(similarity_ratio(c[0], c[1]), 0.65);
    EXPECT_EQ(to_utf8(_post_review_echo_fix(c[1], c[0])), to_utf8(cleanup::_light_postprocess(c[1], c[0])));
    EXPECT_NE(to_utf8(_post_review_echo_fix(c[1], c[0])), to_utf8(c[1]));
  }
}

}  // namespace
}  // namespace zerafin::review
