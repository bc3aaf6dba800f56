// The lesson store zerafin_errors.json and its process-wide lock.
#include <mutex>

#include "common/files.h"
#include "common/json.h"
#include "review/review.h"

namespace zerafin::review {

namespace {

json empty_store() {
  json db = json::object();
  db["lessons"] = json::array();
  db["synced_count"] = 0;
  return db;
}

// The store in `text`, or nullopt when it is not one (a byte-order mark, not JSON, not an
// object with a lessons array).
std::optional<json> parse_store(const std::string& text) {
  auto v = parse_json(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto it = v->find("lessons");
  if (it == v->end() || !it->is_array()) return std::nullopt;
  return v;
}

}  // namespace

std::string local_db_path() { return path_join(base_dir(), "zerafin_errors.json"); }

std::recursive_mutex& lesson_store_lock() {
  static std::recursive_mutex m;
  return m;
}

json _load_local() { return load_store_at(local_db_path()); }

bool _save_local(const json& db) { return save_store_at(local_db_path(), db); }

json load_store_at(const std::string& path) {
  sweep_review_file_once(path);
  auto text = read_file(path);
  if (!text) return empty_store();
  auto db = parse_store(*text);
  return db ? *db : empty_store();
}

bool save_store_at(const std::string& path, const json& db) {
  sweep_review_file_once(path);
  // A store that no longer parses (edited by hand, damaged) is kept, not overwritten.
  if (auto old = read_file(path); old && !parse_store(*old)) keep_aside(path, "[review]");
  // The lessons hold users' sentences: owner-only, like the settings.
  return write_file_atomic(path, dump_indented(db), 0600);
}

}  // namespace zerafin::review
