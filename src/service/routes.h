// Route handlers of the service that live in their own source files. The route table
// (service.cpp) registers them; each is built by the feature that owns it.
#pragma once

#include <httplib.h>

namespace zerafin::service {
// POST /api/rewrite: the synchronous rewrite.
void api_rewrite(const httplib::Request& req, httplib::Response& res);
// POST /api/rewrite/stream: the streamed rewrite (text/event-stream).
void api_rewrite_stream(const httplib::Request& req, httplib::Response& res);
// GET and POST /api/claude/config: the review configuration.
void api_claude_config(const httplib::Request& req, httplib::Response& res);
// POST /api/review: one cloud review of a text pair.
void api_review(const httplib::Request& req, httplib::Response& res);
}  // namespace zerafin::service
