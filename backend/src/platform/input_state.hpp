#pragma once
// What the person is doing with keyboard and mouse, without seeing what: which modifier keys are held, and how
// many mouse-button and key presses the system has counted. Synthetic events (ours) are not counted.
// Two implementations: the X display (XKB modifier state; XInput2 raw presses from real devices, counted by a
// listener on its own connection from the first use on) and a memory one that tests set.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace input_state {

// The modifier flags, in the positions the delivery code masks. A level shift is any other modifier key the key
// map binds (AltGr, a Level 5 shift, Mode_switch): held, it changes what a key types as Shift does. Lock keys
// (Caps Lock, Shift Lock, Num Lock) are not held modifiers: the keyboard takes their locks off while it types.
inline constexpr std::uint32_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;
inline constexpr std::uint32_t kLevelShift = 0x200000;
inline constexpr std::uint32_t kModifierMask = kShift | kControl | kOption | kCommand | kLevelShift;

struct Counters {
  std::uint32_t left = 0, right = 0, other = 0;  // mouse-button presses
  std::uint32_t keys = 0;                        // key presses
  // Clicks as one wrapping sum.
  std::uint32_t clicks() const { return left + right + other; }
};

class InputState {
 public:
  virtual ~InputState() = default;
  virtual std::uint32_t modifier_flags() = 0;
  virtual Counters counters() = 0;
};

// The state in use: the X display's unless a test installed another.
std::shared_ptr<InputState> input_state();
void set_input_state(std::shared_ptr<InputState> replacement);
std::shared_ptr<InputState> make_x11_input_state();

class MemoryInputState : public InputState {
 public:
  std::uint32_t modifier_flags() override;
  Counters counters() override;
  void set_modifiers(std::uint32_t flags);
  void click(int button = 1);  // 1 left, 3 right, anything else other
  void press_key();
  // Every read of the modifiers first passes through this (a test releases a key after so many reads).
  void on_modifier_read(std::function<void(MemoryInputState&)> hook);
  std::size_t modifier_reads() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t flags_ = 0;
  Counters counters_;
  std::function<void(MemoryInputState&)> hook_;
  std::size_t reads_ = 0;
};

}  // namespace input_state
