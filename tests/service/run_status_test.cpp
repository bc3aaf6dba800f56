// The rules of a request's status: the engine's and the review's state from what the request's
// completions and review calls came to, and each paragraph's source from the guard's verdict
// and the notes of the steps that wrote it.
#include <gtest/gtest.h>

#include <string>

#include "service/run_status.h"

namespace svc = zerafin::service;
using zerafin::u32;

namespace {

struct TallyCase {
  long asked, answered, not_started, failed;
  zerafin::engine::CompletionFailure last;
  int status;
  const char* state;
  const char* reason;  // nullptr: the absence reason (depends on the machine)
};

// Only requests that asked something: with nothing asked the answer is the health check's.
TEST(RunStatus, EngineStateFromTheRequestsCompletions) {
  using F = zerafin::engine::CompletionFailure;
  const TallyCase cases[] = {
      {3, 3, 0, 0, F::None, 0, "ok", ""},
      {3, 1, 0, 0, F::None, 0, "ok", ""},                              // some answers empty: the model's
      {3, 0, 0, 0, F::None, 0, "failed", "推理服务没有返回任何改写"},  // every answer empty
      {4, 0, 4, 0, F::None, 0, "missing", nullptr},                    // never a server
      {4, 1, 3, 0, F::None, 0, "failed", "推理服务中途断开"},          // it went away
      {4, 1, 2, 1, F::Lost, 0, "failed", "推理服务中途断开"},
      {2, 0, 0, 2, F::Status, 500, "failed", "推理服务出错：HTTP 500"},
      {2, 1, 0, 1, F::Timeout, 0, "failed", "推理服务超时"},
      {2, 1, 0, 1, F::Reply, 0, "failed", "推理服务的回复无法读取"},
  };
  for (const auto& c : cases) {
    zerafin::engine::CompletionTally t;
    t.asked = c.asked;
    t.answered = c.answered;
    t.not_started = c.not_started;
    t.failed = c.failed;
    t.last_failure = static_cast<int>(c.last);
    t.last_status = c.status;
    const svc::StateReason s = svc::engine_status(t);
    EXPECT_EQ(s.state, c.state) << c.asked << "/" << c.answered << "/" << c.not_started << "/" << c.failed;
    EXPECT_EQ(s.reason, c.reason ? std::string(c.reason) : svc::engine_absence_reason()) << c.state;
  }
}

TEST(RunStatus, ReviewStateFromTheRequestsReviewCalls) {
  struct Case {
    long done, skipped, failed;
    bool skip_review, stopped;
    const char* state;
    const char* reason;
  } cases[] = {
      {0, 0, 0, true, false, "skipped", "已跳过校对"},
      {2, 0, 0, true, false, "skipped", "已跳过校对"},  // asked to skip wins (no call is made then)
      {0, 3, 0, false, false, "skipped", "未设置校对密钥"},
      {0, 0, 0, false, true, "skipped", "已停止"},
      {0, 0, 0, false, false, "skipped", "没有需要校对的内容"},
      {0, 1, 2, false, false, "failed", "云端校对失败：HTTP 500"},
      {1, 0, 0, false, false, "done", ""},
      {2, 0, 1, false, false, "done", "部分段落未能校对（云端校对失败：HTTP 500）"},
  };
  for (const auto& c : cases) {
    zerafin::review::ReviewCounts n;
    n.done = c.done;
    n.skipped = c.skipped;
    n.failed = c.failed;
    n.skip_reason = "未设置校对密钥";
    n.fail_reason = "云端校对失败：HTTP 500";
    const svc::StateReason s = svc::review_status(n, c.skip_review, c.stopped);
    EXPECT_EQ(s.state, c.state) << c.done << "/" << c.skipped << "/" << c.failed;
    EXPECT_EQ(s.reason, c.reason) << c.state;
  }
}

TEST(RunStatus, ParagraphSourceFromVerdictAndNotes) {
  const u32 orig = U"厂长说，新生产线投入了4.5亿元，每天能加工80吨原料。";
  const u32 rewritten = U"按厂长的讲法，新线砸进去4.5亿元，一天吃得下80吨料。";
  const svc::StateReason ok{"ok", ""}, dead{"failed", "推理服务中途断开"};
  zerafin::guard::ParagraphVerdict model, replaced, reasked;
  replaced.source = "local";
  replaced.reason = "numbers";
  reasked.reason = "invented";
  reasked.reasked = true;

  zerafin::pipeline::OriginRecord none, engine_gone, regenerated, empty;
  engine_gone.note(orig, {"local", "engine"});
  regenerated.note(orig, {"repaired", "missing"});
  empty.note(orig, {"local", "empty"});

  struct Case {
    const zerafin::guard::ParagraphVerdict& v;
    u32 text;
    const zerafin::pipeline::OriginRecord& notes;
    const svc::StateReason& engine;
    bool passed_through;
    const char* source;
    const char* reason;
    bool engine_stand_in;
  } cases[] = {
      {model, rewritten, none, ok, false, "model", "", false},
      {model, orig, none, ok, false, "kept", "与原文相同", false},
      {model, orig, none, ok, true, "kept", "标题或短句按原文保留", false},
      {replaced, orig, none, ok, false, "local", "数字与原文不符", false},
      {reasked, rewritten, none, ok, false, "model", "重新生成（出现原文没有的数字）", false},
      {model, U"新生产线投入了4.5亿元，每天能加工80吨原料。", engine_gone, dead, false, "local", "推理服务中途断开",
       true},
      {model, orig, engine_gone, dead, false, "kept", "推理服务中途断开", true},
      // The guard's stand-in for a paragraph the engine left empty says why it was empty.
      {replaced, orig, engine_gone, dead, false, "local", "推理服务中途断开", true},
      {model, rewritten, regenerated, ok, false, "repaired", "补写了改写中缺失的段落", false},
      {model, orig, empty, ok, false, "kept", "模型没有返回可用的改写", false},
  };
  int k = 0;
  for (const auto& c : cases) {
    const svc::ParagraphStatus p = svc::paragraph_status(c.v, orig, c.text, &c.notes, c.engine, c.passed_through);
    EXPECT_EQ(p.source, c.source) << "case " << k;
    EXPECT_EQ(p.reason, c.reason) << "case " << k;
    EXPECT_EQ(p.engine_stand_in, c.engine_stand_in) << "case " << k;
    ++k;
  }

  // The error event: every completion empty, or a paragraph the engine let down.
  zerafin::engine::CompletionTally t;
  t.asked = 2;
  t.answered = 1;
  EXPECT_FALSE(svc::engine_let_down(t, {svc::ParagraphStatus{}}));
  EXPECT_TRUE(svc::engine_let_down(t, {svc::ParagraphStatus{"local", "推理服务中途断开", true}}));
  t.answered = 0;
  EXPECT_TRUE(svc::engine_let_down(t, {svc::ParagraphStatus{}}));
}

}  // namespace
