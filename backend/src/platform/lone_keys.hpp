#pragma once
// Lone keys under X11: XInput2 raw key events from the root window, on a connection and a thread of their own,
// so that a modifier pressed by itself is seen wherever the focus is (a key grab would take it from the focused
// program). Raw events report the key code only; a press is "down", a release "up".
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lone_keys {

class X11Watch {
 public:
  X11Watch();
  ~X11Watch();

  // The key code of a key symbol's name in the keyboard map; none when no key has it or there is no display.
  std::optional<std::uint32_t> key_code_of(const std::string& keysym);
  // Starts (or re-targets) the watch; the handler runs on the watch's thread. Answers the reason when the display
  // or its XInput2 cannot be had.
  std::optional<std::string> start(std::function<void(std::uint32_t key_code, bool down)> handler);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace lone_keys
