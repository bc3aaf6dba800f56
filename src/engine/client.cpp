// The completion client: health check, plain and streamed completions over HTTP.
#include <httplib.h>

#include <cctype>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "common/json.h"
#include "common/log.h"
#include "engine/internal.h"

namespace zerafin::engine {

namespace {
using Clock = std::chrono::steady_clock;
constexpr time_t kCompletionTimeoutSeconds = 300;
// Time-out of the health probe, in seconds.
constexpr time_t kHealthTimeoutSeconds = 3;
// A read that failed after this share of the time-out without data counts as timed out, not as
// a lost connection.
constexpr double kTimedOutShare = 0.98;

void set_timeouts(httplib::Client& c, time_t s) {
  c.set_connection_timeout(s, 0);
  c.set_read_timeout(s, 0);
  c.set_write_timeout(s, 0);
  c.set_keep_alive(false);
}

// Classifies a failed exchange. The library reports a read failure alike for a time-out
// and for a connection that went away; a read that failed well before the time-out can
// only be a lost connection (reset, or closed by the server).
ExchangeError classify(httplib::Error err, double since_last_byte_s, double timeout_s) {
  using K = ExchangeError::Kind;
  ExchangeError e;
  std::string what = httplib::to_string(err);
  switch (err) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::BindIPAddress:
    case httplib::Error::Write:
      e.kind = K::Request;
      e.description = "request to " + std::string(ZERAFIN_URL) + " failed: " + what;
      break;
    case httplib::Error::Read:
      if (since_last_byte_s >= timeout_s * kTimedOutShare) {
        e.kind = K::Timeout;
        e.description = std::string(ZERAFIN_URL) + ": read timed out (timeout=" + std::to_string(int(timeout_s)) + ")";
      } else {
        e.kind = K::Lost;
        e.description = std::string(ZERAFIN_URL) + ": connection lost while reading the reply (" + what + ")";
      }
      break;
    default: e.kind = K::Reply; e.description = std::string(ZERAFIN_URL) + ": " + what;
  }
  return e;
}

void report(const char* line, const ExchangeError& e) {
  log_line(std::string(line) + " " + first_chars(e.description, 100));
  if (_is_engine_crashed(e)) _mark_gpu_crashed();
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// An HTTP error status of the completion route, worded as requests' raise_for_status.
ExchangeError status_error(int status) {
  return {ExchangeError::Kind::Status,
          std::to_string(status) + " Server Error for url: " + ZERAFIN_URL + "/completion"};
}
}  // namespace

bool is_running() {
  try {
    httplib::Client c(ZERAFIN_HOST, ZERAFIN_PORT);
    set_timeouts(c, kHealthTimeoutSeconds);
    auto r = c.Get("/health");
    return r && r->status == 200;
  } catch (...) {
    return false;
  }
}

std::string completion_body(u32v prompt, const GenerateOptions& o, bool stream) {
  json p = json::object();
  p["prompt"] = to_utf8(prompt);
  p["n_predict"] = o.max_new;
  p["temperature"] = o.temperature;
  p["repeat_penalty"] = o.repeat_penalty;
  p["seed"] = o.seed;
  p["cache_prompt"] = false;
  if (stream) p["stream"] = true;
  p["stop"] = json::array({"<|eot_id|>", "<|end_of_text|>"});
  if (o.sample || (stream && o.temperature > 0)) {
    p["top_p"] = 1.0;
    p["top_k"] = 0;
  }
  return dump_request(p);
}

namespace {

thread_local std::shared_ptr<CompletionTally> t_tally;
thread_local long t_misses = 0;

// How the calling thread's latest completion went, for its tally.
struct Outcome {
  bool started = true;
  std::optional<ExchangeError> failure;
  int status = 0;
};
thread_local Outcome t_outcome;

void note_failure(const ExchangeError& e, int status = 0) {
  t_outcome.failure = e;
  t_outcome.status = status;
}

u32 generate_once(u32v prompt, const GenerateOptions& opts) {
  if (!ensure_started()) {
    t_outcome.started = false;
    return u32();
  }
  const std::string body = completion_body(prompt, opts, false);
  ExchangeError failure;
  try {
    httplib::Client c(ZERAFIN_HOST, ZERAFIN_PORT);
    set_timeouts(c, kCompletionTimeoutSeconds);
    auto t0 = Clock::now();
    auto r = c.Post("/completion", body, "application/json");
    if (!r) {
      failure = classify(r.error(), seconds_since(t0), kCompletionTimeoutSeconds);
    } else if (r->status != 200) {
      failure = status_error(r->status);
      t_outcome.status = r->status;
    } else {
      auto v = parse_json(r->body);
      if (!v) {
        failure = {ExchangeError::Kind::Reply, "reply is not JSON"};
      } else if (!v->is_object()) {
        failure = {ExchangeError::Kind::Reply, "reply is not a JSON object"};
      } else {
        auto it = v->find("content");
        if (it == v->end() || !truthy(*it)) return u32();
        if (!it->is_string()) {
          failure = {ExchangeError::Kind::Reply, "reply content is not text"};
        } else {
          return strip(from_utf8(it->get<std::string>()));
        }
      }
    }
  } catch (const std::exception& e) {
    failure = {ExchangeError::Kind::Reply, e.what()};
  }
  report("[ZerafinAPI] 生成异常:", failure);
  note_failure(failure, t_outcome.status);
  return u32();
}

}  // namespace

namespace {
// Bytes that are no valid UTF-8 travel through the event's JSON as the code points
// U+10FF80..U+10FFFF (private use), so that the piece can be put back together byte for byte.
constexpr char32_t RAW_BYTE_BASE = 0x10FF00;

bool is_raw_byte(char32_t c) { return c >= RAW_BYTE_BASE + 0x80 && c <= RAW_BYTE_BASE + 0xFF; }

// The event can carry those code points itself (raw, or as a JSON escape of their high
// surrogate); then its invalid bytes are only replaced, as before.
bool may_hold_raw_byte_points(std::string_view raw) {
  if (raw.find("\xF4\x8F\xBE") != std::string_view::npos || raw.find("\xF4\x8F\xBF") != std::string_view::npos)
    return true;
  for (size_t i = raw.find("\\u"); i != std::string_view::npos; i = raw.find("\\u", i + 1)) {
    std::string h(raw.substr(i + 2, 4));
    for (char& c : h) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (h == "dbff") return true;
  }
  return false;
}

size_t utf8_length_of_lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Decodes UTF-8, each byte of an invalid sequence becoming its raw-byte code point.
u32 decode_keeping_raw_bytes(std::string_view s) {
  u32 out;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += char32_t(b);
      ++i;
      continue;
    }
    size_t len = utf8_length_of_lead(b);
    if (len && i + len <= s.size() && is_valid_utf8(s.substr(i, len))) {
      out += from_utf8(s.substr(i, len));
      i += len;
    } else {
      out += RAW_BYTE_BASE + b;
      ++i;
    }
  }
  return out;
}

// The piece as bytes again: raw-byte code points back to their bytes.
std::string piece_bytes(const u32& piece, bool raw_points) {
  std::string out;
  for (char32_t c : piece) {
    if (raw_points && is_raw_byte(c))
      out += char(c - RAW_BYTE_BASE);
    else
      out += to_utf8(u32v(&c, 1));
  }
  return out;
}

// Length of the begun but unfinished character at the end of s (0 when there is none).
size_t unfinished_tail(std::string_view s) {
  for (size_t back = 1; back <= 3 && back <= s.size(); ++back) {
    unsigned char b = static_cast<unsigned char>(s[s.size() - back]);
    if (b >= 0x80 && b <= 0xBF) continue;  // a continuation byte: look further back
    size_t need = utf8_length_of_lead(b);
    return need > back ? back : 0;
  }
  return 0;
}
}  // namespace

bool EventParser::deliver(const u32& piece) {
  full_ += piece;
  if (!cb_) return true;
  try {
    cb_(piece);
    return true;
  } catch (const std::exception& e) {
    failure_ = std::string("callback failed: ") + e.what();
  } catch (...) {
    failure_ = "callback failed";
  }
  return false;
}

void EventParser::finish() {
  if (held_.empty()) return;
  u32 rest = from_utf8(held_);
  held_.clear();
  deliver(rest);
}

bool EventParser::feed(char byte) {
  buf_ += byte;
  size_t n = buf_.size();
  if (n < 2 || buf_[n - 1] != '\n' || buf_[n - 2] != '\n') return true;
  const bool raw_points = !may_hold_raw_byte_points(buf_);
  u32 text = strip(raw_points ? decode_keeping_raw_bytes(buf_) : from_utf8(buf_));
  buf_.clear();
  if (!startswith(text, U"data: ")) return true;
  auto v = parse_json(to_utf8(u32v(text).substr(6)));
  if (!v) return true;
  if (!v->is_object()) {
    failure_ = "stream event is not a JSON object";
    return false;
  }
  auto stop = v->find("stop");
  if (stop != v->end() && stop->is_boolean() && stop->get<bool>()) {
    stopped_ = true;
    return false;
  }
  auto it = v->find("content");
  if (it == v->end() || it->is_null()) return true;
  if (!it->is_string()) {
    if (!truthy(*it)) return true;
    failure_ = "stream event content is not text";
    return false;
  }
  // The piece's bytes after those kept back from the last one; a character begun at its end
  // waits for the next piece.
  std::string bytes = held_ + piece_bytes(from_utf8(it->get<std::string>()), raw_points);
  size_t tail = unfinished_tail(bytes);
  held_ = bytes.substr(bytes.size() - tail);
  bytes.resize(bytes.size() - tail);
  u32 piece = from_utf8(bytes);
  if (piece.empty()) return true;
  return deliver(piece);
}

namespace {

u32 generate_stream_once(u32v prompt, const GenerateOptions& opts, const std::function<void(const u32&)>& callback) {
  if (!ensure_started()) {
    t_outcome.started = false;
    return u32();
  }
  EventParser parser(callback);
  std::optional<ExchangeError> failure;
  try {
    httplib::Client c(ZERAFIN_HOST, ZERAFIN_PORT);
    set_timeouts(c, kCompletionTimeoutSeconds);
    httplib::Request req;
    req.method = "POST";
    req.path = "/completion";
    req.headers.emplace("Content-Type", "application/json");
    req.body = completion_body(prompt, opts, true);
    int bad_status = 0;
    auto last = Clock::now();
    req.response_handler = [&](const httplib::Response& r) {
      last = Clock::now();
      if (r.status != 200) {
        bad_status = r.status;
        return false;
      }
      return true;
    };
    req.content_receiver = [&](const char* data, size_t len, uint64_t, uint64_t) {
      last = Clock::now();
      for (size_t i = 0; i < len; ++i)
        if (!parser.feed(data[i])) return false;
      return true;
    };
    httplib::Response res;
    httplib::Error err = httplib::Error::Success;
    bool ok = c.send(req, res, err);
    if (!parser.failure()) parser.finish();
    if (parser.stopped()) {
      // ended by the stop event
    } else if (parser.failure()) {
      failure = ExchangeError{ExchangeError::Kind::Reply, *parser.failure()};
    } else if (bad_status) {
      failure = status_error(bad_status);
      t_outcome.status = bad_status;
    } else if (!ok) {
      failure = classify(err, seconds_since(last), kCompletionTimeoutSeconds);
    }
  } catch (const std::exception& e) {
    failure = ExchangeError{ExchangeError::Kind::Reply, e.what()};
  }
  if (failure) {
    report("[ZerafinAPI] 流式异常:", *failure);
    note_failure(*failure, t_outcome.status);
  }
  return parser.full();
}

CompletionFailure failure_of(ExchangeError::Kind k) {
  using K = ExchangeError::Kind;
  switch (k) {
    case K::Request: return CompletionFailure::Request;
    case K::Lost: return CompletionFailure::Lost;
    case K::Timeout: return CompletionFailure::Timeout;
    case K::Status: return CompletionFailure::Status;
    case K::Reply: return CompletionFailure::Reply;
  }
  return CompletionFailure::Reply;
}

// Counts the calling thread's latest completion on its tally: answered when it gave text,
// else why not. A stream that broke after some text counts as answered and as failed.
u32 tallied(u32 out) {
  const Outcome o = std::exchange(t_outcome, Outcome{});
  const bool missed = !o.started || o.failure.has_value();
  if (missed) ++t_misses;
  if (const std::shared_ptr<CompletionTally> t = t_tally) {
    t->asked.fetch_add(1);
    if (!strip(out).empty()) t->answered.fetch_add(1);
    if (!o.started) t->not_started.fetch_add(1);
    if (o.failure) {
      t->last_failure.store(static_cast<int>(failure_of(o.failure->kind)));
      t->last_status.store(o.status);
      t->failed.fetch_add(1);
    }
  }
  return out;
}

}  // namespace

void set_thread_tally(std::shared_ptr<CompletionTally> tally) { t_tally = std::move(tally); }
std::shared_ptr<CompletionTally> thread_tally() { return t_tally; }
long thread_engine_misses() { return t_misses; }

u32 generate(u32v prompt, const GenerateOptions& opts) { return tallied(generate_once(prompt, opts)); }

u32 generate_stream(u32v prompt, const GenerateOptions& opts, const std::function<void(const u32&)>& callback) {
  return tallied(generate_stream_once(prompt, opts, callback));
}

}  // namespace zerafin::engine
