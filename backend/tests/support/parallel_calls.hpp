#pragma once
// One call sent many times at once to a bridge, each on its own connection, as parallel pages and windows send it.
#include <algorithm>
#include <future>
#include <latch>
#include <string>
#include <vector>

#include "support/bridge_process.hpp"

namespace test_support {

// `n` calls from up to ten callers at once (as many connections as the bridge keeps open together).
inline std::vector<BridgeProcess::Reply> all_at_once(const BridgeProcess& bridge, int n, const std::string& command,
                                                     const std::string& body) {
  const int callers = std::min(n, 10);
  std::vector<std::future<std::vector<BridgeProcess::Reply>>> pending;
  for (int c = 0; c < callers; ++c)
    pending.push_back(std::async(std::launch::async, [&, c] {
      std::vector<BridgeProcess::Reply> mine;
      for (int i = c; i < n; i += callers) mine.push_back(bridge.invoke(command, body));
      return mine;
    }));
  std::vector<BridgeProcess::Reply> replies;
  for (auto& p : pending)
    for (auto& reply : p.get()) replies.push_back(std::move(reply));
  return replies;
}

// `n` calls sent together, each from a caller of its own on its own connection, released at one moment: presses
// that all arrive before any of them is answered.
inline std::vector<BridgeProcess::Reply> together(const BridgeProcess& bridge, int n, const std::string& command,
                                                  const std::string& body) {
  std::latch start(n);
  std::vector<std::future<BridgeProcess::Reply>> pending;
  for (int i = 0; i < n; ++i)
    pending.push_back(std::async(std::launch::async, [&] {
      start.arrive_and_wait();
      return bridge.invoke(command, body);
    }));
  std::vector<BridgeProcess::Reply> replies;
  for (auto& p : pending) replies.push_back(p.get());
  return replies;
}

}  // namespace test_support
