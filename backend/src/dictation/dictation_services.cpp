/*
 * Holds the process-wide record of upward calls and finds the dictation runtime belonging to a
 * window shell. The shell keeps that runtime as managed state, and one is made on the first
 * request if none was installed.
 */
#include "dictation/dictation_services.hpp"

#include <mutex>
#include <thread>


namespace dictation_services {
namespace {

std::mutex install_mutex;

Services& record() {
  static Services in_force;
  return in_force;
}

}  // namespace

void Clock::pause(std::chrono::milliseconds time) const {
  if (sleep) {
    sleep(time);
  } else {
    std::this_thread::sleep_for(time);
  }
}

Services& services() { return record(); }

void install_services(Services replacement) { record() = std::move(replacement); }

void install(window_shell::WindowShell& shell, std::shared_ptr<Dictation> dictation) {
  std::lock_guard lock(install_mutex);
  shell.manage(std::move(dictation));
}

std::shared_ptr<Dictation> shared_of(window_shell::WindowShell& shell) {
  // The look-up and the hand-over share one lock, so two threads asking at once cannot each make a
  // runtime.
  std::lock_guard lock(install_mutex);
  if (auto found = shell.managed<Dictation>()) return found;
  auto fresh = std::make_shared<Dictation>();
  shell.manage(fresh);
  return fresh;
}

Dictation& of(window_shell::WindowShell& shell) { return *shared_of(shell); }

}  // namespace dictation_services
