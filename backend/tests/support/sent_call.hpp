#pragma once
// One call sent to a bridge on a connection of its own, and what came of it, for the tests that stop the
// application while callers keep sending: a call the bridge took is answered, and one it never read (the
// connection refused once it stopped listening) had no chance to change anything.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/bridge_process.hpp"
#include "support/raw_socket.hpp"

namespace test_support {

struct SentCall {
  std::string key;  // what the call stores, to look for afterwards
  int status = 0;   // 0: no answer came
  std::string body;
  bool connected = true;  // false when the bridge no longer took the connection
  std::string error;      // what the connection met instead of an answer
};

inline SentCall send_call(const BridgeProcess& bridge, const std::string& command, const std::string& key,
                          const std::string& args) {
  SentCall sent{key};
  auto result = bridge.client().Post("/invoke/" + command, {{"Authorization", "Bearer " + bridge.token()}}, args,
                                     "application/json");
  if (result) {
    sent.status = result->status;
    sent.body = result->body;
  } else {
    sent.connected = result.error() != httplib::Error::Connection;
    sent.error = httplib::to_string(result.error());
  }
  return sent;
}

// The same call, its request sent only `gap` after its connection opened, as a caller that does some work of
// its own between the two does.
inline SentCall send_call_after_gap(const BridgeProcess& bridge, const std::string& command, const std::string& key,
                                    const std::string& args, std::chrono::milliseconds gap) {
  SentCall sent{key};
  const int fd = open_socket(bridge.port());
  if (fd < 0) {
    sent.connected = false;
    sent.error = "the connection was refused";
    return sent;
  }
  std::this_thread::sleep_for(gap);
  const std::string request = "POST /invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              bridge.token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(args.size()) + "\r\nConnection: close\r\n\r\n" + args;
  const bool written = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size());
  const std::string reply = written ? receive(fd, [](const std::string&) { return false; }) : "";
  ::close(fd);
  const auto head_end = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) {
    sent.error = written ? "the connection closed without an answer" : "the request could not be sent";
    return sent;
  }
  sent.status = std::stoi(reply.substr(9, 3));
  sent.body = reply.substr(head_end + 4);
  return sent;
}

}  // namespace test_support
