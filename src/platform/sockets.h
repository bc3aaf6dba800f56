// Who owns a listening TCP socket, from the kernel's socket tables (/proc/net/tcp{,6}).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace zerafin::platform {

// A socket listening on a local address that accepts connections to 127.0.0.1:port
// (127.0.0.1, 0.0.0.0, and on IPv6 "::" and ::ffff:127.0.0.1).
struct Listener {
  uid_t uid = 0;            // its owner
  unsigned long inode = 0;  // its inode, as /proc/<pid>/fd shows it ("socket:[inode]")
};
std::vector<Listener> loopback_listeners(int port);
// The owners alone.
std::vector<uid_t> loopback_listener_uids(int port);

// Parses one table's text (the format of /proc/net/tcp, or /proc/net/tcp6 when v6).
std::vector<Listener> parse_listeners(std::string_view table, int port, bool v6);
std::vector<uid_t> parse_listener_uids(std::string_view table, int port, bool v6);

// A process that holds the socket with this inode open, among those whose descriptors this
// process may read (its own user's, or all for root); nullopt when none is found.
std::optional<pid_t> socket_holder(unsigned long inode);

// True when at least one listener for 127.0.0.1:port exists and all of them belong to uid.
bool loopback_listener_owned_by(int port, uid_t uid);

}  // namespace zerafin::platform
