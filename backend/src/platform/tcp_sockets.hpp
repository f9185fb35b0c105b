#pragma once
// The system's TCP sockets on one local port: who listens there (read from /proc/net/tcp and tcp6), and whether
// the system is still opening a connection for a listener there. A connection whose handshake is done but that
// the system holds back from the listener until its first bytes come is one being opened, which the listening
// socket's own queue does not count. That is asked of the kernel with only such connections named (every socket
// of the table, the machine's closed connections among them, would take seconds to read on a loaded CPU).
#include <cstdint>
#include <string>
#include <vector>

namespace tcp_sockets {

// The listening state, as the table writes it.
inline constexpr const char* kListening = "0A";

struct Socket {
  std::string address;  // the local address in the table's hex, e.g. "0100007F" for 127.0.0.1
  std::string state;
  std::string inode;
};

// The sockets whose local port is `port`, of both tables; nothing when they cannot be read.
std::vector<Socket> on_local_port(std::uint16_t port);

// Whether a local address of the table is 127.0.0.1 or every address.
bool loopback_or_any(const std::string& address);

// Whether the system is opening a connection for a listener on an IPv4 address at `port`; false when it cannot
// tell.
bool any_being_opened(std::uint16_t port);

}  // namespace tcp_sockets
