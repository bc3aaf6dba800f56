// The whole-article road against the fake inference server on the engine's fixed port,
// checked through the fake's request log.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/text.h"
#include "pipeline/pipeline.h"
#include "support/support.h"

namespace zerafin::pipeline {
namespace {

namespace ts = ::zerafin::testing;

constexpr int ENGINE_PORT = 5002;

class PipelinePort : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ts::path_exists(ts::fake_llama_path())) return;  // reported by SetUp
    dir_ = std::make_unique<ts::TempDir>("zerafin-pipeline");
    ts::ChildOptions opts;
    opts.env = {{"FAKE_LLAMA_DIR", dir_->path()}};
    opts.cwd = dir_->path();
    // The port is shared with other suites, and connections they closed may hold it for a
    // while: retry until the fake can listen, for a little over a minute at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(75);
    while (!started_ && std::chrono::steady_clock::now() < deadline) {
      // Another server listening there would share the port and take our requests.
      if (!ts::wait_until([] { return !ts::wait_for_port("127.0.0.1", ENGINE_PORT, 0.05); }, 60)) {
        start_error_ = "another server keeps listening on 127.0.0.1:5002\n";
        break;
      }
      auto child = std::make_unique<ts::ChildProcess>();
      if (!child->start(
              {ts::fake_llama_path(), "-m", "m.gguf", "--host", "127.0.0.1", "--port", std::to_string(ENGINE_PORT)},
              opts)) {
        start_error_ = child->error();
        break;
      }
      auto refused = [&] { return !child->is_running() || child->output().find("cannot listen") != std::string::npos; };
      ts::wait_until([&] { return refused() || ts::http_call("GET", "http://127.0.0.1:5002/health", "", {}, 2).ok(); },
                     10);
      if (!refused()) {
        started_ = true;
      } else {
        start_error_ = child->output();
        child->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      fake_ = std::move(child);
    }
  }
  static void TearDownTestSuite() {
    if (fake_) fake_->stop();
    fake_.reset();
    dir_.reset();
  }

  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "no fake inference server at " << ts::fake_llama_path();
    ASSERT_TRUE(started_ && fake_ && fake_->is_running()) << start_error_ << (fake_ ? fake_->output() : "");
    configure(json::object());
    seen_ = completions().size();
  }

  // Replaces the fake's behaviour (reread at every request).
  static void configure(const json& cfg) { ts::write_all(dir_->file("fake_llama.json"), cfg.dump()); }

  // Bodies of all completion requests so far, parsed.
  static std::vector<json> completions() {
    std::vector<json> out;
    for (const u32& line : split(from_utf8(ts::read_all(dir_->file("fake_llama_requests.log"))), U"\n")) {
      if (strip(line).empty()) continue;
      auto entry = parse_json(to_utf8(line));
      if (!entry || (*entry)["path"] != "/completion") continue;
      const std::string raw = (*entry)["body"].get<std::string>();
      auto body = parse_json(raw);
      if (!body) continue;
      (*body)["_raw"] = raw;
      out.push_back(*body);
    }
    return out;
  }
  // Completion requests made by the current test.
  std::vector<json> new_completions() const {
    auto all = completions();
    return std::vector<json>(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
  }

  static u32 prompt_of(const json& body) { return from_utf8(body["prompt"].get<std::string>()); }

 public:
  // Scenarios, run in turn by the one test below.
  void WholeArticleRequest() {
    const std::string art_u8 = "  2024年3月营收增长3.5%，达到1,200万元。\r\n\r\n第二段没有数字。\n第三段。 ";
    configure({{"replies", json::array({{{"match", "第二段没有数字"},
                                         {"reply", "改写一。改写二。改写三。<|im_end|>多余<|im_end|>"}}})}});
    const u32 out = rewrite_full_article(from_utf8(art_u8), 3);
    // One line for three source paragraphs (27, 8 and 4 characters): re-cut at sentence ends,
    // one paragraph per source paragraph since the reply has three sentences.
    EXPECT_EQ(to_utf8(out), "改写一。\n\n改写二。\n\n改写三。");

    const auto reqs = new_completions();
    ASSERT_EQ(reqs.size(), 1u);
    const json& body = reqs[0];
    EXPECT_EQ(body["prompt"].get<std::string>(), ts::read_all(ts::fixture_path("prompts/full_article.txt")));
    EXPECT_EQ(body["n_predict"], 1100);
    EXPECT_EQ(body["temperature"].get<double>(), 0.01);
    EXPECT_EQ(body["repeat_penalty"].get<double>(), 1.12);
    EXPECT_EQ(body["seed"], 1337);
    EXPECT_EQ(body["cache_prompt"], false);
    EXPECT_EQ(body["stop"], json::array({"<|eot_id|>", "<|end_of_text|>"}));
    EXPECT_EQ(body["top_p"].get<double>(), 1.0);
    EXPECT_EQ(body["top_k"], 0);
    EXPECT_FALSE(body.contains("stream"));
    // Field order and number forms as sent.
    const std::string raw = body["_raw"].get<std::string>();
    EXPECT_EQ(raw.rfind("{\"prompt\": \"<|im_start|>system\\n\\u4f60", 0), 0u) << raw.substr(0, 60);
    EXPECT_NE(raw.find("\"n_predict\": 1100, \"temperature\": 0.01, \"repeat_penalty\": 1.12, "
                       "\"seed\": 1337, \"cache_prompt\": false, \"stop\": [\"<|eot_id|>\", "
                       "\"<|end_of_text|>\"], \"top_p\": 1.0, \"top_k\": 0}"),
              std::string::npos)
        << raw.substr(raw.size() > 200 ? raw.size() - 200 : 0);

    // Budget grows with the article: 2000 characters -> 2400 tokens.
    configure({{"transform", "empty"}});
    EXPECT_EQ(rewrite_full_article(repeat(U"字", 2000), 3), U"");
    const auto more = new_completions();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[1]["n_predict"], 2400);
  }

  void ShuffledRewriteBackInOrder() {
    const u32 art =
        U"春天来了，花园里的花都开了，蜜蜂忙着采蜜。\n\n"
        U"夏天很热，孩子们喜欢在河边游泳，晚上看星星。\n\n"
        U"秋天到了，果园里挂满了苹果，农民笑得合不拢嘴。";
    configure({{"transform", "reverse_paragraphs"}, {"prefix", "改："}});
    const u32 full = rewrite_full_article(art, 2);
    ASSERT_EQ(block_list(full).size(), 3u);
    EXPECT_TRUE(startswith(block_list(full)[0], U"改：秋天"));
    const u32 fixed = _fix_paragraph_order(art, full);
    const auto blocks = block_list(fixed);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_TRUE(contains(blocks[0], U"春天来了"));
    EXPECT_TRUE(contains(blocks[1], U"夏天很热"));
    EXPECT_TRUE(contains(blocks[2], U"改：秋天"));
    // In order already: nothing to repair, nothing missing.
    EXPECT_EQ(_repair_missing_paragraphs(art, fixed, 2), fixed);
    EXPECT_EQ(new_completions().size(), 1u);
  }

  void MissingParagraphRegeneratedAlone() {
    const u32 art =
        U"春天来了，花园里的花都开了，蜜蜂忙着采蜜。\n\n"
        U"夏天很热，孩子们喜欢在河边游泳，晚上看星星。\n\n"
        U"秋天到了，果园里挂满了苹果，农民笑得合不拢嘴。";
    const u32 out = U"春天到了，花园的花全开了，蜜蜂在采蜜。\n\n秋天来了，果园挂满苹果，农民乐得合不拢嘴。";
    configure({{"replies", json::array({{{"match", "夏天很热"}, {"reply", "夏天热得很，孩子们爱去河边游泳。"}}})}});
    EXPECT_EQ(to_utf8(_repair_missing_paragraphs(art, out, 4)),
              "春天到了，花园的花全开了，蜜蜂在采蜜。\n\n夏天热得很，孩子们爱去河边游泳。\n\n"
              "秋天来了，果园挂满苹果，农民乐得合不拢嘴。");
    const auto reqs = new_completions();
    ASSERT_EQ(reqs.size(), 1u);
    const u32 p = prompt_of(reqs[0]);
    EXPECT_TRUE(contains(p, U"<|im_start|>user\n夏天很热，孩子们喜欢在河边游泳，晚上看星星。<|im_end|>"));
    EXPECT_FALSE(contains(p, FORCE_BLOCK));
    EXPECT_EQ(reqs[0]["temperature"].get<double>(), 0.01);
    EXPECT_EQ(reqs[0]["n_predict"], 200);
  }

  void VerbatimBlocksForceRewrittenClosestFirst() {
    std::vector<u32> src = {
        U"第一段讲的是城市交通的变化，地铁线路越来越多。",
        U"第二段讲的是乡村教育，学校里来了新的老师。",
        U"第三段讲的是海边渔民的生活，每天天不亮就出海。",
        U"第四段讲的是山区的茶叶种植，春茶卖得很好。",
    };
    // Copies of decreasing closeness: position 2 verbatim, 0 and 3 nearly, 1 rewritten.
    std::vector<u32> out = {
        U"第一段讲的是城市交通的变化，地铁线路越来越密。",
        U"乡下的孩子们迎来了一位新老师，大家都很高兴。",
        src[2],
        U"第四段讲的是山区茶叶的种植，春茶卖得不错。",
    };
    configure({{"prefix", "新写："}});
    const u32 got = _fix_verbatim_paragraphs(join(src, U"\n\n"), join(out, U"\n\n"), 2, 2);
    const auto blocks = block_list(got);
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0], U"新写：" + src[0]);
    EXPECT_EQ(blocks[1], out[1]);
    EXPECT_EQ(blocks[2], U"新写：" + src[2]);
    EXPECT_EQ(blocks[3], out[3]);  // third closest: over the cap of two
    const auto reqs = new_completions();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(contains(prompt_of(reqs[0]), FORCE_BLOCK));
    EXPECT_EQ(reqs[0]["temperature"].get<double>(), 0.88);
    EXPECT_TRUE(contains(prompt_of(reqs[0]), src[0]));
    EXPECT_TRUE(contains(prompt_of(reqs[1]), src[2]));
  }

  // A server that fails every completion: the forced rewrite of the article reports nothing
  // instead of handing back the source as a rewrite.
  void ForcedRewriteWithFailingServerIsEmpty() {
    configure({{"http_500", true}});
    EXPECT_EQ(_rewrite_all_paras_force(U"甲段。\n\n乙段。", 3), U"");
    EXPECT_EQ(new_completions().size(), 2u);
    configure({{"prefix", "改"}});
    EXPECT_EQ(to_utf8(_rewrite_all_paras_force(U"甲段。\n\n乙段。", 3)), "改甲段。\n\n改乙段。");
  }

  // Paragraph mode on the wire: one batch, the heading passed through, each other chunk
  // sent once at the batch's budget and temperature 0.01.
  void ParagraphModeOneBatch() {
    const std::vector<u32> paras = {
        U"第一章 四季",
        U"春天来了，花园里的花都开了，蜜蜂忙着采蜜。",
        U"夏天很热，孩子们喜欢在河边游泳，晚上看星星。",
    };
    configure({{"replies", json::array({
                               {{"match", "蜜蜂忙着采蜜"}, {"reply", "春日一到，园中百花齐放，到处是嗡嗡作响的蜂群"}},
                               {{"match", "晚上看星星"}, {"reply", "盛夏酷暑，娃娃们总爱下河扑腾，入夜便仰头数星"}},
                           })}});
    const auto segs = rewrite_segments(paras, true, 2);
    ASSERT_EQ(segs.size(), 3u);
    EXPECT_EQ(to_utf8(segs[0].new_text), "第一章 四季");
    EXPECT_TRUE(startswith(segs[1].new_text, U"春日一到")) << to_utf8(segs[1].new_text);
    EXPECT_TRUE(endswith(segs[1].new_text, U"。")) << to_utf8(segs[1].new_text);
    EXPECT_TRUE(startswith(segs[2].new_text, U"盛夏酷暑")) << to_utf8(segs[2].new_text);
    const auto reqs = new_completions();
    ASSERT_EQ(reqs.size(), 2u);
    for (const auto& r : reqs) {
      EXPECT_EQ(r["n_predict"], 120);
      EXPECT_EQ(r["temperature"].get<double>(), 0.01);
    }
    EXPECT_EQ(prompt_of(reqs[0]), build_prompt(paras[1], true, 2));
    EXPECT_EQ(prompt_of(reqs[1]), build_prompt(paras[2], true, 2));
  }

  static std::unique_ptr<ts::TempDir> dir_;
  static std::unique_ptr<ts::ChildProcess> fake_;
  static bool started_;
  static std::string start_error_;
  size_t seen_ = 0;
};

std::unique_ptr<ts::TempDir> PipelinePort::dir_;
std::unique_ptr<ts::ChildProcess> PipelinePort::fake_;
bool PipelinePort::started_ = false;
std::string PipelinePort::start_error_;

// One test, so the fake starts once per run: the scenarios run in turn against it.
TEST_F(PipelinePort, WholeArticleRoad) {
  const std::pair<const char*, void (PipelinePort::*)()> scenarios[] = {
      {"WholeArticleRequest", &PipelinePort::WholeArticleRequest},
      {"ShuffledRewriteBackInOrder", &PipelinePort::ShuffledRewriteBackInOrder},
      {"MissingParagraphRegeneratedAlone", &PipelinePort::MissingParagraphRegeneratedAlone},
      {"VerbatimBlocksForceRewrittenClosestFirst", &PipelinePort::VerbatimBlocksForceRewrittenClosestFirst},
      {"ForcedRewriteWithFailingServerIsEmpty", &PipelinePort::ForcedRewriteWithFailingServerIsEmpty},
      {"ParagraphModeOneBatch", &PipelinePort::ParagraphModeOneBatch},
  };
  for (const auto& [name, fn] : scenarios) {
    SCOPED_TRACE(name);
    configure(json::object());
    seen_ = completions().size();
    (this->*fn)();
  }
}

}  // namespace
}  // namespace zerafin::pipeline
