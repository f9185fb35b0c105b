#pragma once
// One call sent to a bridge on a connection of its own, and what came of it, for the tests that stop the
// application while callers keep sending: a call the bridge took is answered, and one it never read (the
// connection refused once it stopped listening) had no chance to change anything.
#include <httplib.h>

#include <string>

#include "support/bridge_process.hpp"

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

}  // namespace test_support
