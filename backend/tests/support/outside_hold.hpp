#pragma once
// Another program holding a store: the sqlite3 program, started on the store's file and waiting, takes it with
// BEGIN EXCLUSIVE when told to and keeps it until it is let go, as a person's backup tool or a look with the
// sqlite3 program does. While it holds the file no connection of the application can read or write it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace test_support {

class OutsideHold {
 public:
  // Starts the program on `store`; it waits for a lock at most `wait_ms` once told to take the file.
  explicit OutsideHold(const std::filesystem::path& store, int wait_ms = 10000) {
    signal(SIGPIPE, SIG_IGN);  // a program that ended is told no more, instead of ending the test
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      execlp("sqlite3", "sqlite3", "-batch", "-bail", "-noheader", store.c_str(), nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    say(".timeout " + std::to_string(wait_ms) + "\n");
  }
  ~OutsideHold() {
    let_go();
    if (from_) std::fclose(from_);
  }
  OutsideHold(const OutsideHold&) = delete;
  OutsideHold& operator=(const OutsideHold&) = delete;

  // Takes the file and returns once it is held: false when the program could not take it.
  bool take() {
    say("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
    char line[64] = {};
    held_ = std::fgets(line, sizeof line, from_) && std::string(line) == "held\n";
    return held_;
  }

  bool held() const { return held_; }

  // Ends the transaction and the program.
  void let_go() {
    if (pid_ <= 0) return;
    say("ROLLBACK;\n.quit\n");
    std::fclose(to_);
    to_ = nullptr;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    held_ = false;
  }

 private:
  void say(const std::string& text) {
    if (!to_) return;
    std::fputs(text.c_str(), to_);
    std::fflush(to_);
  }

  pid_t pid_ = -1;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  bool held_ = false;
};

}  // namespace test_support
