#include "common/threads.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace vx {

bool spawn_detached(const std::string& name, std::function<void()> body) {
  try {
    std::thread thread([name, body = std::move(body)] {
      if (!name.empty()) pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      body();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vx
