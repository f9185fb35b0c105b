#pragma once
// The code-mode switch as the clean-up sees it: read when the vocabulary is loaded, written by the command
// that turns code mode on or off. The switch is stored by the settings store, which connects its own reader
// and writer here at start-up; until it does, the switch is a process-wide flag that starts off.
#include <functional>

namespace code_mode_setting {

struct Store {
  std::function<bool()> read;
  // Stores the new value; throws vx::Failure with the store's sentence when it cannot be saved.
  std::function<void(bool)> write;
};

// Hands the switch to the settings store.
void connect(Store store);

bool is_on();
// Throws vx::Failure with the store's sentence when the value cannot be saved.
void store(bool on);

}  // namespace code_mode_setting
