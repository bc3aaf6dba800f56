// Fake review-learning server for the review tests.
//
//   fake_learning [--port 5000] [--mode ok|wrong|error] [--rules rules.json] --record FILE
//                 [--delay-ms N]
//
// POST /api/zerafin_sync answers {"status": "ok"} (mode ok), {"status": "OK"} (mode wrong)
// or HTTP 500 (mode error). GET /api/zerafin_rules answers the rules file's content
// (default {"rules": []}). Every request is appended to the record file as one JSON line
// {"method", "path", "body"} before the reply.
//
// A hanging server: with --delay-ms every reply waits N milliseconds after the request was
// recorded (longer than the client's time-out, the client gives up first).
#include <chrono>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "common/files.h"
#include "common/http.h"
#include "common/json.h"

using zerafin::json;

int main(int argc, char** argv) {
  int port = 5000;
  std::string mode = "ok";
  std::string rules_path;
  std::string record_path;
  long delay_ms = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port")
      port = std::atoi(argv[i + 1]);
    else if (a == "--mode")
      mode = argv[i + 1];
    else if (a == "--rules")
      rules_path = argv[i + 1];
    else if (a == "--record")
      record_path = argv[i + 1];
    else if (a == "--delay-ms")
      delay_ms = std::atol(argv[i + 1]);
  }
  if (record_path.empty()) {
    std::cerr << "usage: fake_learning [--port P] [--mode ok|wrong|error] [--rules FILE] --record FILE\n";
    return 2;
  }
  std::string rules_body = R"({"rules": []})";
  if (!rules_path.empty()) {
    auto text = zerafin::read_file(rules_path);
    if (!text) {
      std::cerr << "bad rules file\n";
      return 2;
    }
    rules_body = *text;
  }
  std::mutex mu;
  auto record = [&](const httplib::Request& req) {
    {
      std::lock_guard<std::mutex> guard(mu);
      std::ofstream out(record_path, std::ios::app | std::ios::binary);
      out << json{{"method", req.method}, {"path", req.path}, {"body", req.body}}.dump() << "\n";
    }
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
  };
  zerafin::ignore_sigpipe();
  httplib::Server server;
  zerafin::use_thread_per_connection(server);
  server.Post("/api/zerafin_sync", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    if (mode == "error") {
      res.status = 500;
      res.set_content(R"({"status": "error"})", "application/json");
    } else if (mode == "wrong") {
      res.set_content(R"({"status": "OK"})", "application/json");
    } else {
      res.set_content(R"({"status": "ok", "received": 1})", "application/json");
    }
  });
  server.Get("/api/zerafin_rules", [&](const httplib::Request& req, httplib::Response& res) {
    record(req);
    res.set_content(rules_body, "application/json");
  });
  std::cout << "fake_learning listening on " << port << std::endl;
  if (!server.listen("127.0.0.1", port)) {
    std::cerr << "cannot bind " << port << "\n";
    return 1;
  }
  return 0;
}
