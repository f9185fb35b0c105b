#include "platform/tcp_sockets.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tcp_sockets {

std::vector<Socket> on_local_port(std::uint16_t port) {
  std::vector<Socket> found;
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", unsigned(port));
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos || local.compare(colon + 1, std::string::npos, port_hex) != 0) continue;
      found.push_back(Socket{local.substr(0, colon), state, inode});
    }
  }
  return found;
}

bool loopback_or_any(const std::string& address) {
  return address == "0100007F" || address == "00000000" || address == "00000000000000000000000000000000" ||
         address == "0000000000000000FFFF00000100007F";
}

}  // namespace tcp_sockets
