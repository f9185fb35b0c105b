// A bare connection to a bridge on loopback, for tests that must see the exact bytes it sends or send bytes no
// HTTP client would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace test_support {

// A socket connected to the bridge, which sends `bytes` (if any) and nothing more; -1 when it cannot connect.
inline int open_socket(int port, const std::string& bytes = "") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::uint16_t(port));
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a socket receives until `enough` says so, it closes, or `limit` passes.
inline std::string receive(int fd, const std::function<bool(const std::string&)>& enough,
                           std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!enough(got) && std::chrono::steady_clock::now() < deadline) {
    pollfd one{fd, POLLIN, 0};
    if (poll(&one, 1, 50) != 1) continue;
    char buffer[4096];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, size_t(n));
  }
  return got;
}

}  // namespace test_support
