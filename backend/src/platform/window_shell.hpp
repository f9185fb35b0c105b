#pragma once
// The window shell: the application's windows and their web views, the command channel from the pages, events
// to them, the main-thread queue and the event loop with its run events. Implemented by the GTK shell (the
// application), the bridge shell (loopback HTTP, for browser tests) and the memory shell (unit tests).
#include <functional>
#include <optional>
#include <string>

#include "common/files.hpp"
#include "common/json.hpp"

namespace window_shell {

// One answer to one call: a JSON value, raw bytes, or a failure sentence.
struct Answer {
  enum class Kind { Json, Bytes, Failure } kind = Kind::Json;
  vx::json value;
  vx::Bytes bytes;
  std::string failure;

  static Answer of_json(vx::json v) { return {Kind::Json, std::move(v), {}, {}}; }
  static Answer of_bytes(vx::Bytes b) { return {Kind::Bytes, {}, std::move(b), {}}; }
  static Answer of_failure(std::string text) { return {Kind::Failure, {}, {}, std::move(text)}; }
};

// A named command from a page, as the shell hands it to the application.
struct Call {
  std::string name;
  vx::json payload;                // the argument object (null when none was sent)
  std::optional<vx::Bytes> bytes;  // a raw byte body instead of JSON
  std::string window = "main";     // label of the calling window
  std::function<void(Answer)> respond;  // answers exactly once
};

// Returns false when the name is not a command; the shell then answers "Command NAME not found".
using CommandHandler = std::function<bool(Call&)>;

struct RunEvent {
  enum class Kind { Exit, ExitRequested, Reopen } kind;
  std::optional<int> code;  // with ExitRequested: present when the application asked for the exit itself
  bool prevented = false;   // the callback sets it to keep running
};
using RunEventHandler = std::function<void(RunEvent&)>;

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual void set_command_handler(CommandHandler handler) = 0;
  // Sends an event to every window's listeners.
  virtual void emit(const std::string& event, const vx::json& payload) = 0;
  // Runs the task on the main thread, after the tasks posted before it.
  virtual void post_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Runs the event loop on the calling thread (which becomes the main thread): setup first, then the posted
  // work and the run events, until the loop ends. Returns the exit status.
  virtual int run(std::function<void()> setup, RunEventHandler on_run_event) = 0;
  // An exit the application asks for: an ExitRequested event with the code, then Exit, then the loop ends.
  virtual void exit(int code) = 0;
};

}  // namespace window_shell
