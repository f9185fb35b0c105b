#pragma once
// Entries that are not regular files, made under a name that a folder's reader looks for (a FIFO named like a
// backup, a link to one, a socket, a folder, a device node), and a way to run a reader that may block on one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace test_support {

enum class Special { Fifo, LinkToFifo, Socket, Folder, Device, LinkToFile };

struct SpecialCase {
  const char* label;
  Special kind;
};

inline constexpr SpecialCase kSpecialCases[] = {
    {"a FIFO", Special::Fifo},           {"a link to a FIFO", Special::LinkToFifo},
    {"a socket", Special::Socket},       {"a folder", Special::Folder},
    {"a device node", Special::Device},  {"a link to a regular file", Special::LinkToFile},
};

// Makes `path` as `kind`; false when this system does not let the test make it (a device node needs the right
// to make one). Links point at a sibling "<name>.target" (a FIFO, or a regular file holding `content`).
inline bool make_special(const std::filesystem::path& path, Special kind, const std::string& content = "x") {
  std::filesystem::path target = path;
  target += ".target";
  switch (kind) {
    case Special::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case Special::LinkToFifo: return ::mkfifo(target.c_str(), 0600) == 0 && ::symlink(target.c_str(), path.c_str()) == 0;
    case Special::Socket: {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      return bound;
    }
    case Special::Folder: return std::filesystem::create_directory(path);
    case Special::Device: return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;  // like /dev/null
    case Special::LinkToFile: {
      int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      bool written = fd >= 0 && ::write(fd, content.data(), content.size()) == ssize_t(content.size());
      if (fd >= 0) ::close(fd);
      return written && ::symlink(target.c_str(), path.c_str()) == 0;
    }
  }
  return false;
}

// Opens every FIFO of `folder` for writing and closes it again, which lets go a reader stuck in opening one.
inline void release_fifos(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_fifo(error)) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
}

// Runs `work` on a thread of its own: whether it finished within `limit`. A thread that did not is let go by
// opening the FIFOs of `folder`, then joined, so no test leaves a thread behind.
inline bool finishes_within(std::chrono::milliseconds limit, const std::filesystem::path& folder,
                            const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread thread([&] {
    work();
    done.set_value();
  });
  bool in_time = finished.wait_for(limit) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) release_fifos(folder);
  thread.join();
  return in_time;
}

}  // namespace test_support
