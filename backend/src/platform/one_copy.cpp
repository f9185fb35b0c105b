#include "platform/one_copy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "platform/data_folder.hpp"

namespace one_copy {
namespace {

// How long a second start waits for a running copy that has taken the folder but is not answering yet.
constexpr auto kKnockWait = std::chrono::milliseconds(5000);
constexpr auto kKnockRetry = std::chrono::milliseconds(100);
// How long the running copy waits, in all, for a knock's few bytes: a peer that trickles them never holds the
// answering thread (and so the stop) for longer. The knocking start waits longer for the answer, which comes once
// the window has been brought forward.
constexpr auto kAskWait = std::chrono::milliseconds(1000);
constexpr auto kAnswerWait = std::chrono::milliseconds(5000);
// How often the answering thread looks for a knock; the stop wakes it at once.
constexpr auto kKnockCheck = std::chrono::milliseconds(100);
constexpr std::string_view kAsk = "show\n";
constexpr std::string_view kAnswer = "shown\n";
constexpr std::string_view kNoWindowAnswer = "no window\n";

// Held for the life of the process: closing either would let the folder go.
int held_folder = -1;
int held_lock = -1;

// Takes `fd`'s flock, or closes it: InUse when another process holds it.
Claim lock_or_close(int fd, const char* what) {
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc == 0) return Claim::Held;
  const bool in_use = errno == EWOULDBLOCK;
  if (!in_use) vx::log("folder", "{} could not be locked: {}", what, std::strerror(errno));
  ::close(fd);
  return in_use ? Claim::InUse : Claim::Unavailable;
}

// The lock file open for its flock, read-only where it cannot be written (a drive that can only be read, the
// immutable flag); -1 when it is not there and cannot be made; nothing when its name holds something that cannot
// be opened as a plain file (a FIFO, a folder, a link, a file this user may not open).
std::optional<int> open_lock_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    if (errno == EROFS) vx::note_read_only_drive();
    const int why = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return -1;
    if (fd < 0 && errno != ELOOP) errno = why;
  }
  if (fd < 0) {
    vx::log("folder", "the data folder's lock file could not be opened: {}", std::strerror(errno));
    return std::nullopt;
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    vx::log("folder", "the data folder's lock file is not a plain file");
    ::close(fd);
    return std::nullopt;
  }
  return fd;
}

// The lock file for a folder whose own lock this process holds. A copy of an earlier version holds only the lock
// file, so it is locked too where it can be; one that cannot be opened as a plain file is no earlier copy's
// (such a copy could not have opened it either) and never stops the start: it is moved aside and made afresh,
// or, where the folder cannot be changed, left as it is, the folder's own lock standing alone. -1 when no lock
// file is held.
int take_lock_file(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kLockFile;
  if (auto fd = open_lock_file(path)) return *fd;
  struct stat there {};
  if (::lstat(path.c_str(), &there) != 0) {
    vx::log("folder", "the lock file could not be made; the data folder's own lock stands alone");
    return -1;
  }
  const std::filesystem::path aside = vx::aside_name(path, ".unusable");
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    vx::log("folder", "the lock file could not be moved aside ({}); the data folder's own lock stands alone",
            std::strerror(errno));
    return -1;
  }
  vx::log("folder", "the lock file could not be used; it is kept as {} and made afresh",
          aside.filename().string());
  return open_lock_file(path).value_or(-1);
}

// Why the folder could not be made or opened, as the start ends with it.
std::string unavailable_sentence(const std::filesystem::path& folder, int error) {
  const std::string start = "Voxmere could not ";
  const std::string what = error == ENOENT || error == ENOSPC || error == EDQUOT ? "make" : "open";
  const std::string because = error == ENOSPC || error == EDQUOT ? " because the disk is full"
                              : error == EACCES || error == EPERM ? " because it is not allowed to use it"
                              : error == EROFS                     ? " because the drive can only be read"
                              : error == ENOTDIR                   ? " because part of its path is not a folder"
                                                                   : "";
  return start + what + " its data folder " + folder.string() + because + ", so this one did not start.";
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& folder) {
  const std::string path = (folder / kKnockSocket).string();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  int rc;
  do rc = ::poll(&ready, 1, timeout_ms);
  while (rc < 0 && errno == EINTR);
  return rc == 1;
}

// The first line the peer sends, up to a few bytes, within `wait` of the call.
std::string read_short_line(int fd, std::chrono::milliseconds wait) {
  const auto give_up = std::chrono::steady_clock::now() + wait;
  const auto time_left = [&give_up] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };
  std::string got;
  char buffer[16];
  while (got.size() < sizeof buffer && got.find('\n') == std::string::npos && wait_readable(fd, time_left())) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer - got.size(), 0);
    if (n <= 0) break;
    got.append(buffer, std::size_t(n));
  }
  return got;
}

bool send_all(int fd, std::string_view bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

void answer_one(int connection, const std::function<bool()>& bring_forward) {
  if (!same_user(connection)) {
    vx::log("folder", "a knock from another user was refused");
    return;
  }
  if (read_short_line(connection, kAskWait) != kAsk) return;
  send_all(connection, bring_forward() ? kAnswer : kNoWindowAnswer);
}

void answer_until_stop(int listener, std::filesystem::path socket_path, std::function<bool()> bring_forward) {
  do {
    for (int connection; (connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      answer_one(connection, bring_forward);
      ::close(connection);
    }
  } while (vx::sleep_unless_stopping(kKnockCheck));
  ::close(listener);
  std::error_code ignored;
  std::filesystem::remove(socket_path, ignored);
}

// One connection to the running copy's socket, or -1.
int connect_to(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

Claimed claim(const std::filesystem::path& folder) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  // The folder itself is locked first: no outside hand can remove, rename or replace it under a running copy the
  // way it can the lock file, and it can be locked on a drive that can only be read.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) {
    const int error = errno == ENOENT && made ? made.value() : errno;
    vx::log("folder", "the data folder could not be opened: {}", std::strerror(error));
    return {Claim::Unavailable, unavailable_sentence(folder, error)};
  }
  const std::string locked_sentence = "Voxmere could not lock the data folder " + folder.string() +
                                      ", so this one did not start.";
  if (const Claim taken = lock_or_close(folder_fd, "the data folder"); taken != Claim::Held)
    return {taken, taken == Claim::Unavailable ? locked_sentence : in_use_sentence(folder)};
  // Looked at again once open, before any file is made in it: the folder may have been made by another hand
  // between the start's first look and its open.
  if (auto unsafe = data_folder::unsafe_folder_refusal(folder)) {
    vx::log("folder", "the data folder can be changed by another user: nothing is opened in it");
    ::close(folder_fd);
    return {Claim::Unsafe, *unsafe};
  }
  int lock_file = take_lock_file(folder);
  if (lock_file >= 0) {
    const Claim taken = lock_or_close(lock_file, "the data folder's lock file");
    if (taken == Claim::InUse) {
      ::close(folder_fd);
      return {Claim::InUse, in_use_sentence(folder)};
    }
    if (taken != Claim::Held) lock_file = -1;  // closed: the folder's own lock stands alone
  }
  struct stat identity {};
  if (::fstat(folder_fd, &identity) == 0) vx::hold_folder_identity(folder, folder_fd, identity);
  vx::name_own_files(data_folder::own_files());
  held_folder = folder_fd;
  held_lock = lock_file;
  return {Claim::Held, {}};
}

std::string in_use_sentence(const std::filesystem::path& folder) {
  return "Another Voxmere is already using the data folder " + folder.string() + ", so this one did not start.";
}

Knock knock(const std::filesystem::path& folder) {
  const auto address = socket_address(folder);
  if (!address) return Knock::Unanswered;
  const auto give_up = std::chrono::steady_clock::now() + kKnockWait;
  int fd;
  while ((fd = connect_to(*address)) < 0) {
    if (std::chrono::steady_clock::now() >= give_up) return Knock::Unanswered;
    std::this_thread::sleep_for(kKnockRetry);
  }
  const std::string answer = send_all(fd, kAsk) ? read_short_line(fd, kAnswerWait) : std::string();
  ::close(fd);
  return answer == kAnswer ? Knock::Shown : answer == kNoWindowAnswer ? Knock::NoWindow : Knock::Unanswered;
}

bool answer_knocks(const std::filesystem::path& folder, std::function<bool()> bring_forward) {
  const auto address = socket_address(folder);
  if (!address) {
    vx::log("folder", "the data folder's path is too long for the knock socket; a second start cannot reach this one");
    return false;
  }
  const std::filesystem::path socket_path = folder / kKnockSocket;
  std::error_code ignored;
  std::filesystem::remove(socket_path, ignored);  // left by a copy that ended without its stop
  // Not blocking: the thread looks between its sleeps, which the stop cuts short.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(listener, 4) != 0) {
    vx::log("folder", "the knock socket could not be made: {}", std::strerror(errno));
    if (listener >= 0) ::close(listener);
    return false;
  }
  if (!vx::spawn_background("folder-knocks", [listener, socket_path, bring_forward = std::move(bring_forward)] {
        answer_until_stop(listener, socket_path, bring_forward);
      })) {
    ::close(listener);
    return false;
  }
  return true;
}

}  // namespace one_copy
