#pragma once
// The crash tests' moment of death: wait for the child's ready byte on `ready_fd`, let it work for `after`, then
// end it with SIGKILL and reap it. False (with the reason in `why`) when it never got ready or ended by itself.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace test_support {

// Ends the child with SIGKILL and reaps it; true when SIGKILL is what ended it.
inline bool kill_and_reap(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

inline bool kill_when_ready(pid_t child, int ready_fd, std::chrono::milliseconds after, std::string& why) {
  pollfd line{ready_fd, POLLIN, 0};
  char byte = 0;
  const bool started = poll(&line, 1, 20000) > 0 && read(ready_fd, &byte, 1) == 1;
  close(ready_fd);
  if (!started) why = "the child did not get ready";
  std::this_thread::sleep_for(after);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFSIGNALED(status)) why = "the child ended by itself with " + std::to_string(WEXITSTATUS(status));
  return why.empty();
}

}  // namespace test_support
