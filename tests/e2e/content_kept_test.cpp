// A sentence of the source is never instruction text: a rewrite whose sentences keep the
// source's content in other words reaches the user with all of them, in both modes.
#include <gtest/gtest.h>

#include <string>

#include "e2e/service_fixture.h"

namespace zerafin::e2e {
namespace {

const std::string kSource =
    "高温补贴标准为每人每月300元，发放时间为6月至9月。这一标准与去年一致。企业不得用高温补贴抵扣工资。";
const std::string kRewrite =
    "今年高温补贴按每人每月300元发放，时间是6月至9月。以上标准和去年相同。企业不能拿高温补贴抵扣工资。";

class ContentKeptPort : public ServiceFixture {
 protected:
  void expect_every_sentence(bool paragraph_mode) {
    start_fake(json{{"replies", json::array({json{{"match", "高温补贴"}, {"reply", kRewrite}}})}});
    start_service(paragraph_mode);
    const testing::HttpReply sync = testing::http_call(
        "POST", kService + "/api/rewrite", rewrite_request(kSource).dump(), {{"Content-Type", "application/json"}}, 60);
    const std::string out = result_of(sync);
    for (const char* part : {"300元", "去年相同", "抵扣工资"})
      EXPECT_NE(out.find(part), std::string::npos) << part << ": " << out;
    const std::string streamed = stream(rewrite_request(kSource), 60).body;
    for (const char* part : {"去年相同", "抵扣工资"})
      EXPECT_NE(streamed.find(part), std::string::npos) << part << ": " << streamed;
  }
};

TEST_F(ContentKeptPort, WholeArticleMode) { expect_every_sentence(false); }

TEST_F(ContentKeptPort, ParagraphMode) { expect_every_sentence(true); }

}  // namespace
}  // namespace zerafin::e2e
