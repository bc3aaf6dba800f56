// Fake OpenAI-compatible chat-completions server for the review tests.
//
//   fake_cloud --port P --script steps.json --record requests.jsonl
//
// Every request gets the next step of the script (the last step repeats):
//   {"content": "text"}              200 with choices[0].message.content = text
//   {"status": 429} / {"status": 500} that status with a small JSON error body
//   {"body": "raw"}                  200 (or "status") with this raw body
//   {"delay_ms": 1500, ...}          waits first (a client time-out)
//   {"headers": {"Location": "..."}} extra reply headers (e.g. with "status": 302)
// A content-aware answer, built from the request it answers:
//   {"from_draft": [["from", "to"], ...]}
//                                    200 with the draft of the request (the user message
//                                    after "【降味后】\n") with every "from" replaced by its
//                                    "to", pair after pair; [] answers the draft unchanged
// Each request is appended to the record file as one JSON line before the reply goes out:
// {"method", "path", "headers": [[name, value], ...] in wire order, "body"}.
// It speaks plain HTTP/1.1 over its own socket code so the header order is seen as sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "common/files.h"
#include "common/json.h"

using zerafin::json;

namespace {

json g_script = json::array();
std::string g_record;
std::mutex g_mutex;
size_t g_next = 0;

// The draft a review request carries: its user message after the draft label.
std::string draft_of(const std::string& body) {
  auto v = zerafin::parse_json(body);
  if (!v || !v->is_object() || !(*v)["messages"].is_array() || (*v)["messages"].size() < 2) return "";
  const json& user = (*v)["messages"][1]["content"];
  if (!user.is_string()) return "";
  const std::string text = user.get<std::string>();
  const std::string label = "【降味后】\n";
  size_t at = text.find(label);
  return at == std::string::npos ? "" : text.substr(at + label.size());
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

json next_step() {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_script.empty()) return json{{"content", "ok"}};
  size_t i = g_next < g_script.size() ? g_next : g_script.size() - 1;
  ++g_next;
  return g_script[i];
}

void record(const json& entry) {
  std::lock_guard<std::mutex> guard(g_mutex);
  std::ofstream out(g_record, std::ios::app | std::ios::binary);
  out << entry.dump() << "\n";
}

bool send_all(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

void serve(int fd) {
  std::string buf;
  char chunk[8192];
  size_t head_end;
  while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    buf.append(chunk, static_cast<size_t>(n));
  }
  std::string head = buf.substr(0, head_end);
  std::string body = buf.substr(head_end + 4);
  json entry = json::object();
  json headers = json::array();
  size_t content_length = 0;
  size_t pos = 0;
  bool first = true;
  while (pos <= head.size()) {
    size_t eol = head.find("\r\n", pos);
    std::string line = head.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    if (first) {
      size_t sp1 = line.find(' ');
      size_t sp2 = line.find(' ', sp1 + 1);
      entry["method"] = line.substr(0, sp1);
      entry["path"] = line.substr(sp1 + 1, sp2 - sp1 - 1);
      first = false;
    } else if (!line.empty()) {
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!value.empty() && value[0] == ' ') value.erase(0, 1);
      headers.push_back(json::array({name, value}));
      std::string lname = name;
      for (auto& c : lname) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lname == "content-length") content_length = std::stoul(value);
    }
    if (eol == std::string::npos) break;
    pos = eol + 2;
  }
  while (body.size() < content_length) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    body.append(chunk, static_cast<size_t>(n));
  }
  entry["headers"] = headers;
  entry["body"] = body;
  record(entry);

  json step = next_step();
  if (step.contains("delay_ms")) std::this_thread::sleep_for(std::chrono::milliseconds(step["delay_ms"].get<int>()));
  int status = step.value("status", 200);
  std::string reply;
  if (step.contains("from_draft")) {
    std::string draft = draft_of(body);
    for (const auto& pair : step["from_draft"])
      draft = replace_all(draft, pair[0].get<std::string>(), pair[1].get<std::string>());
    step["content"] = draft;
  }
  if (step.contains("body")) {
    reply = step["body"].get<std::string>();
  } else if (step.contains("content")) {
    json r = {{"id", "fake-1"},
              {"object", "chat.completion"},
              {"choices", json::array({json{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", step["content"]}}},
                                            {"finish_reason", "stop"}}})}};
    reply = r.dump();
  } else {
    reply = json{{"error", {{"message", "fake failure"}, {"code", status}}}}.dump();
  }
  std::string extra;
  if (step.contains("headers"))
    for (const auto& [name, value] : step["headers"].items()) extra += name + ": " + value.get<std::string>() + "\r\n";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Fake\r\n" + extra + "Content-Type: application/json\r\n" +
                    "Content-Length: " + std::to_string(reply.size()) + "\r\n" + "Connection: close\r\n\r\n" + reply;
  send_all(fd, out);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string script_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port")
      port = std::atoi(argv[i + 1]);
    else if (a == "--script")
      script_path = argv[i + 1];
    else if (a == "--record")
      g_record = argv[i + 1];
  }
  if (port <= 0 || g_record.empty()) {
    std::cerr << "usage: fake_cloud --port P --script FILE --record FILE\n";
    return 2;
  }
  if (!script_path.empty()) {
    auto text = zerafin::read_file(script_path);
    auto v = text ? zerafin::parse_json(*text) : std::nullopt;
    if (!v || !v->is_array()) {
      std::cerr << "bad script\n";
      return 2;
    }
    g_script = *v;
  }
  int srv = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(srv, 64) != 0) {
    std::perror("bind");
    return 1;
  }
  std::cout << "fake_cloud listening on " << port << std::endl;
  while (true) {
    int fd = ::accept(srv, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread(serve, fd).detach();
  }
}
