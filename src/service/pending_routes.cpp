// Placeholder handlers for routes whose features are still being built. Each feature
// deletes its own block below when its real handler lands.
#include "common/http.h"
#include "service/routes.h"

// ---- api_review (cloud review) ----
namespace zerafin::review {
void api_review(const httplib::Request&, httplib::Response& res) {
  reply_error(res, U"审校 尚未实现");
}
}  // namespace zerafin::review
// ---- end api_review ----
