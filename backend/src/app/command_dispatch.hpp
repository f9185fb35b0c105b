#pragma once
// The one command handler: exact name match against the table, arguments decoded by key and kind in the row's
// order (the first failure answers the call and the body never runs), synchronous bodies on the calling (main)
// thread, asynchronous ones as tasks of the shared runtime. A body that fails after a write of the person's data
// has committed (the encrypting file layer counts each such commit of the thread) is answered that part of it may
// stand, unless its own sentence says what stands.
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/command_table.hpp"
#include "platform/window_shell.hpp"

namespace command_dispatch {

// The answer of a body that failed after a write of the person's data had committed.
inline constexpr const char* kMayStandSentence =
    "Voxmere was interrupted after it had begun saving, so part of that may stand. Look before you try again.";

// Decodes every argument of the row from the call. Fills `values` (key → value, null for an absent optional)
// or answers the invalid-args sentence of the first argument that fails.
std::optional<std::string> decode_arguments(const command_table::CommandTable& table, const command_table::Row& row,
                                            const window_shell::Call& call, vx::json& values);

// Decodes, runs and answers one call of a known row on the current thread; `arrived` is when the call came in.
void run_call(const command_table::CommandTable& table, const command_table::Row& row, app_handle::AppHandle& app,
              window_shell::Call& call, command_table::Args::Moment arrived = std::chrono::steady_clock::now());

class Dispatcher {
 public:
  Dispatcher(const command_table::CommandTable& table, app_handle::AppHandle& app) : table_(table), app_(app) {}
  // The shell's command handler: false when the name is not in the table (the call is left unanswered).
  bool handle(window_shell::Call& call);

 private:
  const command_table::CommandTable& table_;
  app_handle::AppHandle& app_;
};

}  // namespace command_dispatch
