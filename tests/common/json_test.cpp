// The JSON writer styles, byte for byte, and parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/json.h"

namespace zerafin {
namespace {

json sample() {
  json v = json::object();
  v["b"] = 1;
  v["a"] = json::object();
  v["a"]["d"] = json::array({1, 2.0});
  v["a"]["c"] = "é😀\x7f";
  return v;
}

TEST(Json, ReplyStyleSortsEveryLevelAndEscapes) {
  EXPECT_EQ(dump_reply(sample()), "{\"a\":{\"c\":\"\\u00e9\\ud83d\\ude00\\u007f\",\"d\":[1,2.0]},\"b\":1}\n");
  json v = json::object();
  v["success"] = false;
  v["error"] = "内容为空";
  v["z"] = nullptr;
  v["\xe4\xb8\xad"] = true;  // 中 sorts after ASCII by code point
  v["B"] = json::array({json::object({{"y", 1}, {"x", 2}})});
  EXPECT_EQ(dump_reply(v),
            "{\"B\":[{\"x\":2,\"y\":1}],\"error\":\"\\u5185\\u5bb9\\u4e3a\\u7a7a\","
            "\"success\":false,\"z\":null,\"\\u4e2d\":true}\n");
}

TEST(Json, EventStyleKeepsOrderAndRawText) {
  EXPECT_EQ(dump_event(sample()), "{\"b\": 1, \"a\": {\"d\": [1, 2.0], \"c\": \"é😀\x7f\"}}");
  json v = json::object();
  v["content"] = "第一段\n\"引号\"\\\t\r\b\f\x01\x1f";
  v["stop"] = false;
  EXPECT_EQ(dump_event(v),
            "{\"content\": \"第一段\\n\\\"引号\\\"\\\\\\t\\r\\b\\f\\u0001\\u001f\", "
            "\"stop\": false}");
}

TEST(Json, RequestStyleEscapesNonAsciiAndDelete) {
  json v = json::object();
  v["prompt"] = "中\x7f😀";
  v["n_predict"] = 512;
  v["temperature"] = 0.01;
  v["stop"] = json::array({"<|eot_id|>", "<|end_of_text|>"});
  EXPECT_EQ(dump_request(v),
            "{\"prompt\": \"\\u4e2d\\u007f\\ud83d\\ude00\", \"n_predict\": 512, "
            "\"temperature\": 0.01, \"stop\": [\"<|eot_id|>\", \"<|end_of_text|>\"]}");
}

TEST(Json, IndentedStyle) {
  json v = json::object();
  v["a"] = json::array();
  v["b"] = json::object();
  v["c"] = json::array({1, json::object({{"d", nullptr}})});
  v["键"] = "值\x7f";
  EXPECT_EQ(dump_indented(v),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": null\n"
            "    }\n  ],\n  \"键\": \"值\x7f\"\n}");
  EXPECT_EQ(dump_indented(json::object()), "{}");
  EXPECT_EQ(dump_indented(json::array({1})), "[\n  1\n]");
}

TEST(Json, FloatReprIsPythons) {
  struct Case {
    double d;
    const char* want;
  } cases[] = {{0.0, "0.0"},
               {-0.0, "-0.0"},
               {1.12, "1.12"},
               {0.01, "0.01"},
               {1e-05, "1e-05"},
               {0.0001, "0.0001"},
               {1e16, "1e+16"},
               {1e15, "1000000000000000.0"},
               {90 * 1.4, "125.99999999999999"},
               {1.5e300, "1.5e+300"},
               {-2.5e-7, "-2.5e-07"},
               {123456789012345678.0, "1.2345678901234568e+17"},
               {2.0, "2.0"},
               {0.1 + 0.2, "0.30000000000000004"},
               {5e-324, "5e-324"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"},
               {std::nan(""), "nan"}};
  for (const auto& c : cases) EXPECT_EQ(py_float_repr(c.d), c.want);
  json v = json::array(
      {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan(""), 1e16, 3});
  EXPECT_EQ(dump_event(v), "[Infinity, -Infinity, NaN, 1e+16, 3]");
}

TEST(Json, ParseKeepsNumberKindsAndRejectsBadInput) {
  auto v = parse_json("{\"count\": 2.0, \"n\": 2, \"big\": 18446744073709551615, \"s\": \"\\u4e2d\"}");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["count"].is_number_float());
  EXPECT_TRUE((*v)["n"].is_number_integer());
  EXPECT_EQ(dump_indented(*v),
            "{\n  \"count\": 2.0,\n  \"n\": 2,\n  \"big\": 18446744073709551615,\n  \"s\": \"中\"\n}");
  EXPECT_EQ(json_u32((*v)["s"]), U"中");
  EXPECT_EQ(json_u32((*v)["n"]), U"");
  EXPECT_FALSE(parse_json("{\"a\": \"\xff\"}"));
  EXPECT_FALSE(parse_json("{\"a\": 1,}"));
  EXPECT_FALSE(parse_json(""));
  EXPECT_FALSE(parse_json("\xef\xbb\xbf{}"));
  EXPECT_FALSE(parse_json("[1] x"));
  EXPECT_TRUE(parse_json(" [1] \n"));
  EXPECT_EQ(jstr(U"文"), json("文"));
}

}  // namespace
}  // namespace zerafin
