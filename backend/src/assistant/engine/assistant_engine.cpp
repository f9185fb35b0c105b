/*
 * Builds the command lines for the local engine processes, probes a running engine over loopback
 * HTTP, and hands these functions to the dictation services record. The assistant's arguments
 * extend the base list, so a change to the base reaches both engines. The probe opens a fresh
 * socket for each call and keeps no state. Linking must come before the code that starts engines
 * reads the record's members.
 */
#include "assistant/engine/assistant_engine.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#include "assistant/engine/assistant_governor.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "common/utf8.hpp"

namespace assistant_engine {
namespace {

// A blocking loopback socket with the time-out on connect, read and write.
int connect_loopback(std::uint16_t port, std::chrono::milliseconds timeout) {
  // Returns a connected descriptor that the caller must close, or -1 with nothing left open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // A non-blocking connect normally reports EINPROGRESS, and poll then bounds the wait. A refused
  // connection also wakes poll, so SO_ERROR has to tell success from failure.
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&wait, 1, int(timeout.count())) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0)
      rc = 0;
  }
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, flags);
  // Splits the limit into seconds and microseconds: 1500 ms becomes 1 and 500000. It applies to
  // each read or write separately, and a zero pair would mean no limit.
  timeval limit{long(timeout.count() / 1000), long(timeout.count() % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

}  // namespace

std::vector<std::string> base_engine_args(const std::string& model_path, std::uint16_t port, std::uint32_t context,
                                          std::uint32_t threads) {
  return {"-m", utf8::lossy(model_path), "--host", "127.0.0.1", "--port", std::to_string(port), "-c",
          std::to_string(context), "-t", std::to_string(threads), "--no-slots", "--no-webui"};
}

std::vector<std::string> assistant_engine_args(const std::string& model_path, std::uint16_t port,
                                               std::uint32_t threads, std::uint32_t context) {
  // A context of 2048 is raised to 4096, while 8192 stays as it is.
  auto args = base_engine_args(model_path, port, std::max<std::uint32_t>(context, 4096), threads);
  for (const char* extra : {"-np", "1", "-b", "256", "-ub", "256", "--cache-ram", "0", "-rea", "off",
                            "--reasoning-budget", "100"})
    args.emplace_back(extra);
  return args;
}

bool health_ok(std::uint16_t port, const std::optional<std::string>& key, std::chrono::milliseconds timeout) {
  int fd = connect_loopback(port, timeout);
  if (fd < 0) return false;
  std::string request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  if (key) request += "Authorization: Bearer " + *key + "\r\n";
  request += "Connection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end the
  // process. A partial send counts as failure and skips the read.
  bool sent = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  std::fill(request.begin(), request.end(), '\0');
  char answer[64];
  std::size_t got = 0;
  // The status line may arrive in pieces, so reading goes on until 64 bytes, the peer's close, an
  // error or the time-out. With nothing read, the prefix test below gives false.
  while (sent && got < sizeof answer) {
    ssize_t n = ::recv(fd, answer + got, sizeof answer - got, 0);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  std::string_view head(answer, got);
  return head.rfind("HTTP/1.1 200", 0) == 0 || head.rfind("HTTP/1.0 200", 0) == 0;
}

const model_catalogue::ModelSpec& assistant_model_spec(const settings::AppSettings& settings) {
  return model_catalogue::assistant_entry(settings);
}

void link_engine_services(dictation_services::Services& links) {
  links.base_engine_args = base_engine_args;
  links.assistant_engine_args = assistant_engine_args;
  links.health_ok = health_ok;
  links.pick_context_tier = assistant_lane::pick_context_tier;
  links.governor_started = [](std::uint8_t tier, std::uint64_t at) { assistant_governor::global().started(tier, at); };
  links.governor_stopped = [] { assistant_governor::global().stopped(); };
  links.assistant_model_set = assistant_lane::model_set;
  // No chat service yet counts as quiet, and asking this way does not dereference a null one.
  links.chats_is_quiet = [] {
    const auto service = assistant_chat::chats_if_made();
    return !service || service->is_quiet();
  };
}

}  // namespace assistant_engine
