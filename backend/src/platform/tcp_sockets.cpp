/*
 * Answers questions about a local TCP port from two kernel sources. The sockets come from the text
 * tables in /proc, whose addresses stay in the table's hex form for the loopback test to compare.
 * Connections still being opened come from a netlink socket-diagnostics dump. No state is kept
 * between calls.
 */
#include "platform/tcp_sockets.hpp"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tcp_sockets {

std::vector<Socket> on_local_port(std::uint16_t port) {
  std::vector<Socket> found;
  char port_hex[8];
  // The table writes ports as four upper-case hex digits, so 8080 becomes "1F90" and 80 becomes
  // "0050"; the text comparison below depends on that padding and case.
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

bool any_being_opened(std::uint16_t port) {
  const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return false;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.request.sdiag_family = AF_INET;
  ask.request.sdiag_protocol = IPPROTO_TCP;
  ask.request.idiag_states = 1u << TCP_SYN_RECV;  // the kernel's connections held before any listener has them
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  bool found = false;
  if (::sendto(diag, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      ssize_t(sizeof ask)) {
    alignas(nlmsghdr) char answer[32 * 1024];
    // A dump may span several datagrams, each with several messages, so reading goes on until the
    // kernel's end or error message. A failed receive also ends it, keeping whatever was found so
    // far.
    for (bool done = false; !done;) {
      const ssize_t got = ::recv(diag, answer, sizeof answer, 0);
      if (got <= 0) break;
      int left = int(got);
      for (const nlmsghdr* part = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(part, left);
           part = NLMSG_NEXT(part, left)) {
        if (part->nlmsg_type == NLMSG_DONE || part->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(part));
        // The request filters by state and not by port, so the port is matched here. It arrives in
        // network byte order and needs ntohs before comparing.
        if (ntohs(socket->id.idiag_sport) == port) found = true;
      }
    }
  }
  ::close(diag);
  return found;
}

}  // namespace tcp_sockets
