#pragma once
// Small helpers of the floating icon and card tests: a window made on the memory shell's main thread at a
// physical place, and waiting for a condition that a thread of the code under test brings about.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/memory_shell.hpp"

namespace floating_fixture {

inline void add_window(memory_shell::MemoryShell& shell, const std::string& label, window_shell::Size size,
                       window_shell::Point at, bool visible = true) {
  window_shell::WindowOptions o;
  o.label = label;
  o.size = size;
  o.visible = visible;
  shell.on_main([&] {
    shell.create_window(o);
    shell.set_window_position(label, at);
  });
}

inline bool eventually(const std::function<bool()>& done, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace floating_fixture
