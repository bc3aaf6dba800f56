// The paragraph road with a scripted model: generation with retry, the batch rewrite and the
// regeneration of copied paragraphs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "checks/checks.h"
#include "guard/retry.h"
#include "cleanup/cleanup.h"
#include "common/similarity.h"
#include "common/text.h"
#include "numbers/numbers.h"
#include "pipeline/machine_view.h"
#include "pipeline/pipeline.h"
#include "stub_generator.h"

namespace zerafin::pipeline {
namespace {

using testing::StubModel;

// Fixes the machine facts for the test's thread and releases them afterwards.
struct Machine {
  Machine(bool low_mem, bool gpu) { set_thread_machine(low_mem, gpu); }
  ~Machine() { set_thread_machine(std::nullopt, std::nullopt); }
};

// A model that answers the k-th request with replies[k] (the last one repeated).
StubModel scripted(std::vector<u32> replies) {
  auto count = std::make_shared<size_t>(0);
  return StubModel([replies = std::move(replies), count](const u32&) {
    const size_t k = std::min(*count, replies.size() - 1);
    ++*count;
    return replies[k];
  });
}

const u32 ORIG = U"这家工厂每天生产大量零件，工人们轮班工作，机器几乎从不停歇，产品销往全国各地的市场。";
// Copies of ORIG, one character apart: every retry test rejects them.
const u32 COPY1 = U"这家工厂每天生产大量零件，工人们轮班工作，机器几乎从不停歇，产品卖往全国各地的市场。";
const u32 COPY2 = U"这家工厂每天生产大量零件，工人们轮流工作，机器几乎从不停歇，产品销往全国各地的市场。";
const u32 COPY3 = U"这家工厂每天生产大量零件，工人们轮班工作，机器几乎从不停止，产品销往全国各地的市场。";
// A real rewrite of ORIG that the retry test accepts.
const u32 GOOD = U"厂里的流水线日夜运转，师傅们分班上岗，做出来的配件一批批发到各省客户手中。";

std::vector<int> budgets(const StubModel& m) {
  std::vector<int> v;
  for (const auto& r : m.requests) v.push_back(r.opts.max_new);
  return v;
}
std::vector<double> temperatures(const StubModel& m) {
  std::vector<double> v;
  for (const auto& r : m.requests) v.push_back(r.opts.temperature);
  return v;
}

u32 flagged_result(const u32& last_reply, const u32& orig, const std::vector<u32>& terms = {}) {
  return cleanup::_light_postprocess(cleanup::clean_english(last_reply, orig, terms), orig);
}

TEST(GenerateOne, TemperatureFromLevelAndSampleFlag) {
  const struct {
    long level;
    bool sample;
    double temperature;
  } cases[] = {{3, false, 0.01}, {3, true, 0.26}, {1, false, 0.01}, {5, true, 0.26},
               {0, false, 0.5},  {6, true, 0.75}, {9, false, 0.5}};
  for (const auto& c : cases) {
    StubModel model([](const u32&) { return U"  原样返回 "; });
    EXPECT_EQ(generate_one(U"<prompt>", 77, c.sample, c.level), U"  原样返回 ");
    ASSERT_EQ(model.requests.size(), 1u);
    const auto& r = model.requests[0];
    EXPECT_EQ(r.prompt, U"<prompt>");
    EXPECT_EQ(r.opts.max_new, 77);
    EXPECT_TRUE(r.opts.sample) << "the engine samples on every call";
    EXPECT_DOUBLE_EQ(r.opts.temperature, c.temperature) << c.level << " " << c.sample;
    EXPECT_EQ(r.opts.repeat_penalty, 1.12);
    EXPECT_EQ(r.opts.seed, 1337);
  }
}

TEST(GenerateWithRetry, EveryAttemptRejected) {
  const struct {
    bool low_mem;
    int max_new;
    long level;
    std::optional<int> max_retry;
    std::vector<int> budgets;
    std::vector<double> temperatures;
  } cases[] = {
      {false, 200, 2, std::nullopt, {200, 320, 380}, {0.01, 0.26, 0.26}},
      {true, 200, 2, std::nullopt, {200, 320}, {0.01, 0.26}},
      {false, 120, 3, std::nullopt, {120, 192, 228}, {0.01, 0.26, 0.26}},
      {false, 200, 2, 0, {200}, {0.01}},
      {true, 200, 2, 2, {200, 320, 380}, {0.01, 0.26, 0.26}},
      {false, 1, 2, std::nullopt, {1, 1, 1}, {0.01, 0.26, 0.26}},
      {false, 200, 9, std::nullopt, {200, 320, 380}, {0.5, 0.26, 0.26}},
  };
  const std::vector<u32> replies = {COPY1, COPY2, COPY3};
  for (const auto& c : cases) {
    Machine machine(c.low_mem, true);
    auto model = scripted(replies);
    const u32 prompt = build_prompt(ORIG, false, c.level);
    const u32 out = generate_with_retry(prompt, c.max_new, ORIG, {}, false, c.level, c.max_retry);
    EXPECT_EQ(budgets(model), c.budgets);
    EXPECT_EQ(temperatures(model), c.temperatures);
    for (const auto& r : model.requests) EXPECT_EQ(r.prompt, prompt);
    // The last attempt's cleaned output, varied without the model.
    EXPECT_EQ(to_utf8(out), to_utf8(flagged_result(replies[c.budgets.size() - 1], ORIG)));
  }
}

// Every attempt rejected, the last one neither copying its source (similarity 0.65 or less)
// nor breaking a fact: it comes back as the model wrote it, not varied without the model.
TEST(GenerateWithRetry, RejectedOutputThatDoesNotCopyComesBackAsWritten) {
  // GOOD with a sentence the source does not have: padded, so every attempt retries.
  const u32 padded = GOOD + U"大家都说这样的日子过得踏实又安心，谁也不想再回到从前那种忙乱的样子了。";
  const u32 cleaned = cleanup::clean_english(padded, ORIG, {});
  ASSERT_TRUE(guard::_need_retry(cleaned, ORIG, {}));
  ASSERT_LE(similarity_ratio(ORIG, cleaned), 0.65);
  ASSERT_NE(to_utf8(cleanup::_light_postprocess(cleaned, ORIG)), to_utf8(cleaned));
  Machine machine(false, true);
  auto model = scripted({padded});
  EXPECT_EQ(to_utf8(generate_with_retry(build_prompt(ORIG), 200, ORIG)), to_utf8(cleaned));
  EXPECT_EQ(model.requests.size(), 3u);
}

TEST(GenerateWithRetry, EmptyRepliesUseEveryAttempt) {
  Machine machine(false, true);
  StubModel model([](const u32&) { return U""; });
  const u32 out = generate_with_retry(build_prompt(ORIG), 200, ORIG);
  EXPECT_EQ(model.requests.size(), 3u);
  // Nothing came: the source stands in, varied without the model, and no padding made of
  // an empty text; an empty source stays empty.
  EXPECT_EQ(to_utf8(out), to_utf8(cleanup::_light_postprocess(ORIG, ORIG)));
  EXPECT_EQ(generate_with_retry(build_prompt(U""), 200, u32v(U"")), U"");
  EXPECT_EQ(generate_with_retry(build_prompt(ORIG), 200), U"");
}

// Every attempt rejected and the last one lost a number of the source (or is empty while
// the source has numbers): the local rewrite of the source, not of that output.
TEST(GenerateWithRetry, RejectedOutputThatLostANumberGivesTheSourcesLocalRewrite) {
  const u32 orig = U"今年这家工厂的产量达到了1200吨，比上一年多出百分之十五。";
  Machine machine(false, true);
  for (const u32& reply : {u32(U""), u32(U"工厂产量很高很高很高。")}) {
    StubModel model([reply](const u32&) { return reply; });
    const u32 out = generate_with_retry(build_prompt(orig), 200, orig);
    EXPECT_EQ(model.requests.size(), 3u);
    EXPECT_EQ(to_utf8(out), to_utf8(cleanup::_light_postprocess(orig, orig))) << to_utf8(reply);
  }
}

TEST(GenerateWithRetry, AcceptedOutputAfterOneCompletion) {
  ASSERT_FALSE(guard::_need_retry(cleanup::clean_english(GOOD, ORIG, {}), ORIG, {}));
  ASSERT_FALSE(checks::_mild_echo(GOOD, ORIG));
  Machine machine(false, true);
  for (bool strict : {false, true}) {
    auto model = scripted({GOOD, COPY1});
    const u32 out = generate_with_retry(build_prompt(ORIG), 200, ORIG, {}, strict, 2);
    EXPECT_EQ(budgets(model), std::vector<int>{200});
    EXPECT_EQ(to_utf8(out), to_utf8(cleanup::clean_english(GOOD, ORIG, {})));
  }
  // Without a source the copy tests do not apply: a reply the retry test accepts on its own
  // comes back cleaned.
  auto model = scripted({COPY1});
  EXPECT_EQ(to_utf8(generate_with_retry(U"<p>", 200)), to_utf8(cleanup::clean_english(COPY1, U"", {})));
  EXPECT_EQ(model.requests.size(), 1u);
}

TEST(GenerateWithRetry, RejectedThenAcceptedStopsThere) {
  Machine machine(false, true);
  auto model = scripted({COPY1, GOOD, COPY2});
  const u32 out = generate_with_retry(build_prompt(ORIG), 150, ORIG);
  EXPECT_EQ(budgets(model), (std::vector<int>{150, 240}));
  EXPECT_EQ(to_utf8(out), to_utf8(cleanup::clean_english(GOOD, ORIG, {})));
}

// Two sentences of the source are rewritten, one stays close to its source sentence: light
// copying, repaired by the local rewrite without another completion.
TEST(GenerateWithRetry, MildEchoVariedWithoutAnotherCompletion) {
  const u32 orig =
      U"春天来了，河边的柳树已经慢慢地抽出了嫩绿的新芽。孩子们放学后常在桥头放风筝玩耍。老人们坐在树下聊天喝茶晒太阳。";
  const u32 reply =
      U"春天到了，河岸的柳树已经慢慢地冒出了嫩绿的新芽。学生下课以后总爱跑去桥边扯线斗筝。上了年纪的街坊聚在荫凉处唠嗑品茗。";
  const u32 cleaned = cleanup::clean_english(reply, orig, {});
  ASSERT_FALSE(guard::_need_retry(cleaned, orig, {})) << to_utf8(cleaned);
  ASSERT_TRUE(checks::_mild_echo(cleaned, orig));
  Machine machine(false, true);
  auto model = scripted({reply, GOOD});
  EXPECT_EQ(to_utf8(generate_with_retry(build_prompt(orig), 200, orig)),
            to_utf8(cleanup::_light_postprocess(cleaned, orig)));
  EXPECT_EQ(model.requests.size(), 1u);
}

// ---- batch rewrite ----

// A paragraph of n characters, commas inside, one full stop at the end: never a heading,
// summary or single short sentence, one chunk while n <= 260.
u32 para(int n, int salt) {
  const u32 body = U"城市的发展离不开交通网络的完善与公共服务的持续投入";
  u32 s;
  int i = 0;
  while (static_cast<int>(s.size()) < n - 1) {
    s.push_back(body[(i + salt) % body.size()]);
    ++i;
    if (s.size() % 17 == 0 && static_cast<int>(s.size()) < n - 2) s.push_back(U'，');
  }
  s.resize(n - 1);
  s.push_back(U'。');
  return s;
}

TEST(RewriteSegments, EmptyListMakesNoCompletion) {
  StubModel model([](const u32&) { return U"不该调用"; });
  EXPECT_TRUE(rewrite_segments({}, true, 3).empty());
  EXPECT_TRUE(generate_batch({}, 200).empty());
  EXPECT_TRUE(model.requests.empty());
}

// Six one-chunk paragraphs make batches of 4 and 2, each with its own largest budget; an
// unusable output costs four completions (budgets B, B, 1.6 B, 1.9 B).
TEST(RewriteSegments, BatchesShareTheirLargestBudget) {
  Machine machine(false, true);
  const std::vector<u32> paras = {para(100, 0), para(200, 1), para(150, 2), para(90, 3), para(120, 4), para(60, 5)};
  StubModel model([](const u32&) { return U""; });
  const auto segs = rewrite_segments(paras, true, 2);
  ASSERT_EQ(segs.size(), paras.size());
  for (size_t i = 0; i < paras.size(); ++i) EXPECT_EQ(segs[i].orig, paras[i]);

  const int b1 = max_new_for(200, 2), b2 = max_new_for(120, 2);
  ASSERT_EQ(b1, 280);
  ASSERT_EQ(b2, 168);
  std::vector<int> want;
  for (int i = 0; i < 4; ++i) want.insert(want.end(), {b1, b1, int(b1 * 1.6), int(b1 * 1.9)});
  for (int i = 0; i < 2; ++i) want.insert(want.end(), {b2, b2, int(b2 * 1.6), int(b2 * 1.9)});
  EXPECT_EQ(budgets(model), want);
  // First completion of a chunk at the level's temperature, then the retrying generation.
  EXPECT_EQ(temperatures(model)[0], 0.01);
  EXPECT_EQ(temperatures(model)[1], 0.01);
  EXPECT_EQ(temperatures(model)[2], 0.26);
  // Each chunk's own prompt, in article order.
  for (size_t i = 0; i < paras.size(); ++i)
    EXPECT_EQ(model.requests[4 * i].prompt, build_prompt(paras[i], true, 2)) << i;
}

TEST(RewriteSegments, HeadingsAndShortSentencesPassThrough) {
  Machine machine(false, true);
  const u32 long_para = para(80, 0);
  const std::vector<u32> paras = {U"第一章 城市交通", U"今天下雨了。", long_para, U"摘要：本文讨论交通"};
  StubModel model([](const u32&) { return U""; });
  const auto segs = rewrite_segments(paras, true, 2);
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_EQ(to_utf8(segs[0].new_text), "第一章 城市交通");  // no full stop added
  EXPECT_EQ(to_utf8(segs[1].new_text), "今天下雨了。");
  EXPECT_EQ(to_utf8(segs[3].new_text), "摘要：本文讨论交通");
  // Only the long paragraph was sent, with its four attempts.
  ASSERT_EQ(model.requests.size(), 4u);
  for (const auto& r : model.requests) EXPECT_EQ(r.prompt, build_prompt(long_para, true, 2));

  // generate_batch leaves a passed-through chunk alone: no closing mark either.
  const auto out = generate_batch({U"第一章 城市交通", U"你好吗？"}, 200);
  EXPECT_EQ(out, (std::vector<u32>{U"第一章 城市交通", U"你好吗？"}));
  EXPECT_EQ(model.requests.size(), 4u);
}

// A paragraph over the chunk limit without a sentence mark is cut at commas: its chunks keep
// the commas at their joints (whatever mark the model closed them with) and only the
// finished paragraph gets a full stop.
TEST(RewriteSegments, CommaChunksKeepTheirCommas) {
  Machine machine(false, true);
  const u32 piece = U"这家工厂每天生产大量零件，工人们轮班工作，机器几乎从不停歇，产品销往全国各地的市场，";
  const u32 reply = U"厂里的流水线日夜运转，师傅们分班上岗，做出来的配件一批批发到各省客户手中";
  {
    StubModel model([&](const u32&) { return reply; });
    EXPECT_EQ(to_utf8(generate_batch({piece}, 200)[0]), to_utf8(reply + U"，"));
  }
  {
    StubModel model([&](const u32&) { return reply + U"。"; });
    EXPECT_EQ(to_utf8(generate_batch({piece}, 200)[0]), to_utf8(reply + U"，"));
  }
  // The finished paragraph: its last chunk's comma gives way to the one full stop.
  u32 long_para;
  for (int i = 0; i < 8; ++i) long_para += piece;
  ASSERT_EQ(split_chunk(long_para).size(), 2u);
  const u32 joined = join_subs({{reply + U"，", U""}, {reply + U"，", U""}});
  EXPECT_EQ(to_utf8(finalize_segment(joined, long_para)), to_utf8(reply + U"，" + reply + U"。"));
}

// An empty chunk is still a source: a number the source lacks makes the first output and
// every retry unusable (one completion, then the three attempts of the retrying generation).
TEST(GenerateBatch, EmptyChunkIsASource) {
  ASSERT_TRUE(guard::_need_retry(U"共有150人。", u32v(U"")));
  Machine machine(false, true);
  StubModel model([](const u32&) { return U"共有150人。"; });
  EXPECT_EQ(generate_batch({U""}, 200).size(), 1u);
  EXPECT_EQ(model.requests.size(), 4u);
}

// A paragraph cut into three chunks is joined back from its three pieces in order, even when
// they fall into different batches; a chunk's accepted first output is used as it is.
TEST(RewriteSegments, ChunksJoinedAcrossBatches) {
  Machine machine(false, true);
  u32 long_para;
  for (int i = 0; i < 6; ++i) long_para += para(100, i);
  const std::vector<u32> chunks = split_chunk(long_para);
  ASSERT_EQ(chunks.size(), 3u);
  const std::vector<u32> paras = {ORIG, para(100, 7), long_para};
  StubModel model([](const u32& user) -> u32 {
    if (user.find(ORIG) != u32::npos) return GOOD;
    return U"";
  });
  const auto segs = rewrite_segments(paras, true, 2);
  ASSERT_EQ(segs.size(), 3u);
  // ORIG: one accepted completion; para(100, 7): four; chunks 0 and 1 in the first batch,
  // chunk 2 alone in the second, four each.
  ASSERT_EQ(model.requests.size(), 1u + 4 * 4);
  EXPECT_EQ(model.requests[1 + 4 * 3].prompt, build_prompt(chunks[2], true, 2));
  EXPECT_EQ(model.requests[1 + 4 * 3].opts.max_new, max_new_for(long(chunks[2].size()), 2));

  const std::vector<u32> terms = cleanup::extract_global_terms(paras);
  const u32 good = finalize_segment(cleanup::clean_english(GOOD, ORIG, terms), ORIG);
  auto finish = [](const u32& p, const u32& joined) {
    return checks::strip_echoed_rules(
        finalize_segment(cleanup::post_correct_text(p, numbers::lock_halluc_retain(p, joined)), p));
  };
  EXPECT_EQ(to_utf8(segs[0].new_text), to_utf8(finish(ORIG, join_subs({{good, U""}}))));
  std::vector<SubResult> subs;
  // Every chunk's model came back empty: each chunk stands in for itself, varied locally.
  for (const u32& c : chunks) subs.push_back({finalize_segment(cleanup::_light_postprocess(c, c), c), U""});
  EXPECT_EQ(to_utf8(segs[2].new_text), to_utf8(finish(long_para, join_subs(subs))));
}

// ---- copied-paragraph regeneration ----

TEST(RegenEcho, NoCompletionOnCpuEngineOrLowMemory) {
  const struct {
    bool low_mem;
    bool gpu;
  } cases[] = {{false, false}, {true, true}, {true, false}};
  for (const auto& c : cases) {
    Machine machine(c.low_mem, c.gpu);
    StubModel model([](const u32&) { return GOOD; });
    EXPECT_EQ(_regen_echo_paragraph(ORIG, COPY1), cleanup::_light_postprocess(COPY1, ORIG));
    EXPECT_TRUE(model.requests.empty());
  }
}

TEST(RegenEcho, AcceptedRegenerationIsLockedAndFinished) {
  Machine machine(false, true);
  const u32 orig = U"公司去年的营业收入达到350万元，比前年增长了12%，员工人数也增加到120人";
  const u32 reply = U"企业上一年营收做到350万元，较再往前一年多出12%，团队规模扩充至120人";
  StubModel model([&](const u32&) { return reply; });
  const u32 out = _regen_echo_paragraph(orig, orig);
  // One completion of the source at level 5 with the strict prompt and its budget.
  ASSERT_EQ(model.requests.size(), 1u);
  EXPECT_EQ(model.requests[0].prompt, build_prompt(orig, true, 5));
  EXPECT_EQ(model.requests[0].opts.max_new, max_new_for(static_cast<long>(orig.size()), 5));
  EXPECT_EQ(model.requests[0].opts.temperature, 0.01);
  EXPECT_NE(out, cleanup::_light_postprocess(orig, orig));
  EXPECT_TRUE(endswith(out, U"。")) << to_utf8(out);
  for (const u32 n : {U"350", U"12%", U"120"}) EXPECT_TRUE(contains(out, n)) << to_utf8(out);
}

// Headings, summary lines and short single sentences pass through paragraph mode on purpose:
// the copy repair gives them back as they are, without asking the model.
TEST(RegenEcho, PassedThroughParagraphsComeBackAsTheyWere) {
  Machine machine(false, true);
  StubModel model([](const u32&) { return GOOD; });
  for (const u32 p : {U"第一章 总则", U"摘要：本文讨论城市交通的三个问题", U"今天下雨了。", U"一、背景"}) {
    EXPECT_EQ(to_utf8(_regen_echo_paragraph(p, p)), to_utf8(p));
  }
  EXPECT_TRUE(model.requests.empty());
  Machine cpu(false, false);
  EXPECT_EQ(to_utf8(_regen_echo_paragraph(U"第一章 总则", U"第一章 总则")), "第一章 总则");
}

// The regeneration must resemble its source less than 0.78: exactly 0.78 is rejected.
TEST(RegenEcho, SimilarityBoundAndEmptiedRegeneration) {
  Machine machine(false, true);
  const u32 orig =
      U"我们今天在学校里看见一只小狗它跑得很快大家都想去追上它可是谁也没有成功最后只好坐下来休息喝水聊天说笑直到太阳落山才回";
  ASSERT_EQ(orig.size(), 58u);
  // Replace characters at spread positions with characters found nowhere in orig.
  auto variant = [&](int k) {
    u32 s = orig;
    const u32 fresh = U"甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳";
    for (int i = 0; i < k; ++i) s[1 + 4 * i] = fresh[i];
    return s;
  };
  const u32 at_bound = variant(13);
  ASSERT_DOUBLE_EQ(similarity_ratio(orig, at_bound), 2.0 * 45 / 116);
  const u32 text = U"现在的改写";
  {
    // 45 of 58 kept: 0.7758... is below the bound.
    StubModel model([&](const u32&) { return at_bound; });
    const u32 out = _regen_echo_paragraph(orig, text);
    EXPECT_EQ(model.requests.size(), 1u);
    EXPECT_NE(out, cleanup::_light_postprocess(text, orig));
  }
  const u32 orig2 = orig.substr(0, 50);
  u32 exact = orig2;
  for (int i = 0; i < 11; ++i) exact[1 + 4 * i] = U"甲乙丙丁戊己庚辛壬癸子"[i];
  ASSERT_DOUBLE_EQ(similarity_ratio(orig2, exact), 0.78);
  {
    StubModel model([&](const u32&) { return exact; });
    EXPECT_EQ(_regen_echo_paragraph(orig2, text), cleanup::_light_postprocess(text, orig2));
  }
  {
    // A regeneration that only repeats the prompt's rules is emptied and rejected.
    StubModel model([](const u32&) { return U"本段的数字必须原样保留，不能用模糊说法代替。"; });
    EXPECT_EQ(_regen_echo_paragraph(orig, text), cleanup::_light_postprocess(text, orig));
  }
  {
    // The engine answers nothing at all.
    StubModel model([](const u32&) { return U""; });
    EXPECT_EQ(_regen_echo_paragraph(orig, text), cleanup::_light_postprocess(text, orig));
    EXPECT_EQ(model.requests.size(), 3u);
  }
}

}  // namespace
}  // namespace zerafin::pipeline
