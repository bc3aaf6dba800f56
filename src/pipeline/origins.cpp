// The notes a request keeps on where each paragraph's text came from.
#include "engine/engine.h"
#include "pipeline/pipeline.h"

namespace zerafin::pipeline {

namespace {
thread_local std::shared_ptr<OriginRecord> t_origins;
}  // namespace

void OriginRecord::note(u32v orig, ParagraphOrigin o) {
  const u32 key = strip(orig);
  if (key.empty()) return;
  std::lock_guard<std::mutex> g(mu_);
  notes_[key] = std::move(o);
}

void OriginRecord::forget(u32v orig) {
  const u32 key = strip(orig);
  std::lock_guard<std::mutex> g(mu_);
  notes_.erase(key);
}

std::optional<ParagraphOrigin> OriginRecord::find(u32v orig) const {
  const u32 key = strip(orig);
  std::lock_guard<std::mutex> g(mu_);
  auto it = notes_.find(key);
  if (it == notes_.end()) return std::nullopt;
  return it->second;
}

void set_thread_origins(std::shared_ptr<OriginRecord> record) { t_origins = std::move(record); }
std::shared_ptr<OriginRecord> thread_origins() { return t_origins; }

void note_origin(u32v orig, const char* source, const char* cause) {
  if (t_origins) t_origins->note(orig, {source, cause});
}

void forget_origin(u32v orig) {
  if (t_origins) t_origins->forget(orig);
}

std::optional<ParagraphOrigin> find_origin(u32v orig) {
  if (!t_origins) return std::nullopt;
  return t_origins->find(orig);
}

const char* empty_cause(long misses_before) {
  return engine::thread_engine_misses() > misses_before ? "engine" : "empty";
}

}  // namespace zerafin::pipeline
