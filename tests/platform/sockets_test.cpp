// Owners of listening sockets, from the kernel's tables.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/sockets.h"
#include "support/support.h"

namespace zerafin::platform {
namespace {

// Takes the address in host byte order and converts it here. The caller owns the returned
// descriptor; on failure it is closed and -1 is returned.
int listen_on(uint32_t addr, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(ListenerOwners, OwnListenerIsSeenAndClosedConnectionsAreNot) {
  const int port = zerafin::testing::free_port();
  // The starting point: with nothing listening, the list is empty and no one owns the port.
  EXPECT_TRUE(loopback_listener_uids(port).empty());
  EXPECT_FALSE(loopback_listener_owned_by(port, getuid()));

  const int fd = listen_on(INADDR_LOOPBACK, port);
  ASSERT_GE(fd, 0);
  // A connection made and closed leaves entries that are no listeners.
  for (int i = 0; i < 3; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection into the listen backlog, so connect returns before
    // accept is called and one thread can play both sides.
    ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    const int s = ::accept(fd, nullptr, nullptr);
    ::close(c);
    ::close(s);
  }
  // Exactly one entry: the connections add no further owners to the list.
  EXPECT_EQ(loopback_listener_uids(port), std::vector<uid_t>{getuid()});
  EXPECT_TRUE(loopback_listener_owned_by(port, getuid()));
  EXPECT_FALSE(loopback_listener_owned_by(port, getuid() + 1));
  ::close(fd);
  EXPECT_TRUE(loopback_listener_uids(port).empty());
}

TEST(ListenerOwners, ListenerOnAnotherAddressDoesNotAnswerLoopback) {
  const int port = zerafin::testing::free_port();
  const int fd = listen_on(0x7f000002, port);  // 127.0.0.2
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(loopback_listener_uids(port).empty());
  ::close(fd);
}

TEST(ListenerOwners, ProcTableParsing) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:138A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
      "   1: 00000000:138A 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
      "   2: 0100007F:138A 0100007F:9C40 06 00000000:00000000 03:00000000 00000000  1001        0 0 3\n"
      "   3: 0200007F:138A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1002        0 4 1\n";
  // Row 0 listens on loopback and row 1 on the wildcard address, which also answers loopback. Row
  // 2 is no listener and row 3 is bound to 127.0.0.2. The uids keep the order of the table.
  EXPECT_EQ(parse_listener_uids(table, 5002, false), (std::vector<uid_t>{1000, 0}));
  EXPECT_TRUE(parse_listener_uids(table, 5001, false).empty());
}

}  // namespace
}  // namespace zerafin::platform
