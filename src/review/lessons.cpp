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

json _load_local() {
  auto text = read_file(local_db_path());
  if (!text) return empty_store();
  auto db = parse_store(*text);
  return db ? *db : empty_store();
}

bool _save_local(const json& db) {
  std::string path = local_db_path();
  // A store that no longer parses (edited by hand, damaged) is kept, not overwritten.
  if (auto old = read_file(path); old && !parse_store(*old)) keep_aside(path, "[review]");
  return write_file_atomic(path, dump_indented(db));
}

}  // namespace zerafin::review
