// fake_llama: a stand-in for the llama.cpp HTTP server, for tests. Tests copy it into an
// engine directory as "ZerafinAPI.exe"; the service launches it like the real server.
//
//   fake_llama -m MODEL --host H --port P -c N -ngl N -np N [-t N]   (any order)
//
// Files, in its directory (the environment variable FAKE_LLAMA_DIR, else the working
// directory):
//   fake_llama_args.json      written at start: JSON array of the whole argv, argv[0] first
//   fake_llama.pid            written at start: the process id and "\n"
//   fake_llama_requests.log   one JSON object per request except GET /health and GET /log:
//                             {"method": "POST", "path": "/completion", "body": "<raw body>"}
//   fake_llama_finished.log   one line per /completion the fake is done with, "<its number>\n"
//                             (numbered from 1 as they arrived): a plain reply once it is
//                             ready to send, a stream once its last event went out, it was
//                             reset or its client left
//   fake_llama.json           optional behaviour, reread at every request (see Config)
//   fake_llama_unmapped.log   with "good_rewrites": one JSON object per completion whose text
//                             to rewrite has lines the corpus does not know (echoed):
//                             {"user": "<user part>", "lines": ["<line>", ...]}
// Standard output gets one line at start: "fake_llama: started pid=... host=... port=...
// model=... ngl=... np=... c=... t=..." (then nothing unless something goes wrong).
//
// Routes:
//   GET  /health      503 {"error": {...}} while loading or never healthy, else 200 {"status":"ok"}
//   POST /completion  {"content": reply}, or with "stream": true a text/event-stream of
//                     data: {"content": "<piece>", "stop": false}\n\n ... and finally
//                     data: {"content": "", "stop": true}\n\n
//   GET  /log         the request log
//
// Config: a JSON object from the environment variable FAKE_LLAMA_CONFIG, with the keys of
// fake_llama.json on top of it (file wins), then the keys of its "when_gpu" object (when -ngl
// is given and is not "0") or of its "when_cpu" object (otherwise) on top of those, so a GPU
// and a CPU launch from one engine directory can behave differently. Keys and defaults:
//   load_delay_ms      0      /health (and /completion) answer 503 until this long after start
//   never_healthy      ""     "always": 503 forever; "gpu": 503 forever when -ngl is given
//                             and is not "0"
//   exit_immediately   false  true (exit code 1) or an exit code: exit right after writing
//                             the start files and the start line (read once, at start)
//   require_model      false  exit 1 at start when the -m file does not exist
//   replies            []     [{"match": "substring", "reply": "text", "times": n}, ...]: the
//                             first entry whose match occurs in the user part wins; "times"
//                             (optional) limits how often an entry may be used (counted per
//                             entry index since start)
//   default_reply      none   text used when no entry matches (instead of the transform)
//   good_rewrites      none   when no entry matches, the good rewrite of the text to rewrite
//                             (instead of default_reply and the transform): a directory of
//                             good-rewrite articles (tests/fixtures/good_rewrites format) or a
//                             list of [source, rewrite] pairs; see good_model.h
//   transform          "echo" when no entry matches: "echo" (the user part),
//                             "reverse_paragraphs" (its "\n\n" blocks in reverse order),
//                             "drop_paragraph:N" (block N, counted from 0, left out),
//                             "empty" (the empty reply)
//   prefix, suffix     ""     put around the default (unscripted) reply
//   http_500           false  true: every /completion answers HTTP 500; a number n: the
//                             /completion requests number 1 to n since start do (every
//                             /completion request counts, whatever it was answered)
//   completion_delay_ms 0     wait before answering /completion
//   piece_len          3      code points per stream event
//   event_delay_ms     0      wait before each stream event (the final one included)
//   stop_event         true   false: the stream ends without the final "stop": true event
//   reset_after_events none   k: after k content events (or stream_raw items) the
//                             connection is reset (TCP RST); when there are k or fewer, the
//                             reset replaces the stop event
//   reset_plain        false  a plain (non-stream) completion gets its headers, then a reset
//   exit_on_reset      false  the process exits (code 3) right after a reset
//   exit_after_completions none  n: the /completion requests number 1 to n since start are
//                             answered; the next one makes the process exit (code 3) at once,
//                             its connection closed unanswered (the server dies mid-run)
//   stream_raw         none   list sent verbatim as the stream body, one chunk per item (the
//                             event delay applies); an item is a text (sent as UTF-8) or
//                             {"hex": "ff0a..."} for raw bytes
//   plain_raw          none   text sent verbatim as the plain reply body (application/json)
//   weak, nonsense     none   a seeded small-model rewrite with typical errors, or nonsense,
//                             in place of the replies and the transform (see weak_model.h)
//
// The user part of a prompt is the text between "<|im_start|>user\n" and the next
// "<|im_end|>" (to the end when that is missing), or the whole prompt without the marker.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "common/files.h"
#include "common/http.h"
#include "good_model.h"
#include "weak_model.h"

namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

struct Args {
  std::vector<std::string> all;
  std::string model, host = "127.0.0.1", ctx, ngl, np, threads;
  int port = 8080;
};

Args g_args;
std::string g_dir;
Clock::time_point g_start;
std::mutex g_log_mu;
std::mutex g_count_mu;
std::map<size_t, long> g_reply_uses;
std::atomic<long> g_completions{0};
std::string g_last_bad_config;

std::string path_in_dir(const std::string& name) { return g_dir + "/" + name; }

void sleep_ms(long ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

bool is_gpu_launch() { return !g_args.ngl.empty() && g_args.ngl != "0"; }

// The behaviour: FAKE_LLAMA_CONFIG under fake_llama.json, read fresh each time.
json load_config() {
  json cfg = json::object();
  if (const char* env = ::getenv("FAKE_LLAMA_CONFIG")) {
    json e = json::parse(env, nullptr, false);
    if (e.is_object()) cfg = e;
  }
  if (auto file = zerafin::read_file(path_in_dir("fake_llama.json"))) {
    const std::string& text = *file;
    json f = json::parse(text, nullptr, false);
    if (f.is_object()) {
      for (auto& [k, v] : f.items()) cfg[k] = v;
    } else {
      std::lock_guard<std::mutex> lk(g_count_mu);
      if (text != g_last_bad_config) {
        g_last_bad_config = text;
        std::fprintf(stderr, "fake_llama: fake_llama.json is not a JSON object; ignored\n");
      }
    }
  }
  // Mode-specific keys on top: "when_gpu" when -ngl is given and not "0", else "when_cpu".
  const char* mode_key = is_gpu_launch() ? "when_gpu" : "when_cpu";
  if (cfg.contains(mode_key) && cfg[mode_key].is_object()) {
    json extra = cfg[mode_key];
    for (auto& [k, v] : extra.items()) cfg[k] = v;
  }
  return cfg;
}

long cfg_int(const json& cfg, const char* key, long def) {
  auto it = cfg.find(key);
  if (it == cfg.end() || !it->is_number()) return def;
  return it->get<long>();
}

bool cfg_bool(const json& cfg, const char* key, bool def) {
  auto it = cfg.find(key);
  if (it == cfg.end()) return def;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return def;
}

std::string cfg_str(const json& cfg, const char* key, const std::string& def) {
  auto it = cfg.find(key);
  if (it == cfg.end() || !it->is_string()) return def;
  return it->get<std::string>();
}

// Appends one line to a log file of the fake's directory (call with g_log_mu held).
void append_line(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  ::close(fd);
}

void log_request(const httplib::Request& req) {
  json line = json::object();
  line["method"] = req.method;
  line["path"] = req.path;
  line["body"] = req.body;
  std::lock_guard<std::mutex> lk(g_log_mu);
  append_line(path_in_dir("fake_llama_requests.log"), dump(line) + "\n");
}

// Appends the completion's number to the finished log when the last holder lets go of it: the
// handler for a plain reply, the stream's content provider for a stream.
struct Finished {
  explicit Finished(long n) : number(n) {}
  Finished(const Finished&) = delete;
  Finished& operator=(const Finished&) = delete;
  long number;
  ~Finished() {
    std::lock_guard<std::mutex> lk(g_log_mu);
    append_line(path_in_dir("fake_llama_finished.log"), std::to_string(number) + "\n");
  }
};

// A prompt the good model could not map in full: its user part and the lines it echoed.
void log_unmapped(const std::string& user, const std::vector<std::string>& lines) {
  json line = json::object();
  line["user"] = user;
  line["lines"] = lines;
  std::lock_guard<std::mutex> lk(g_log_mu);
  append_line(path_in_dir("fake_llama_unmapped.log"), dump(line) + "\n");
}

// Why the server is not healthy now, or "".
std::string unhealthy_reason(const json& cfg) {
  std::string never = cfg_str(cfg, "never_healthy", "");
  if (never == "always") return "never healthy";
  if (never == "gpu" && is_gpu_launch()) return "never healthy on GPU";
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_start);
  if (since.count() < cfg_int(cfg, "load_delay_ms", 0)) return "Loading model";
  return "";
}

void reply_error(httplib::Response& res, int status, const std::string& message, const std::string& type) {
  json e = json::object();
  e["code"] = status;
  e["message"] = message;
  e["type"] = type;
  json body = json::object();
  body["error"] = e;
  res.status = status;
  res.set_content(dump(body), "application/json");
}

std::vector<std::string> split_blocks(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find("\n\n", start);
    if (pos == std::string::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 2;
  }
}

std::string join_blocks(const std::vector<std::string>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) out += (i ? "\n\n" : "") + blocks[i];
  return out;
}

std::string user_part(const std::string& prompt) {
  static const std::string open = "<|im_start|>user\n", close = "<|im_end|>";
  size_t a = prompt.find(open);
  if (a == std::string::npos) return prompt;
  a += open.size();
  size_t b = prompt.find(close, a);
  return prompt.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::string choose_reply(const json& cfg, const std::string& prompt) {
  std::string user = user_part(prompt);
  auto replies = cfg.find("replies");
  if (replies != cfg.end() && replies->is_array()) {
    for (size_t i = 0; i < replies->size(); ++i) {
      const json& r = (*replies)[i];
      if (!r.is_object()) continue;
      std::string match = cfg_str(r, "match", "");
      if (user.find(match) == std::string::npos) continue;
      std::lock_guard<std::mutex> lk(g_count_mu);
      long times = cfg_int(r, "times", -1);
      if (times >= 0 && g_reply_uses[i] >= times) continue;
      ++g_reply_uses[i];
      return cfg_str(r, "reply", "");
    }
  }
  std::string reply;
  if (cfg.contains("good_rewrites")) {
    const auto corpus = fakes::good_corpus_for(cfg["good_rewrites"]);
    const fakes::GoodReply good =
        fakes::good_model_reply(*corpus, fakes::weak_detail::text_to_rewrite(zerafin::from_utf8(user)));
    if (!good.unmapped.empty()) log_unmapped(user, good.unmapped);
    reply = good.text;
  } else if (cfg.contains("default_reply") && cfg["default_reply"].is_string()) {
    reply = cfg["default_reply"].get<std::string>();
  } else {
    std::string t = cfg_str(cfg, "transform", "echo");
    if (t == "empty") {
      reply = "";
    } else if (t == "reverse_paragraphs") {
      auto blocks = split_blocks(user);
      std::vector<std::string> rev(blocks.rbegin(), blocks.rend());
      reply = join_blocks(rev);
    } else if (t.rfind("drop_paragraph:", 0) == 0) {
      auto blocks = split_blocks(user);
      long n = std::atol(t.c_str() + std::strlen("drop_paragraph:"));
      if (n >= 0 && (size_t)n < blocks.size()) blocks.erase(blocks.begin() + n);
      reply = join_blocks(blocks);
    } else {
      reply = user;
    }
  }
  return cfg_str(cfg, "prefix", "") + reply + cfg_str(cfg, "suffix", "");
}

// Cuts UTF-8 text into pieces of n code points (the last may be shorter).
std::vector<std::string> pieces_of(const std::string& s, long n) {
  if (n < 1) n = 1;
  std::vector<std::string> out;
  std::string cur;
  long count = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    while (i + len < s.size() && ((unsigned char)s[i + len] & 0xC0) == 0x80) ++len;
    cur.append(s, i, len);
    i += len;
    if (++count == n) {
      out.push_back(cur);
      cur.clear();
      count = 0;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string event(const std::string& content, bool stop) {
  // ", " and ": " separators, non-ASCII raw, as llama.cpp's stream events look.
  return "data: {\"content\": " + dump(json(content)) + ", \"stop\": " + (stop ? "true" : "false") + "}\n\n";
}

std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back((char)std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

// Aborts the connection of req with a TCP reset. The socket is found among our descriptors
// by its two ports; dup2 of /dev/null over it closes the socket (linger 0 turns the close
// into a reset) while the descriptor number stays valid for the library's own close.
void reset_connection(const httplib::Request& req, const json& cfg) {
  sleep_ms(30);  // let the events already written reach the client first
  int target = -1;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] == '.' || fd < 3) continue;
      sockaddr_storage local{}, peer{};
      socklen_t ll = sizeof local, pl = sizeof peer;
      if (::getsockname(fd, (sockaddr*)&local, &ll) != 0) continue;
      if (::getpeername(fd, (sockaddr*)&peer, &pl) != 0) continue;
      auto port_of = [](const sockaddr_storage& a) -> int {
        if (a.ss_family == AF_INET) return ntohs(((const sockaddr_in&)a).sin_port);
        if (a.ss_family == AF_INET6) return ntohs(((const sockaddr_in6&)a).sin6_port);
        return -1;
      };
      if (port_of(local) == req.local_port && port_of(peer) == req.remote_port) {
        target = fd;
        break;
      }
    }
    ::closedir(d);
  }
  if (target >= 0) {
    linger lg{1, 0};
    ::setsockopt(target, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0) {
      ::dup2(null_fd, target);
      ::close(null_fd);
    }
  } else {
    std::fprintf(stderr, "fake_llama: connection to reset not found\n");
  }
  if (cfg_bool(cfg, "exit_on_reset", false)) {
    std::fflush(nullptr);
    ::_exit(3);
  }
}

void handle_health(const httplib::Request&, httplib::Response& res) {
  json cfg = load_config();
  std::string why = unhealthy_reason(cfg);
  if (!why.empty()) {
    reply_error(res, 503, why, "unavailable_error");
    return;
  }
  res.set_content("{\"status\":\"ok\"}", "application/json");
}

void handle_completion(const httplib::Request& req, httplib::Response& res) {
  long number = ++g_completions;  // this request's number, from 1, counting every one
  log_request(req);
  const auto finished = std::make_shared<Finished>(number);
  json cfg = load_config();
  if (long n = cfg_int(cfg, "exit_after_completions", -1); n >= 0 && number > n) {
    std::fflush(nullptr);
    ::_exit(3);
  }
  std::string why = unhealthy_reason(cfg);
  if (!why.empty()) {
    reply_error(res, 503, why, "unavailable_error");
    return;
  }
  if (cfg.contains("http_500")) {
    const json& v = cfg["http_500"];
    bool fail = false;
    if (v.is_boolean()) {
      fail = v.get<bool>();
    } else if (v.is_number()) {
      fail = number <= v.get<long>();
    }
    if (fail) {
      reply_error(res, 500, "fake failure", "server_error");
      return;
    }
  }
  json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) {
    reply_error(res, 400, "body is not a JSON object", "invalid_request_error");
    return;
  }
  std::string prompt = body.contains("prompt") && body["prompt"].is_string() ? body["prompt"].get<std::string>() : "";
  bool stream = body.contains("stream") && body["stream"].is_boolean() && body["stream"].get<bool>();
  const std::optional<std::string> weak = fakes::weak_model_reply(cfg, prompt, user_part(prompt), body);
  std::string reply = weak ? *weak : choose_reply(cfg, prompt);
  sleep_ms(cfg_int(cfg, "completion_delay_ms", 0));

  if (!stream) {
    if (cfg_bool(cfg, "reset_plain", false)) {
      res.set_chunked_content_provider("application/json", [&req, cfg, finished](size_t, httplib::DataSink&) {
        reset_connection(req, cfg);
        return false;
      });
      return;
    }
    if (cfg.contains("plain_raw") && cfg["plain_raw"].is_string()) {
      res.set_content(cfg["plain_raw"].get<std::string>(), "application/json");
      return;
    }
    json out = json::object();
    out["content"] = reply;
    res.set_content(dump(out), "application/json");
    return;
  }

  // The stream: a list of chunks, then optionally a reset in place of the rest.
  std::vector<std::string> chunks;
  long reset_at = -1;  // index in chunks at which the reset replaces the chunk
  long content_chunks = 0;
  if (cfg.contains("stream_raw") && cfg["stream_raw"].is_array()) {
    for (const auto& item : cfg["stream_raw"]) {
      if (item.is_string())
        chunks.push_back(item.get<std::string>());
      else if (item.is_object() && item.contains("hex") && item["hex"].is_string())
        chunks.push_back(unhex(item["hex"].get<std::string>()));
    }
    content_chunks = (long)chunks.size();
  } else {
    auto pieces = pieces_of(reply, cfg_int(cfg, "piece_len", 3));
    for (const auto& p : pieces) chunks.push_back(event(p, false));
    content_chunks = (long)pieces.size();
    if (cfg_bool(cfg, "stop_event", true)) chunks.push_back(event("", true));
  }
  long k = cfg_int(cfg, "reset_after_events", -1);
  if (k >= 0) reset_at = std::min(k, content_chunks);
  long delay = cfg_int(cfg, "event_delay_ms", 0);
  res.set_chunked_content_provider("text/event-stream", [chunks = std::move(chunks), reset_at, delay, cfg, &req,
                                                         finished](size_t, httplib::DataSink& sink) mutable {
    // Called once; writes every chunk itself so each goes out on its own.
    for (size_t i = 0; i <= chunks.size(); ++i) {
      if ((long)i == reset_at) {
        reset_connection(req, cfg);
        return false;
      }
      if (i == chunks.size()) break;
      sleep_ms(delay);
      if (!sink.write(chunks[i].data(), chunks[i].size())) return false;  // client left
    }
    sink.done();
    return true;
  });
  res.set_header("Cache-Control", "no-cache");
}

void handle_log(const httplib::Request&, httplib::Response& res) {
  std::lock_guard<std::mutex> lk(g_log_mu);
  res.set_content(zerafin::read_file(path_in_dir("fake_llama_requests.log")).value_or(""), "text/plain");
}

bool parse_args(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) g_args.all.push_back(argv[i]);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& dst) {
      if (i + 1 < argc) dst = argv[++i];
    };
    if (a == "-m" || a == "--model") {
      value(g_args.model);
    } else if (a == "--host") {
      value(g_args.host);
    } else if (a == "--port") {
      std::string p;
      value(p);
      g_args.port = std::atoi(p.c_str());
    } else if (a == "-c" || a == "--ctx-size") {
      value(g_args.ctx);
    } else if (a == "-ngl" || a == "--n-gpu-layers") {
      value(g_args.ngl);
    } else if (a == "-np" || a == "--parallel") {
      value(g_args.np);
    } else if (a == "-t" || a == "--threads") {
      value(g_args.threads);
    }
    // Anything else is ignored here; it is in the recorded argument list.
  }
  return g_args.port > 0 && g_args.port < 65536;
}

}  // namespace

int main(int argc, char** argv) {
  g_start = Clock::now();
  zerafin::ignore_sigpipe();
  if (const char* d = ::getenv("FAKE_LLAMA_DIR"); d && *d) {
    g_dir = d;
  } else {
    char buf[4096];
    g_dir = ::getcwd(buf, sizeof buf) ? buf : ".";
  }
  bool args_ok = parse_args(argc, argv);
  zerafin::write_file_atomic(path_in_dir("fake_llama_args.json"), dump(json(g_args.all)) + "\n");
  zerafin::write_file_atomic(path_in_dir("fake_llama.pid"), std::to_string(::getpid()) + "\n");
  std::printf("fake_llama: started pid=%d host=%s port=%d model=%s ngl=%s np=%s c=%s t=%s\n", (int)::getpid(),
              g_args.host.c_str(), g_args.port, g_args.model.c_str(), g_args.ngl.c_str(), g_args.np.c_str(),
              g_args.ctx.c_str(), g_args.threads.c_str());
  std::fflush(stdout);
  if (!args_ok) {
    std::fprintf(stderr, "fake_llama: bad or missing --port\n");
    return 2;
  }

  json cfg = load_config();
  if (cfg.contains("exit_immediately")) {
    const json& v = cfg["exit_immediately"];
    if (v.is_number()) return v.get<int>();
    if (v.is_boolean() && v.get<bool>()) return 1;
  }
  if (cfg_bool(cfg, "require_model", false)) {
    struct stat st;
    if (::stat(g_args.model.c_str(), &st) != 0) {
      std::printf("fake_llama: model not found: %s\n", g_args.model.c_str());
      return 1;
    }
  }

  httplib::Server server;
  zerafin::use_thread_per_connection(server);
  server.Get("/health", handle_health);
  server.Post("/completion", handle_completion);
  server.Get("/log", handle_log);
  server.set_logger([](const httplib::Request& req, const httplib::Response&) {
    if (req.path != "/health" && req.path != "/log" && req.path != "/completion") log_request(req);
  });
  if (!server.bind_to_port(g_args.host, g_args.port)) {
    std::printf("fake_llama: cannot listen on %s:%d\n", g_args.host.c_str(), g_args.port);
    std::fflush(stdout);
    return 1;
  }
  zerafin::widen_listen_backlog(g_args.port);
  server.listen_after_bind();
  return 0;
}
