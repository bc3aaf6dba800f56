// A fixture that serves the service's routes on a free port of 127.0.0.1 from a thread of the
// test, with the log captured while it runs.
#pragma once

#include <thread>

#include <gtest/gtest.h>

#include "common/http.h"
#include "common/log.h"
#include "service/service.h"
#include "support/support.h"

namespace zerafin::testing {

class ServedRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    zerafin::ignore_sigpipe();
    port = free_port();
    service::register_routes(server, port);
    ASSERT_TRUE(server.bind("127.0.0.1", port));
    thread = std::thread([this] { server.listen(); });
    ASSERT_TRUE(wait_for_port("127.0.0.1", port, 5));
    zerafin::log_capture_start();
  }
  void TearDown() override {
    server.stop();
    thread.join();
    zerafin::log_capture_take();
  }

  zerafin::HttpServer server{service::service_limits()};
  std::thread thread;
  int port = 0;
};

}  // namespace zerafin::testing
