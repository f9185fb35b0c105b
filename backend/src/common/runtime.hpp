#pragma once
// The shared asynchronous runtime: a fixed pool of worker threads that runs posted tasks in order of arrival.
// Asynchronous commands and background work run here; blocking work may use `spawn_blocking`, which runs on a
// thread of its own so that it never starves the workers, and a wait on something outside is held as
// `WaitingOutside`, which lends the waiting worker's place to a stand-in.
//
// The workers share their state with the runtime (it is owned by all of them), so a worker that a bounded
// shutdown leaves behind can still finish its task safely after the runtime is gone.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx {

class Runtime {
  struct State;

 public:
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // `name` says what the task is (a command's name) should the exit ever have to stop waiting for it. `refuse`,
  // when given, is called instead of the task when the runtime stops before the task began: a call that never
  // started is told so at once, and the stop waits only for the work already running.
  void spawn(std::function<void()> task, std::string name = {}, std::function<void()> refuse = {});
  // False once the application is closing (nothing runs then).
  static bool spawn_blocking(std::function<void()> task);

  // Held by a worker while it waits on something outside (a server, an engine, a store another program holds):
  // a stand-in worker takes the queued tasks meanwhile, so that a call that waits never holds a worker the other
  // calls need. A stand-in leaves once it has had nothing to do for a moment. Nothing on a thread that is not a
  // worker of a runtime, and nothing more when one is held already.
  class WaitingOutside {
   public:
    WaitingOutside();
    ~WaitingOutside();
    WaitingOutside(const WaitingOutside&) = delete;
    WaitingOutside& operator=(const WaitingOutside&) = delete;

   private:
    State* state_ = nullptr;
  };
  // Stops taking tasks and refuses the queued ones that can be refused, at once; what runs goes on. The stop
  // calls it first, so that a call still queued behind long work hears that the app is closing without waiting
  // for that work to end.
  void stop_taking();
  // Stops taking tasks, refuses the queued ones that can be refused, finishes the others and joins the workers.
  void shutdown();
  // The same within `bound`: the workers that finish in time are joined; the names of the tasks still running
  // or queued when the time is up are answered ("a task" for one without a name) and their workers are left to
  // themselves. Nothing when everything finished.
  std::vector<std::string> shutdown_within(std::chrono::milliseconds bound);

 private:
  std::shared_ptr<State> state_;
  std::vector<std::thread> workers_;
};

}  // namespace vx
