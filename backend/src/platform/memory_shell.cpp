#include "platform/memory_shell.hpp"

#include <atomic>

namespace memory_shell {

MemoryShell::~MemoryShell() {
  if (loop_.joinable()) stop();
}

void MemoryShell::emit(const std::string& event, const vx::json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, payload});
}

int MemoryShell::run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) {
  return main_.run(std::move(setup), on_run_event);
}

void MemoryShell::start(std::function<void()> setup, window_shell::RunEventHandler on_run_event) {
  std::promise<void> started;
  auto ready = started.get_future();
  loop_ = std::thread([this, setup = std::move(setup), on_run_event = std::move(on_run_event), &started]() mutable {
    exit_status_ = run(
        [&] {
          if (setup) setup();
          started.set_value();
        },
        on_run_event);
  });
  ready.wait();
}

int MemoryShell::stop(int code) {
  main_.exit(code);
  if (loop_.joinable()) loop_.join();
  return exit_status_;
}

std::future<window_shell::Answer> MemoryShell::invoke(const std::string& name, vx::json payload,
                                                      std::optional<vx::Bytes> bytes, const std::string& window) {
  auto promise = std::make_shared<std::promise<window_shell::Answer>>();
  auto settled = std::make_shared<std::atomic<bool>>(false);
  window_shell::Call call;
  call.name = name;
  call.payload = std::move(payload);
  call.bytes = std::move(bytes);
  call.window = window;
  call.respond = [promise, settled](window_shell::Answer a) {
    if (!settled->exchange(true)) promise->set_value(std::move(a));
  };
  auto future = promise->get_future();
  main_.post([this, call = std::move(call)]() mutable {
    auto respond = call.respond;
    std::string name = call.name;
    if (!handler_ || !handler_(call)) respond(window_shell::Answer::of_failure("Command " + name + " not found"));
  });
  return future;
}

std::vector<Event> MemoryShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace memory_shell
