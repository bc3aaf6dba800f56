// What really happened to a request: the paragraph, review and engine entries of its status.
#include "service/run_status.h"

#include <string>

namespace zerafin::service {

namespace {

using engine::CompletionFailure;

// The reason of a failed completion exchange.
std::string failure_reason(int failure, int status) {
  switch (static_cast<CompletionFailure>(failure)) {
    case CompletionFailure::Timeout: return "推理服务超时";
    case CompletionFailure::Status: return "推理服务出错：HTTP " + std::to_string(status);
    case CompletionFailure::Reply: return "推理服务的回复无法读取";
    case CompletionFailure::Request:
    case CompletionFailure::Lost:
    case CompletionFailure::None: break;
  }
  return "推理服务中途断开";
}

// The reason of a paragraph noted as a stand-in or a repair.
std::string cause_reason(const std::string& cause, const StateReason& engine) {
  if (cause == "engine") return engine.state != "ok" ? engine.reason : "推理服务没有返回这一段的改写";
  if (cause == "empty") return "模型没有返回可用的改写";
  if (cause == "facts") return "模型的改写与原文事实不符";
  if (cause == "error") return "生成这一段时出错";
  if (cause == "missing") return "补写了改写中缺失的段落";
  if (cause == "copy") return "重新改写了照抄原文的段落";
  return "未通过事实检查";
}

}  // namespace

RunRecords thread_records() {
  RunRecords r;
  r.tally = engine::thread_tally();
  r.review = review::thread_review_record();
  r.origins = pipeline::thread_origins();
  return r;
}

RecordScope::RecordScope(const RunRecords& r) {
  engine::set_thread_tally(r.tally);
  review::set_thread_review_record(r.review);
  pipeline::set_thread_origins(r.origins);
}

RecordScope::~RecordScope() {
  engine::set_thread_tally(nullptr);
  review::set_thread_review_record(nullptr);
  pipeline::set_thread_origins(nullptr);
}

std::string engine_absence_reason() {
  if (!engine::zerafin_exe() || !engine::zerafin_model()) return "未找到推理引擎";
  return "推理引擎未就绪";
}

StateReason engine_status(const engine::CompletionTally& t) {
  const long asked = t.asked.load(), answered = t.answered.load();
  const long not_started = t.not_started.load(), failed = t.failed.load();
  if (asked == 0) {
    if (engine::model_loaded()) return {"ok", ""};
    return {"missing", engine_absence_reason()};
  }
  if (failed > 0) return {"failed", failure_reason(t.last_failure.load(), t.last_status.load())};
  if (not_started == asked) return {"missing", engine_absence_reason()};
  // Some completions reached the server and later ones found none: it went away.
  if (not_started > 0) return {"failed", "推理服务中途断开"};
  if (answered == 0) return {"failed", "推理服务没有返回任何改写"};
  return {"ok", ""};
}

StateReason review_status(const review::ReviewCounts& c, bool skip_review, bool stopped) {
  if (skip_review) return {"skipped", "已跳过校对"};
  if (c.done > 0) return {"done", c.failed > 0 ? "部分段落未能校对（" + c.fail_reason + "）" : ""};
  if (c.failed > 0) return {"failed", c.fail_reason};
  if (c.skipped > 0) return {"skipped", c.skip_reason};
  if (stopped) return {"skipped", "已停止"};
  return {"skipped", "没有需要校对的内容"};
}

ParagraphStatus stopped_paragraph() { return {"kept", "已停止", false}; }

ParagraphStatus paragraph_status(const guard::ParagraphVerdict& v, u32v orig, u32v text,
                                 const pipeline::OriginRecord* origins, const StateReason& engine,
                                 bool passed_through) {
  ParagraphStatus p;
  const std::optional<pipeline::ParagraphOrigin> origin =
      origins ? origins->find(orig) : std::optional<pipeline::ParagraphOrigin>();
  if (v.reasked) {
    p.source = "model";
    p.reason = "重新生成（" + guard::guard_reason_text(v.reason) + "）";
    return p;
  }
  if (v.source != "model") {
    p.source = v.source;
    // A paragraph lost because the engine stopped answering says why it was lost.
    const bool engine_lost = engine.state != "ok" && (v.reason == "missing" || (origin && origin->cause == "engine"));
    p.reason = engine_lost ? engine.reason : guard::guard_reason_text(v.reason);
    p.engine_stand_in = engine_lost;
    return p;
  }
  const bool unchanged = strip(text) == strip(orig);
  if (origin && origin->source == "local") {
    p.source = unchanged ? "kept" : "local";
    p.reason = cause_reason(origin->cause, engine);
    p.engine_stand_in = origin->cause == "engine";
    return p;
  }
  if (origin && origin->source == "repaired") {
    p.source = "repaired";
    p.reason = cause_reason(origin->cause, engine);
    return p;
  }
  if (unchanged) {
    p.source = "kept";
    p.reason = passed_through ? "标题或短句按原文保留" : "与原文相同";
  }
  return p;
}

std::vector<ParagraphStatus> article_status(const guard::GuardResult& g, u32v source,
                                            const pipeline::OriginRecord* origins, const StateReason& engine,
                                            bool paragraph_mode) {
  const std::vector<u32> src = paragraph_list(source);
  const std::vector<u32> out = g.text.empty() ? std::vector<u32>() : split(g.text, U"\n\n");
  std::vector<ParagraphStatus> result;
  for (size_t i = 0; i < g.paragraphs.size(); ++i) {
    const u32 orig = i < src.size() ? src[i] : u32();
    const u32 text = i < out.size() ? out[i] : u32();
    const bool on_purpose = paragraph_mode && !orig.empty() && pipeline::passes_through(orig);
    result.push_back(paragraph_status(g.paragraphs[i], orig, text, origins, engine, on_purpose));
  }
  return result;
}

json status_json(const std::vector<ParagraphStatus>& paragraphs, const StateReason& review, const StateReason& engine) {
  json list = json::array();
  for (const auto& p : paragraphs) {
    json e = json::object();
    e["source"] = p.source;
    e["reason"] = p.reason;
    list.push_back(std::move(e));
  }
  json status = json::object();
  status["paragraphs"] = std::move(list);
  status["review"] = json{{"state", review.state}, {"reason", review.reason}};
  status["engine"] = json{{"state", engine.state}, {"reason", engine.reason}};
  return status;
}

bool engine_let_down(const engine::CompletionTally& tally, const std::vector<ParagraphStatus>& paragraphs) {
  if (tally.asked.load() > 0 && tally.answered.load() == 0) return true;
  for (const auto& p : paragraphs)
    if (p.engine_stand_in) return true;
  return false;
}

}  // namespace zerafin::service
