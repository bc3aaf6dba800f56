// The CORS hook replaces earlier values instead of adding a second header.
#include <gtest/gtest.h>

#include "service/service.h"

namespace zerafin::service {
namespace {

TEST(Cors, HookReplacesEarlierValues) {
  httplib::Response res;
  res.set_header("Access-Control-Allow-Origin", "https://example.org");
  add_cors(res);
  add_cors(res);
  EXPECT_EQ(res.headers.count("Access-Control-Allow-Origin"), 1u);
  EXPECT_EQ(res.get_header_value("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(res.headers.count("Access-Control-Allow-Methods"), 1u);
  EXPECT_EQ(res.headers.count("Access-Control-Allow-Headers"), 1u);
  EXPECT_EQ(res.get_header_value("Access-Control-Allow-Headers"), "Content-Type");
}

}  // namespace
}  // namespace zerafin::service
