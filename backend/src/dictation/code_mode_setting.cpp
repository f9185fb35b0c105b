/*
 * Holds one reader and one writer behind a mutex; each call copies its function out under the lock
 * and runs it after the release, so a slow callback, or one that calls back in here, cannot block
 * or deadlock.
 */
#include "dictation/code_mode_setting.hpp"

#include <atomic>
#include <mutex>

namespace code_mode_setting {
namespace {

std::atomic<bool> flag{false};

std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

Store& connected() {
  static Store store;
  return store;
}

}  // namespace

void connect(Store store) {
  std::lock_guard lock(store_mutex());
  connected() = std::move(store);
}

bool is_on() {
  std::function<bool()> read;
  {
    std::lock_guard lock(store_mutex());
    read = connected().read;
  }
  return read ? read() : flag.load();
}

void store(bool on) {
  std::function<void(bool)> write;
  {
    std::lock_guard lock(store_mutex());
    write = connected().write;
  }
  if (write) {
    write(on);
  } else {
    flag.store(on);
  }
}

}  // namespace code_mode_setting
