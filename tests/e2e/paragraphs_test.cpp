// Paragraphs end to end: the real service over HTTP with the fake inference server scripted
// per case. A reply that leaves a paragraph out keeps every sentence it has; an article
// pasted with blank lines, CR LF or single line breaks comes back as blank-line paragraphs;
// headings, summary lines and short sentences come back as they were; no paragraph opens
// with a leader word its source lacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "e2e/service_fixture.h"
#include "support/support.h"

namespace zerafin::e2e {
namespace {

const std::vector<std::string> kSource = {
    "今年一季度，公司营收同比增长百分之十二，达到三十五亿元。利润也有明显提升。管理层对全年目标表示有信心。",
    "记者从市交通局获悉，地铁三号线将于明年年底开通运营。线路全长二十八公里。沿线共设车站二十座。",
    "春节假期期间，全市共接待游客三百二十万人次。旅游综合收入达到四十五亿元。同比增长百分之十八。",
};
const std::vector<std::string> kRewrites = {
    "一季度公司的收入比去年同期多了百分之十二，做到了三十五亿元。赚的钱也明显变多。公司高层对完成全年任务挺有把握。",
    "市交通局透露，三号线地铁预计明年年底通车。整条线有二十八公里长。一路上一共设了二十个站。",
    "过年放假这几天，来本市玩的游客一共有三百二十万人次。旅游方面的收入加起来有四十五亿元。比去年多了百分之十八。",
};
// Sentences of the reply without their numbers and end marks (the final chain may write
// numbers in another form and thin full stops): each must be found in the result.
const std::vector<std::string> kKeptSentences = {
    "赚的钱也明显变多",
    "公司高层对完成全年任务挺有把握",
    "过年放假这几天，来本市玩的游客一共有",
    "旅游方面的收入加起来有",
    "整条线有",
    "一路上一共设了",
};

std::string joined(const std::vector<std::string>& paras, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < paras.size(); ++i) out += (i ? sep : "") + paras[i];
  return out;
}

// The fake's script: the whole article (the only prompt holding a paragraph break) is
// answered without its second paragraph; each paragraph alone gets its rewrite.
json dropped_middle_script() {
  json replies = json::array();
  replies.push_back(json{{"match", "有信心。\n\n记者"}, {"reply", kRewrites[0] + "\n\n" + kRewrites[2]}});
  const char* marks[] = {"今年一季度", "记者从市交通局", "春节假期期间"};
  for (size_t i = 0; i < 3; ++i) replies.push_back(json{{"match", marks[i]}, {"reply", kRewrites[i]}});
  return json{{"replies", replies}};
}

json request(const std::string& content) {
  json b = json::object();
  b["content"] = content;
  b["level"] = 3;
  b["skip_review"] = true;
  return b;
}

testing::HttpReply rewrite(const json& body) {
  return testing::http_call("POST", kService + "/api/rewrite", body.dump(), {{"Content-Type", "application/json"}},
                            120);
}

class ParagraphsPort : public ServiceFixture {
 protected:
  // The result in three blank-line paragraphs, every sentence of the reply kept, the second
  // paragraph rewritten on its own, and the whole-article prompt counting three paragraphs.
  void expect_three_paragraphs(const std::string& result) {
    EXPECT_EQ(result.find("\r"), std::string::npos) << result;
    const std::vector<u32> paras = split(from_utf8(result), U"\n\n");
    ASSERT_EQ(paras.size(), 3u) << result;
    for (const u32& p : paras) EXPECT_EQ(p.find(U'\n'), u32::npos) << result;
    for (const std::string& s : kKeptSentences)
      EXPECT_NE(result.find(s), std::string::npos) << s << " lost in " << result;
    EXPECT_NE(to_utf8(paras[1]).find("三号线"), std::string::npos) << result;
    EXPECT_NE(to_utf8(paras[2]).find("过年放假"), std::string::npos) << result;
    const auto ps = prompts();
    ASSERT_FALSE(ps.empty());
    EXPECT_NE(ps[0].find("【段落铁律】原文共3段。"), std::string::npos) << ps[0];
  }
};

// Whole-article mode (the default): the model leaves the middle paragraph out. The reply is
// not re-cut, so no sentence of it is lost, and the middle paragraph is regenerated.
TEST_F(ParagraphsPort, DroppedMiddleParagraphKeepsEverySentence) {
  start_fake(dropped_middle_script());
  start_service(/*paragraph_mode=*/false);
  auto r = rewrite(request(joined(kSource, "\n\n")));
  ASSERT_EQ(r.status, 200) << r.error;
  expect_three_paragraphs(result_of(r));
}

// The same article pasted with CR LF blank lines, CR LF or single line breaks: three
// paragraphs with the middle one regenerated, on the synchronous and the streamed route.
TEST_F(ParagraphsPort, EverySeparatorGivesThreeParagraphs) {
  start_fake(dropped_middle_script());
  start_service(/*paragraph_mode=*/false);
  for (const std::string sep : {"\r\n\r\n", "\r\n", "\n", "\n\u3000\u3000"}) {
    SCOPED_TRACE(::testing::Message() << "separator bytes " << sep.size());
    const std::string content = joined(kSource, sep);
    ASSERT_TRUE(testing::write_all(engine_ + "/fake_llama_requests.log", ""));
    auto r = rewrite(request(content));
    ASSERT_EQ(r.status, 200) << r.error;
    expect_three_paragraphs(result_of(r));

    ASSERT_TRUE(testing::write_all(engine_ + "/fake_llama_requests.log", ""));
    auto s = stream(request(content), 120);
    ASSERT_EQ(s.status, 200) << s.error;
    const auto evs = without_status(parse_events(s.body));
    ASSERT_EQ(evs.size(), 2u) << s.body;
    ASSERT_TRUE(has_flag(evs[0], "final")) << s.body;
    expect_three_paragraphs(evs[0].value["result"].get<std::string>());
  }
}

// Paragraph mode: a heading, a summary line and a one-sentence paragraph pass through
// unchanged, in the article and in the segments, without the local rewrite's filler.
TEST_F(ParagraphsPort, HeadingSummaryAndShortSentenceComeBackAsTheyWere) {
  const std::vector<std::string> kept = {"第一章 总则", "摘要：本文介绍这家工厂去年的三项变化", "今天下雨了。"};
  start_fake(paragraph_replies());
  start_service(/*paragraph_mode=*/true);
  const std::string content = kept[0] + "\n" + kept[1] + "\n" + kParas[0] + "\n" + kept[2] + "\n" + kParas[1];
  auto r = rewrite(request(content));
  ASSERT_EQ(r.status, 200) << r.error;
  auto v = parse_json(r.body);
  ASSERT_TRUE(v && v->is_object()) << r.body;
  const std::string result = result_of(r);
  const std::vector<u32> paras = split(from_utf8(result), U"\n\n");
  ASSERT_EQ(paras.size(), 5u) << result;
  EXPECT_EQ(to_utf8(paras[0]), kept[0]);
  EXPECT_EQ(to_utf8(paras[1]), kept[1]);
  EXPECT_EQ(to_utf8(paras[3]), kept[2]);
  EXPECT_EQ(result.find("说白了"), std::string::npos) << result;
  const json& segs = (*v)["segments"];
  ASSERT_EQ(segs.size(), 5u) << r.body;
  EXPECT_EQ(segs[0]["new"], kept[0]);
  EXPECT_EQ(segs[1]["new"], kept[1]);
  EXPECT_EQ(segs[3]["new"], kept[2]);
  // Only the two ordinary paragraphs were sent to the model.
  for (const std::string& p : prompts()) {
    for (const std::string& k : kept) EXPECT_EQ(p.find(k), std::string::npos) << p;
  }
  // The streamed route sends them as they were too, in every done event.
  auto st = stream(request(content), 120);
  ASSERT_EQ(st.status, 200) << st.error;
  size_t seen = 0;
  for (const auto& ev : parse_events(st.body)) {
    if (!has_flag(ev, "done")) continue;
    const long i = ev.value["index"].get<long>();
    const std::string text = ev.value["new"].get<std::string>();
    const std::string* want = i == 0 ? &kept[0] : i == 1 ? &kept[1] : i == 3 ? &kept[2] : nullptr;
    if (!want) {
      // The rewritten paragraphs keep their marks: no term is written over a comma.
      EXPECT_EQ(text.find("年家工厂"), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(text, *want) << i;
    ++seen;
  }
  EXPECT_GE(seen, 3u) << st.body;
}

const char* const kLeaders[] = {"说白了", "说到底", "总而言之", "简单来说", "话说回来",
                                "其实",   "然而",   "说实话",   "总的说来"};

// No paragraph of `result` opens with a leader word that its source paragraph (same place)
// does not open with, and no sentence-opening leader repeats within a paragraph. ("然而", a
// plain "however", may open a paragraph.)
void expect_no_extra_leaders(const std::string& result, const std::vector<std::string>& source) {
  const std::vector<u32> paras = split(from_utf8(result), U"\n\n");
  ASSERT_EQ(paras.size(), source.size()) << result;
  for (size_t i = 0; i < paras.size(); ++i) {
    const std::string p = to_utf8(strip(paras[i]));
    for (const char* w : kLeaders) {
      if (p.rfind(w, 0) == 0 && std::string(w) != "然而") {
        EXPECT_EQ(source[i].rfind(w, 0), 0u) << "paragraph " << i << " opens with " << w << ": " << p;
      }
      size_t openings = 0;
      for (const u32& s : sentence_cut(paras[i]))
        if (to_utf8(strip(s)).rfind(w, 0) == 0) ++openings;
      EXPECT_LE(openings, 1u) << w << " repeated in: " << p;
    }
  }
}

// With a model that only copies its input, the roads without a review vary the article
// without the model; the varied paragraphs open with no filler their source lacks, on the
// synchronous and the streamed route.
class LeaderWordsPort : public ParagraphsPort {
 protected:
  void run(bool paragraph_mode) {
    start_fake(json{{"transform", "echo"}});
    start_service(paragraph_mode);
    auto r = rewrite(request(joined(kSource, "\n\n")));
    ASSERT_EQ(r.status, 200) << r.error;
    expect_no_extra_leaders(result_of(r), kSource);
    auto s = stream(request(joined(kSource, "\n")), 120);
    ASSERT_EQ(s.status, 200) << s.error;
    if (paragraph_mode) {
      std::vector<std::string> done(kSource.size());
      for (const auto& ev : parse_events(s.body)) {
        if (has_flag(ev, "done")) done[ev.value["index"].get<size_t>()] = ev.value["new"].get<std::string>();
      }
      expect_no_extra_leaders(joined(done, "\n\n"), kSource);
    } else {
      const auto evs = parse_events(s.body);
      ASSERT_FALSE(evs.empty());
      ASSERT_TRUE(has_flag(evs[0], "final")) << s.body;
      expect_no_extra_leaders(evs[0].value["result"].get<std::string>(), kSource);
    }
  }
};

TEST_F(LeaderWordsPort, WholeArticleMode) { run(false); }
TEST_F(LeaderWordsPort, ParagraphMode) { run(true); }

}  // namespace
}  // namespace zerafin::e2e
