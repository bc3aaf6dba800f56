#include "platform/sockets.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/files.h"

namespace zerafin::platform {

namespace {
// Splits on runs of blanks, so the padding that aligns the table yields no empty fields. The views
// point into line and are valid only as long as the table's text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// The kernel prints each 32-bit word of the address as the host-order value of its
// network-order bytes; on little-endian machines 127.0.0.1 reads "0100007F".
bool address_accepts_loopback(std::string_view hex, bool v6) {
  if (!v6) return hex == "0100007F" || hex == "00000000";
  return hex == "00000000000000000000000000000000" ||  // ::
         hex == "0000000000000000FFFF00000100007F";    // ::ffff:127.0.0.1
}
}  // namespace

std::vector<Listener> parse_listeners(std::string_view table, int port, bool v6) {
  std::vector<Listener> out;
  size_t pos = 0;
  bool header = true;
  while (pos < table.size()) {
    size_t eol = table.find('\n', pos);
    if (eol == std::string_view::npos) eol = table.size();
    std::string_view line = table.substr(pos, eol - pos);
    pos = eol + 1;
    if (header) {
      header = false;
      continue;
    }
    auto f = fields(line);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
    if (f.size() < 10) continue;
    std::string_view local = f[1];
    size_t colon = local.find(':');
    if (colon == std::string_view::npos) continue;
    if (f[3] != "0A") continue;  // LISTEN
    long p = std::strtol(std::string(local.substr(colon + 1)).c_str(), nullptr, 16);
    if (p != port) continue;
    if (!address_accepts_loopback(local.substr(0, colon), v6)) continue;
    out.push_back({uid_t(std::strtoul(std::string(f[7]).c_str(), nullptr, 10)),
                   std::strtoul(std::string(f[9]).c_str(), nullptr, 10)});
  }
  return out;
}

std::vector<uid_t> parse_listener_uids(std::string_view table, int port, bool v6) {
  std::vector<uid_t> out;
  for (const auto& l : parse_listeners(table, port, v6)) out.push_back(l.uid);
  return out;
}

namespace {

// The address words are in network order, so the constants are converted with htonl before
// comparing; zero is the same in either order. IPv4 uses only the first word.
bool diag_address_accepts_loopback(const inet_diag_msg& m) {
  const uint32_t* a = m.id.idiag_src;
  if (m.idiag_family == AF_INET) return a[0] == htonl(INADDR_LOOPBACK) || a[0] == 0;
  const bool any = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
  const bool mapped = a[0] == 0 && a[1] == 0 && a[2] == htonl(0xffff) && a[3] == htonl(INADDR_LOOPBACK);
  return any || mapped;
}

// Listening TCP sockets of one address family through the kernel's socket-diagnostics
// netlink interface: it walks only the listening sockets, where the /proc tables list every
// connection, closed ones in TIME-WAIT included. nullopt when the interface is unavailable.
std::optional<std::vector<Listener>> diag_listeners(int family, int port) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof(msg);
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  msg.req.sdiag_family = static_cast<uint8_t>(family);
  msg.req.sdiag_protocol = IPPROTO_TCP;
  // The field is a bit mask indexed by state: TCP_LISTEN is 10, so the mask is 0x400.
  msg.req.idiag_states = 1u << TCP_LISTEN;
  // The port id left at zero addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &msg, sizeof(msg), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) < 0) {
    ::close(fd);
    return std::nullopt;
  }
  std::vector<Listener> out;
  // The buffer is read through nlmsghdr pointers, so it must have that type's alignment.
  alignas(nlmsghdr) char buf[16384];
  // A dump may span several datagrams, each holding several messages. Only NLMSG_DONE returns the
  // list; an error or a failed receive drops what was gathered, so the caller never takes a
  // partial list for a full one.
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) {
      ::close(fd);
      return std::nullopt;
    }
    int len = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        ::close(fd);
        return out;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        ::close(fd);
        return std::nullopt;
      }
      const auto* m = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The request names no port, so the kernel reports listeners on all of them and the choice
      // is made here. The port arrives in network order.
      if (m->idiag_state != TCP_LISTEN || ntohs(m->id.idiag_sport) != port) continue;
      if (!diag_address_accepts_loopback(*m)) continue;
      out.push_back({static_cast<uid_t>(m->idiag_uid), static_cast<unsigned long>(m->idiag_inode)});
    }
  }
}

}  // namespace

std::vector<Listener> loopback_listeners(int port) {
  auto d4 = diag_listeners(AF_INET, port);
  // IPv6 is asked only after IPv4 has succeeded, since a single failure already sends both
  // families to the text tables.
  auto d6 = d4 ? diag_listeners(AF_INET6, port) : std::nullopt;
  if (d4 && d6) {
    d4->insert(d4->end(), d6->begin(), d6->end());
    return *d4;
  }
  // A table that cannot be read counts as empty, so the other family's listeners are still
  // reported.
  auto v4 = parse_listeners(read_file("/proc/net/tcp").value_or(""), port, false);
  auto v6 = parse_listeners(read_file("/proc/net/tcp6").value_or(""), port, true);
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

std::vector<uid_t> loopback_listener_uids(int port) {
  std::vector<uid_t> out;
  for (const auto& l : loopback_listeners(port)) out.push_back(l.uid);
  return out;
}

// Stops at the first process found, in the order /proc lists them; when several share the socket,
// the others are not reported.
std::optional<pid_t> socket_holder(unsigned long inode) {
  const std::string want = "socket:[" + std::to_string(inode) + "]";
  DIR* proc = opendir("/proc");
  if (!proc) return std::nullopt;
  std::optional<pid_t> found;
  while (!found) {
    dirent* e = readdir(proc);
    if (!e) break;
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Keeps only purely numeric names, which are the processes; entries such as "self" are
    // skipped.
    if (pid <= 0 || *end != '\0') continue;
    const std::string fds = std::string("/proc/") + e->d_name + "/fd";
    DIR* d = opendir(fds.c_str());
    if (!d) continue;  // another user's process, or gone
    while (dirent* f = readdir(d)) {
      // The wanted text has at most 8 + 20 + 1 = 29 characters, so a longer link target cut off at
      // 63 can never equal it.
      char link[64];
      ssize_t n = readlinkat(dirfd(d), f->d_name, link, sizeof link - 1);
      if (n <= 0) continue;
      // readlinkat does not terminate the string, so the returned length bounds the view.
      if (std::string_view(link, size_t(n)) == want) {
        found = pid_t(pid);
        break;
      }
    }
    closedir(d);
  }
  closedir(proc);
  return found;
}

bool loopback_listener_owned_by(int port, uid_t uid) {
  auto uids = loopback_listener_uids(port);
  // Without this test an empty list would pass the loop below and report ownership of a port
  // nobody listens on.
  if (uids.empty()) return false;
  // Several sockets can match one port, for example an IPv4 and an IPv6 one. Owners 1000 and 1000
  // pass for uid 1000; 1000 and 0 do not.
  for (uid_t u : uids)
    if (u != uid) return false;
  return true;
}

}  // namespace zerafin::platform
