// Clients that end only their sending side after the request (a half close, as "nc -N" and
// some proxies do) are still there: every route answers them in full, in paragraph mode with
// the fake inference server taking a little time per completion and the fake cloud review.
#include <gtest/gtest.h>

#include <string>

#include "common/raw_client.h"
#include "e2e/service_fixture.h"

namespace zerafin::e2e {
namespace {

class HalfClosePort : public ServiceFixture {
 protected:
  // POSTs body to path on a raw connection, ends the sending side, and reads until the
  // service closes the connection.
  static std::string half_closed_post(const std::string& path, const json& body) {
    testing::RawClient r(5001);
    const std::string b = body.dump();
    r.send("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:5001\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(b.size()) + "\r\nConnection: close\r\n\r\n" + b);
    r.shutdown_write();
    return r.read_all(60);
  }
};

TEST_F(HalfClosePort, EveryRouteAnswersAHalfClosedClient) {
  start_cloud("这一段审校过后的文字，数字2023和1200都留着，4.5与3000也没有丢。");
  json fake = paragraph_replies();
  fake["completion_delay_ms"] = 200;
  start_fake(fake);
  start_service(/*paragraph_mode=*/true);

  const std::string rewritten = half_closed_post("/api/rewrite", rewrite_request(article()));
  EXPECT_NE(rewritten.find("HTTP/1.1 200 OK"), std::string::npos) << rewritten;
  EXPECT_NE(rewritten.find("\"success\":true"), std::string::npos) << rewritten;
  EXPECT_EQ(service_.output().find("客户端断开"), std::string::npos) << service_.output();

  const std::string streamed = half_closed_post("/api/rewrite/stream", rewrite_request(article()));
  EXPECT_NE(streamed.find("城东又租了"), std::string::npos) << streamed;
  EXPECT_NE(streamed.find("data: [DONE]"), std::string::npos) << streamed;
  EXPECT_EQ(service_.output().find("客户端断开"), std::string::npos) << service_.output();

  json review = json::object();
  review["content"] = article();
  review["deai"] = kParas[0] + "\n\n" + kParas[1] + "\n\n" + kParas[2];
  const std::string reviewed = half_closed_post("/api/review", review);
  EXPECT_NE(reviewed.find("\"success\":true"), std::string::npos) << reviewed;
  EXPECT_EQ(cloud_requests(), 3u) << service_.output();
}

}  // namespace
}  // namespace zerafin::e2e
