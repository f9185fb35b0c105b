#include "platform/main_queue.hpp"

namespace main_queue {

void MainQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

bool MainQueue::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

int MainQueue::run(std::function<void()> setup, const window_shell::RunEventHandler& on_run_event) {
  main_thread_ = std::this_thread::get_id();
  if (setup) setup();
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return exit_code_.has_value() || !tasks_.empty(); });
      if (exit_code_ && runs_left_-- == 0) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
  int code = *exit_code_;
  window_shell::RunEvent requested{window_shell::RunEvent::Kind::ExitRequested, code};
  if (on_run_event) on_run_event(requested);
  window_shell::RunEvent exit_event{window_shell::RunEvent::Kind::Exit, code};
  if (on_run_event) on_run_event(exit_event);
  return code;
}

void MainQueue::exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) {
      exit_code_ = code;
      runs_left_ = tasks_.size();
    }
  }
  wake_.notify_all();
}

}  // namespace main_queue
