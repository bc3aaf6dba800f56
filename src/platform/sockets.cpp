#include "platform/sockets.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zerafin::platform {

namespace {
std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  if (in) ss << in.rdbuf();
  return ss.str();
}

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
  return hex == "00000000000000000000000000000000" ||          // ::
         hex == "0000000000000000FFFF00000100007F";            // ::ffff:127.0.0.1
}
}  // namespace

std::vector<uid_t> parse_listener_uids(std::string_view table, int port, bool v6) {
  std::vector<uid_t> out;
  size_t pos = 0;
  bool header = true;
  while (pos < table.size()) {
    size_t eol = table.find('\n', pos);
    if (eol == std::string_view::npos) eol = table.size();
    std::string_view line = table.substr(pos, eol - pos);
    pos = eol + 1;
    if (header) { header = false; continue; }
    auto f = fields(line);
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
    if (f.size() < 8) continue;
    std::string_view local = f[1];
    size_t colon = local.find(':');
    if (colon == std::string_view::npos) continue;
    if (f[3] != "0A") continue;  // LISTEN
    long p = std::strtol(std::string(local.substr(colon + 1)).c_str(), nullptr, 16);
    if (p != port) continue;
    if (!address_accepts_loopback(local.substr(0, colon), v6)) continue;
    out.push_back(uid_t(std::strtoul(std::string(f[7]).c_str(), nullptr, 10)));
  }
  return out;
}

std::vector<uid_t> loopback_listener_uids(int port) {
  auto v4 = parse_listener_uids(read_all("/proc/net/tcp"), port, false);
  auto v6 = parse_listener_uids(read_all("/proc/net/tcp6"), port, true);
  v4.insert(v4.end(), v6.begin(), v6.end());
  return v4;
}

bool loopback_listener_owned_by(int port, uid_t uid) {
  auto uids = loopback_listener_uids(port);
  if (uids.empty()) return false;
  for (uid_t u : uids)
    if (u != uid) return false;
  return true;
}

}  // namespace zerafin::platform
