// What really happened to one rewrite or review request: whose text each paragraph is, whether
// the cloud review ran, and how the engine did. The rewrite and review replies carry it as
// their `status` member, the streamed route as its status event. Internal to the service.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "guard/fact_guard.h"
#include "common/json.h"
#include "common/text.h"
#include "engine/engine.h"
#include "pipeline/pipeline.h"
#include "review/review.h"

namespace zerafin::service {

// Everything the work for one request notes on: its completions, its review calls and the
// origins of its paragraphs. Shared by every thread that works for the request.
struct RunRecords {
  std::shared_ptr<engine::CompletionTally> tally = std::make_shared<engine::CompletionTally>();
  std::shared_ptr<review::ReviewRecord> review = std::make_shared<review::ReviewRecord>();
  std::shared_ptr<pipeline::OriginRecord> origins = std::make_shared<pipeline::OriginRecord>();
};

// The records installed on the calling thread (null pointers where none is).
RunRecords thread_records();

// Installs a request's records as the calling thread's while it lives; removes them after.
class RecordScope {
 public:
  explicit RecordScope(const RunRecords& r);
  ~RecordScope();
  RecordScope(const RecordScope&) = delete;
  RecordScope& operator=(const RecordScope&) = delete;
};

// A state and its reason: {"state": ..., "reason": ...}. The reason is Chinese, "" when there
// is nothing to say.
struct StateReason {
  std::string state;
  std::string reason;
};

// The engine's part in the run: "ok"; "missing" when no completion could reach a server (none
// was found, or it never became ready), or when nothing was asked and no server is loaded;
// "failed" when completions failed during the run (error status, lost connection, time-out,
// a server that went away, or every answer empty).
StateReason engine_status(const engine::CompletionTally& tally);
// Why no engine serves: "未找到推理引擎" when the search found no server or no model, else
// "推理引擎未就绪".
std::string engine_absence_reason();

// The cloud review's part: "skipped" when `skip_review` was set (已跳过校对), when no call was
// made (the run stopped first: 已停止; nothing to review) or every call sent nothing (未设置
// 校对密钥, ...); "done" when at least one call came back with an answer (a reason only when
// others failed); "failed" when calls were tried and none gave an answer (the last failure's
// reason).
StateReason review_status(const review::ReviewCounts& counts, bool skip_review, bool stopped);

// One paragraph's entry: "model", "repaired", "local" or "kept", and the reason.
struct ParagraphStatus {
  std::string source = "model";
  std::string reason;
  // It stood in because the engine gave no text for it.
  bool engine_stand_in = false;
};

// The paragraph a run did not reach before it was stopped: the source stays (已停止).
ParagraphStatus stopped_paragraph();

// The entry of a paragraph whose text `text` (as sent) the guard judged with `verdict` against
// its source paragraph `orig`. A paragraph the guard replaced or asked again says so; else its
// origin note says whether a stand-in or a repair wrote it; else it is the model's, or "kept"
// when it is its source unchanged (`passed_through`: on purpose, as paragraph mode does with
// headings and short sentences).
ParagraphStatus paragraph_status(const guard::ParagraphVerdict& verdict, u32v orig, u32v text,
                                 const pipeline::OriginRecord* origins, const StateReason& engine, bool passed_through);

// The entries of a guarded article, one per paragraph of `g.text`, against the paragraphs of
// `source`. `paragraph_mode`: headings and short sentences pass through on purpose.
std::vector<ParagraphStatus> article_status(const guard::GuardResult& g, u32v source,
                                            const pipeline::OriginRecord* origins, const StateReason& engine,
                                            bool paragraph_mode);

// {"paragraphs": [{"source", "reason"}...], "review": {"state", "reason"}, "engine": {"state",
// "reason"}}, members in this order.
json status_json(const std::vector<ParagraphStatus>& paragraphs, const StateReason& review, const StateReason& engine);

// True when the page must be told that what it shows is not the model's: the model gave no
// text for any completion, or some paragraph stood in because the engine failed.
bool engine_let_down(const engine::CompletionTally& tally, const std::vector<ParagraphStatus>& paragraphs);

}  // namespace zerafin::service
