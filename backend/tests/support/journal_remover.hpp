#pragma once
// Another program that removes every store's rollback journal in a folder as soon as it appears, as a cleaner that
// sweeps stray files does: the store's commit then puts its new pages in and finds its journal gone when it ends.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class JournalRemover {
 public:
  // Starts the program on `folder` and returns once it watches.
  explicit JournalRemover(const std::filesystem::path& folder) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    const std::string dir = folder.string();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      remove_journals(dir.c_str(), ready[1]);
      _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool watching = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!watching) {
      stop();
      throw std::runtime_error("the journal remover could not watch " + dir);
    }
  }
  ~JournalRemover() { stop(); }
  JournalRemover(const JournalRemover&) = delete;
  JournalRemover& operator=(const JournalRemover&) = delete;

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // The program itself: only system calls on buffers of its own, since it runs in a fork of a process with threads.
  [[noreturn]] static void remove_journals(const char* dir, int ready) {
    const int watch = inotify_init();
    if (watch < 0 || inotify_add_watch(watch, dir, IN_CREATE | IN_MOVED_TO) < 0) _exit(1);
    (void)!write(ready, "w", 1);
    close(ready);
    alignas(inotify_event) char events[4096];
    char path[4096];
    const std::size_t dir_length = std::strlen(dir);
    constexpr const char* kSuffix = "-journal";
    const std::size_t suffix_length = std::strlen(kSuffix);
    for (;;) {
      const ssize_t got = read(watch, events, sizeof events);
      if (got <= 0) continue;
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        at += sizeof(inotify_event) + event->len;
        if (event->len == 0) continue;
        const std::size_t length = std::strlen(event->name);
        if (length < suffix_length || std::strcmp(event->name + length - suffix_length, kSuffix) != 0) continue;
        if (dir_length + 1 + length + 1 > sizeof path) continue;
        std::memcpy(path, dir, dir_length);
        path[dir_length] = '/';
        std::memcpy(path + dir_length + 1, event->name, length + 1);
        unlink(path);
      }
    }
  }

  pid_t pid_ = -1;
};

}  // namespace test_support
