// Placeholder handlers for routes whose features are still being built. Each feature
// deletes its own block below when its real handler lands.
#include "common/http.h"
#include "service/routes.h"

// ---- api_rewrite_stream (streamed rewrite) ----
namespace zerafin::service {
void api_rewrite_stream(const httplib::Request&, httplib::Response& res) {
  reply_error(res, U"流式改写 尚未实现");
}
}  // namespace zerafin::service
// ---- end api_rewrite_stream ----

