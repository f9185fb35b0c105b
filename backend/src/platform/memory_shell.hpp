#pragma once
// The memory shell: a window shell without windows for tests. It keeps every emitted event, runs a main-thread
// queue on a thread of its own, and lets a test send calls as a page would.
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/main_queue.hpp"
#include "platform/window_shell.hpp"

namespace memory_shell {

struct Event {
  std::string name;
  vx::json payload;
};

class MemoryShell : public window_shell::WindowShell {
 public:
  ~MemoryShell() override;

  void set_command_handler(window_shell::CommandHandler handler) override { handler_ = std::move(handler); }
  void emit(const std::string& event, const vx::json& payload) override;
  void post_main(std::function<void()> task) override { main_.post(std::move(task)); }
  bool on_main_thread() const override { return main_.on_main_thread(); }
  int run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) override;
  void exit(int code) override { main_.exit(code); }

  // Starts the event loop on a thread of its own (the test's "main thread").
  void start(std::function<void()> setup = {}, window_shell::RunEventHandler on_run_event = {});
  // Stops the loop started by `start` and returns its exit status.
  int stop(int code = 0);

  // Sends a call as a page would, entering on the main thread; the future settles with the answer.
  std::future<window_shell::Answer> invoke(const std::string& name, vx::json payload = nullptr,
                                           std::optional<vx::Bytes> bytes = std::nullopt,
                                           const std::string& window = "main");
  std::vector<Event> events() const;

 private:
  main_queue::MainQueue main_;
  window_shell::CommandHandler handler_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::thread loop_;
  int exit_status_ = 0;
};

}  // namespace memory_shell
