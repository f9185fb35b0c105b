#pragma once
// The system's table of TCP sockets on this computer's own addresses (/proc/net/tcp and tcp6), read for one
// local port: who listens there, and the connections the system is opening for a listener there. The table
// shows a connection whose handshake is done but that the system still holds back from the listener (waiting for
// its first bytes) as one being opened, where the listening socket's own queue does not count it.
#include <cstdint>
#include <string>
#include <vector>

namespace tcp_sockets {

// The two states read here, as the table writes them.
inline constexpr const char* kListening = "0A";
inline constexpr const char* kBeingOpened = "03";  // the handshake's answer sent, no listener has it yet

struct Socket {
  std::string address;  // the local address in the table's hex, e.g. "0100007F" for 127.0.0.1
  std::string state;
  std::string inode;
};

// The sockets whose local port is `port`, of both tables; nothing when they cannot be read.
std::vector<Socket> on_local_port(std::uint16_t port);

// Whether a local address of the table is 127.0.0.1 or every address.
bool loopback_or_any(const std::string& address);

}  // namespace tcp_sockets
