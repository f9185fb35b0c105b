/*
 * Starts programs with posix_spawn in two ways and finds out whether a given process listens on a
 * loopback port. The runner waits: it reads both output pipes to their end, then reaps the child
 * and returns its text and exit status. spawn_child returns without waiting for the program to end
 * and hands out a Child, whose owner polls, kills and reaps it. The runner holds no state, while a
 * Child remembers whether its pid has been reaped.
 */
#include "platform/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <set>
#include <system_error>

#include "platform/tcp_sockets.hpp"

extern char** environ;

namespace process_runner {
namespace {

// Reads both pipes in one loop: taking them one after the other could hang, with the child blocked
// on a full error pipe while this side waits for the end of its output.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        // End of file or a read error retires this pipe; poll ignores entries with a negative
        // descriptor.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

class SystemRunner : public ProcessRunner {
 public:
  Result run(const std::string& program, const std::vector<std::string>& args) override {
    Result result;
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 do not carry close-on-exec, so descriptors 1 and 2 survive the exec
    // while the original pipe ends do not.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
      ::close(out_pipe[0]);
      ::close(err_pipe[0]);
      return result;
    }
    // Our copies of the write ends are closed by now; with one still open, its pipe would never
    // report end of file. Draining comes before waitpid because a child blocked on a full pipe
    // cannot exit.
    drain(out_pipe[0], err_pipe[0], result.out, result.err);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.started = true;
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
};

}  // namespace

ProcessRunner& system_runner() {
  static SystemRunner runner;
  return runner;
}

Result FakeRunner::run(const std::string& program, const std::vector<std::string>& args) {
  calls.push_back({program, args});
  // The first answer registered for a program wins; an unknown program gets the default Result,
  // which says it was not started.
  for (const auto& [name, result] : answers_) {
    if (name == program) return result;
  }
  return Result{};
}

std::optional<bool> Child::has_ended() {
  if (reaped_) return true;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    reaped_ = true;
    return true;
  }
  if (done == 0) return false;
  return std::nullopt;
}

void Child::kill() {
  // Once the child is reaped, the system may give its pid to another process, so it must not be
  // signalled any more.
  if (!reaped_) ::kill(pid_, SIGKILL);
}

void Child::wait() {
  if (reaped_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

SpawnResult spawn_child(const std::string& program, const std::vector<std::string>& args, const Environment& extra) {
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string line = *entry;
    bool replaced = false;
    // The equals sign is part of the match, so an extra HOME replaces "HOME=/root" but leaves
    // "HOMEPAGE=x".
    for (const auto& [name, value] : extra) replaced = replaced || line.rfind(name + "=", 0) == 0;
    if (!replaced) environment.push_back(std::move(line));
  }
  for (const auto& [name, value] : extra) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only now that the list is complete, since growing it could move the
  // strings.
  for (auto& line : environment) envp.push_back(line.data());
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Nothing else of ours is inherited: no descriptor, and above all no listening socket that the child would
  // then seem to own.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Has to come after posix_spawn, because envp points into these strings.
  for (auto& line : environment) std::fill(line.begin(), line.end(), '\0');  // the key was among them
  SpawnResult result;
  if (rc != 0) {
    result.error = std::error_code(rc, std::generic_category()).message();
    return result;
  }
  result.child = std::make_unique<Child>(pid);
  return result;
}

namespace {

// The socket inodes listening on 127.0.0.1:port (or on every address).
std::set<std::string> listening_inodes(std::uint16_t port) {
  std::set<std::string> inodes;
  for (const tcp_sockets::Socket& socket : tcp_sockets::on_local_port(port))
    if (socket.state == tcp_sockets::kListening && tcp_sockets::loopback_or_any(socket.address))
      inodes.insert(socket.inode);
  return inodes;
}

}  // namespace

Listener loopback_listener(std::uint32_t pid, std::uint16_t port) {
  std::set<std::string> inodes = listening_inodes(port);
  if (inodes.empty()) return Listener::Nobody;
  std::error_code error;
  std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
  if (!error) {
    for (const auto& fd : fds) {
      std::error_code unreadable;
      std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
      if (unreadable || target.rfind("socket:[", 0) != 0) continue;
      // The link reads like "socket:[12345]": 8 characters before the inode and one after, so of
      // its 14 characters the 5 from position 8 are compared.
      if (inodes.count(target.substr(8, target.size() - 9))) return Listener::ThisProcess;
    }
  }
  // Also the answer when the process is gone or its descriptors cannot be read.
  return Listener::Other;
}

void FakeRunner::answer(const std::string& program, Result result) { answers_.emplace_back(program, std::move(result)); }

bool start_first_installed(const std::vector<Launch>& candidates) {
  for (const auto& candidate : candidates) {
    if (::access(candidate.program.c_str(), X_OK) != 0) continue;
    try {
      // The thread gets its own copy of the candidate, since the caller's list may be gone before
      // it runs, and it stays to reap the child. True means that the thread started: if the
      // program then fails, no later candidate is tried.
      std::thread([candidate] { system_runner().run(candidate.program, candidate.args); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace process_runner
