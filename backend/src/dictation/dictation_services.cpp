#include "dictation/dictation_services.hpp"

#include <mutex>
#include <thread>

#include "common/failure.hpp"

namespace dictation_services {
namespace {

std::mutex install_mutex;

}  // namespace

void Clock::pause(std::chrono::milliseconds time) const {
  if (sleep) {
    sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

void install(window_shell::WindowShell& shell, std::shared_ptr<Dictation> dictation) {
  std::lock_guard lock(install_mutex);
  shell.manage(std::move(dictation));
}

std::shared_ptr<Dictation> shared_of(window_shell::WindowShell& shell) {
  std::lock_guard lock(install_mutex);
  if (auto found = shell.managed<Dictation>()) return found;
  auto fresh = std::make_shared<Dictation>();
  fresh->services.open_history_db = []() -> data_lock::Connection {
    throw vx::Failure("History is not available in this build yet.");
  };
  shell.manage(fresh);
  return fresh;
}

Dictation& of(window_shell::WindowShell& shell) { return *shared_of(shell); }

}  // namespace dictation_services
