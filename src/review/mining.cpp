// Hard-error mining: the changes a review made to a draft that are hard errors (numbers,
// reversed meaning, proper names) become lessons in the lesson store.
#include <algorithm>
#include <ctime>
#include <mutex>
#include <set>

#include "common/json.h"
#include "common/regex.h"
#include "common/similarity.h"
#include "review/members.h"
#include "review/review.h"

namespace zerafin::review {

namespace {

const Regex CN_NUM_RUN(U"[零一二三四五六七八九十百千万亿两]+");

bool is_boundary(char32_t c) { return c == U'。' || c == U'！' || c == U'？' || c == U'；' || c == U'\n'; }

// Local time as "%Y-%m-%d %H:%M:%S".
std::string local_time_text() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The count raised by one; a missing or non-numeric count reads as 1. A float stays a float.
json raised_count(const json& lesson) {
  auto it = lesson.find("count");
  if (it != lesson.end() && it->is_number_integer()) return it->get<long long>() + 1;
  if (it != lesson.end() && it->is_number_float()) return it->get<double>() + 1.0;
  return 2;
}

bool is_synced(const json& lesson) {
  auto it = lesson.find("synced");
  return it != lesson.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

bool _has_neg(u32v s) {
  for (const u32& w : NEG_WORDS)
    if (contains(s, w)) return true;
  return false;
}

bool _looks_proper_name(u32v s) {
  if (s.size() > 60) return false;
  for (char32_t c : s)
    if (PN_CHARS.find(c) != u32::npos) return true;
  return false;
}

u32 _extract_sentence(u32v text, size_t s, size_t e) {
  const size_t n = text.size();
  size_t start = std::min(s, n);
  size_t end = std::min(std::max(e, start), n);
  while (start > 0 && !is_boundary(text[start - 1])) --start;
  while (end < n && !is_boundary(text[end])) ++end;
  return strip(text.substr(start, end - start));
}

std::optional<u32> classify_hard_error(u32v old_s, u32v new_s) {
  if (old_s.empty() || new_s.empty() || old_s == new_s) return std::nullopt;
  const std::vector<u32> old_nums = number_list(old_s), new_nums = number_list(new_s);
  if (std::set<u32>(old_nums.begin(), old_nums.end()) != std::set<u32>(new_nums.begin(), new_nums.end()))
    return u32(U"数字错误");
  const std::vector<u32> old_cn = CN_NUM_RUN.findall(old_s), new_cn = CN_NUM_RUN.findall(new_s);
  if ((!old_cn.empty() || !new_cn.empty()) && old_cn != new_cn) return u32(U"数字错误");
  if (_has_neg(old_s) != _has_neg(new_s)) return u32(U"语义反转");
  if ((_looks_proper_name(old_s) || _looks_proper_name(new_s)) && old_s.size() <= 60 && new_s.size() <= 60)
    return u32(U"专名错误");
  return std::nullopt;
}

void record_errors(u32v orig, u32v deai, u32v fixed) {
  if (deai.empty() || fixed.empty() || deai == fixed) return;
  bool upload = false;
  try {
    std::lock_guard<std::recursive_mutex> guard(lesson_store_lock());
    json db = _load_local();
    json& lessons = db["lessons"];
    bool changed = false, added = false;
    // Each lesson's match key, in store order; a lesson added below appends its own.
    std::vector<u32> keys;
    for (const json& lesson : lessons) keys.push_back(slice(text_member(lesson, "error_sentence"), 0, 80));
    for (const Opcode& op : opcodes(deai, fixed)) {
      if (op.tag == OpTag::Equal) continue;
      const u32 old_s = _extract_sentence(deai, op.i1, op.i2);
      const u32 new_s = _extract_sentence(fixed, op.j1, op.j2);
      if (old_s.empty() || new_s.empty()) continue;
      const auto etype = classify_hard_error(old_s, new_s);
      if (!etype) continue;
      const u32 key = slice(old_s, 0, 80);
      const auto hit = std::find(keys.begin(), keys.end(), key);
      if (hit != keys.end()) {
        json& lesson = lessons[static_cast<size_t>(hit - keys.begin())];
        lesson["count"] = raised_count(lesson);
        lesson["ts"] = local_time_text();
      } else {
        json lesson = json::object();
        lesson["type"] = to_utf8(*etype);
        lesson["error_sentence"] = to_utf8(slice(old_s, 0, 120));
        lesson["fixed_sentence"] = to_utf8(slice(new_s, 0, 120));
        lesson["original"] = to_utf8(slice(orig, 0, 120));
        lesson["count"] = 1;
        lesson["synced"] = false;
        lesson["ts"] = local_time_text();
        lessons.push_back(std::move(lesson));
        keys.push_back(key);
        added = true;
      }
      changed = true;
    }
    if (changed) _save_local(db);
    if (added) {
      long unsynced = 0;
      for (const json& lesson : lessons)
        if (lesson.is_object() && !is_synced(lesson)) ++unsynced;
      upload = unsynced >= kSyncBatch;
    }
  } catch (const std::exception&) {
    // The mining never disturbs the review it follows.
  }
  // Outside the lock and off this thread: a slow review-learning server holds up neither
  // this review nor any other.
  if (upload) _sync_async();
}

}  // namespace zerafin::review
