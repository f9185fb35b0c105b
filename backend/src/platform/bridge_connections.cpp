#include "platform/bridge_connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace bridge_connections {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to send a whole request head, or stay idle between two requests.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// The longest head the poller gathers; a longer one goes to a worker, whose reader refuses it.
constexpr std::size_t kHeadLimit = 64 * 1024;
// The longest body the poller gathers for a call; a longer one goes to a worker, whose reader refuses it.
constexpr std::size_t kBodyLimit = 32 * 1024 * 1024 + 64 * 1024;
// The longest chunk-size line of a chunked body (a size with its extensions).
constexpr std::size_t kChunkLineLimit = 1024;
// What the poller reads of one connection before it turns to the others.
constexpr std::size_t kReadPerTurn = 1024 * 1024;
// How long a worker waits for the next bytes of a body, and for a slow reader to take an answer.
constexpr int kBodyReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
// How often the poller looks at the time-outs and sends the streams' pings.
constexpr int kTurnMs = 250;
constexpr auto kPingInterval = std::chrono::seconds(15);
// A stream whose reader falls this far behind is let go (a page reconnects) rather than kept growing.
constexpr std::size_t kStreamBacklogLimit = 16 * 1024 * 1024;
// How long a connection closed after a refusal is read and dropped, so that its caller gets the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);

thread_local bool closing_after_answer = false;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// One frame of a chunked body.
std::string chunk(std::string_view data) {
  char size[24];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + std::string(data) + "\r\n";
}

int poll_one(int fd, short events, int timeout_ms) {
  pollfd one{fd, events, 0};
  int n;
  do n = ::poll(&one, 1, timeout_ms);
  while (n < 0 && errno == EINTR);
  return n;
}

void address_of(int fd, bool remote, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((remote ? ::getpeername(fd, raw, &length) : ::getsockname(fd, raw, &length)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// One connection on a worker: the bytes the poller read ahead, then the socket, with bounded waits both ways.
// A request whose body stopped short has nothing more to read: its reader fails at once and answers so.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string ahead, bool cut_short)
      : fd_(fd), ahead_(std::move(ahead)), cut_short_(cut_short) {}

  bool is_readable() const override {
    return at_ < ahead_.size() || (!cut_short_ && poll_one(fd_, POLLIN, kBodyReadTimeoutMs) > 0);
  }
  bool is_writable() const override { return poll_one(fd_, POLLOUT, kWriteTimeoutMs) > 0; }

  ssize_t read(char* out, size_t size) override {
    if (at_ < ahead_.size()) {
      const size_t n = std::min(size, ahead_.size() - at_);
      std::memcpy(out, ahead_.data() + at_, n);
      at_ += n;
      return ssize_t(n);
    }
    if (cut_short_ || poll_one(fd_, POLLIN, kBodyReadTimeoutMs) <= 0) return -1;
    ssize_t n;
    do n = ::recv(fd_, out, size, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
  }

  ssize_t write(const char* data, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  // What was read ahead past this request: the start of the next one.
  std::string rest() const { return ahead_.substr(std::min(at_, ahead_.size())); }

 private:
  int fd_;
  std::string ahead_;
  size_t at_ = 0;
  bool cut_short_;
};

}  // namespace

std::optional<std::string> Head::field(std::string_view lower_name) const {
  for (const auto& [name, value] : fields)
    if (name == lower_name) return value;
  return std::nullopt;
}

std::optional<size_t> body_length(const Head& head) {
  if (head.field("transfer-encoding").value_or("").find("chunked") != std::string::npos) return std::nullopt;
  const std::string length = head.field("content-length").value_or("0");
  for (const auto& [name, value] : head.fields)
    if (name == "content-length" && value != length) return 0;  // lengths that differ: refused as well
  size_t value = 0;
  for (char c : length) {
    if (c < '0' || c > '9') return 0;  // the worker's reader refuses it
    value = std::min(value * 10 + size_t(c - '0'), kBodyLimit + 1);
  }
  return value;
}

bool ChunkedScan::advance(std::string_view body) {
  while (!done) {
    if (in_trailer) {
      // Trailer fields, each a line, until the blank line that ends the body; together no longer than a head.
      const size_t eol = body.find("\r\n", at);
      if (eol == std::string_view::npos) return body.size() - trailer_from > kHeadLimit;
      if (eol - trailer_from > kHeadLimit) return true;
      done = eol == at;
      at = eol + 2;
      continue;
    }
    const size_t eol = body.find("\r\n", at);
    if (eol == std::string_view::npos) return body.size() - at > kChunkLineLimit;
    size_t size = 0, digits = 0;
    for (size_t i = at; i < eol && std::isxdigit(static_cast<unsigned char>(body[i])); ++i, ++digits) {
      if (size > kBodyLimit) return true;
      size = size * 16 + size_t(std::isdigit(static_cast<unsigned char>(body[i])) ? body[i] - '0'
                                                                                    : (body[i] | 0x20) - 'a' + 10);
    }
    if (digits == 0 || size > kBodyLimit) return true;
    if (size == 0) {
      in_trailer = true;
      at = trailer_from = eol + 2;
      continue;
    }
    if (body.size() < eol + 2 + size + 2) return false;
    at = eol + 2 + size + 2;
  }
  return true;
}

void ChunkedScan::drop_trailer(std::string& bytes) const {
  if (done && at - 2 > trailer_from) bytes.erase(trailer_from, at - 2 - trailer_from);
}

std::optional<Head> read_head(std::string_view bytes) {
  const size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view rest = bytes.substr(0, end + 2);
  auto next_line = [&]() {
    const size_t at = rest.find("\r\n");
    std::string_view line = rest.substr(0, at);
    rest.remove_prefix(at + 2);
    return line;
  };
  Head head;
  head.length = end + 4;
  const std::string_view request_line = next_line();
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
  if (first_space != std::string_view::npos) {
    head.method = std::string(request_line.substr(0, first_space));
    head.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  }
  while (!rest.empty()) {
    const std::string_view line = next_line();
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.fields.emplace_back(lower(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  return head;
}

struct Connections::State {
  explicit State(Options o) : options(std::move(o)), pool(options.workers) {}

  // A connection the poller holds until its head is whole (or, lingering, until it goes quiet).
  struct Waiting {
    std::string bytes;
    Clock::time_point deadline;
    bool lingering = false;
    // Once the head of a call has come, the bytes that make the whole request, or the scan of its chunks.
    std::optional<size_t> whole;
    std::optional<ChunkedScan> chunks;
  };
  // An event stream: what is still to be written to it.
  struct Stream {
    std::string out;
    bool waits_for_room = false;  // the poller also watches for room to write
  };

  Options options;
  httplib::ThreadPool pool;
  int epoll = -1, wake = -1;
  std::thread poller;
  std::mutex mutex;
  std::map<int, Waiting> waiting;
  std::map<int, Stream> streams;
  bool streams_ended = false;
  bool stopped = false;
  Clock::time_point next_ping = Clock::now() + kPingInterval;

  void start() {
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watch(wake, EPOLLIN, EPOLL_CTL_ADD);
    poller = std::thread([this] { run(); });
  }

  void watch(int fd, std::uint32_t events, int op) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    ::epoll_ctl(epoll, op, fd, &event);
  }

  void close_fd(int fd) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
  }

  // Under the lock.
  void drop_waiting(int fd) {
    waiting.erase(fd);
    close_fd(fd);
  }
  void drop_stream(int fd) {
    streams.erase(fd);
    close_fd(fd);
  }

  void wait_for_head(int fd, std::string ahead) {
    std::lock_guard lock(mutex);
    if (stopped) {
      ::close(fd);
      return;
    }
    waiting[fd] = Waiting{std::move(ahead), Clock::now() + kHeadTimeout, false};
    watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
    take_head(fd);  // a request sent right behind the last one may be here whole already
  }

  void linger(int fd) {
    ::shutdown(fd, SHUT_WR);
    std::lock_guard lock(mutex);
    if (stopped) {
      ::close(fd);
      return;
    }
    waiting[fd] = Waiting{{}, Clock::now() + kLingerTime, true};
    watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD);
  }

  // Under the lock: a whole head goes to a worker, or becomes an event stream.
  void take_head(int fd) {
    auto found = waiting.find(fd);
    if (found == waiting.end() || found->second.lingering) return;
    Waiting& w = found->second;
    std::optional<Head> head = read_head(w.bytes);
    if (!head && w.bytes.size() < kHeadLimit) return;
    if (head && !has_whole_request(*head, w)) return;
    std::string bytes = std::move(w.bytes);
    // The HTTP library reads no trailer fields; they carry nothing a call needs.
    if (w.chunks) w.chunks->drop_trailer(bytes);
    // A chunked body that cannot be read is refused from what came: no worker waits for more of it.
    const bool unreadable = w.chunks && !w.chunks->done;
    waiting.erase(found);
    if (head && options.opens_stream(*head)) {
      if (streams_ended) return close_fd(fd);
      open_stream(fd);
      return;
    }
    hand_over(fd, std::move(bytes), unreadable);
  }

  // Under the lock: the connection leaves the poller for a worker.
  void hand_over(int fd, std::string bytes, bool cut_short) {
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    pool.enqueue([this, fd, bytes = std::move(bytes), cut_short]() mutable { serve(fd, std::move(bytes), cut_short); });
  }

  // Under the lock: whether a call's body has come whole, so that no worker waits on a caller that sends it
  // slowly or never. Only an authorised call's body is gathered; any other request's is refused unread.
  bool has_whole_request(const Head& head, Waiting& w) {
    if (!options.takes_body(head)) return true;
    if (!w.whole && !w.chunks) {
      if (std::optional<size_t> length = body_length(head))
        w.whole = *length > kBodyLimit ? head.length : head.length + *length;
      else
        w.chunks = ChunkedScan{head.length};
      w.deadline = Clock::now() + kHeadTimeout;
    }
    if (w.whole) return w.bytes.size() >= *w.whole;
    return w.chunks->advance(w.bytes) || w.bytes.size() > kBodyLimit;
  }

  // On a worker: one request, then the connection goes back to the poller, or closes.
  void serve(int fd, std::string bytes, bool cut_short) {
    closing_after_answer = false;
    ConnectionStream stream(fd, std::move(bytes), cut_short);
    if (!options.serve(stream)) {
      ::close(fd);
    } else if (closing_after_answer) {
      linger(fd);
    } else {
      wait_for_head(fd, stream.rest());
    }
  }

  // Under the lock.
  void open_stream(int fd) {
    streams[fd].out =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        chunk(": connected\n\n");
    watch(fd, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD);
    flush(fd);
  }

  // Under the lock: writes what the stream's reader has room for; false when the stream was let go.
  bool flush(int fd) {
    Stream& stream = streams.at(fd);
    while (!stream.out.empty()) {
      const ssize_t n = ::send(fd, stream.out.data(), stream.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        stream.out.erase(0, size_t(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        drop_stream(fd);
        return false;
      }
    }
    const bool wants_room = !stream.out.empty();
    if (wants_room != stream.waits_for_room) {
      stream.waits_for_room = wants_room;
      watch(fd, EPOLLIN | EPOLLRDHUP | (wants_room ? EPOLLOUT : 0u), EPOLL_CTL_MOD);
    }
    return true;
  }

  // Under the lock: adds a frame to every stream.
  void send_to_streams(const std::string& frame) {
    const std::string framed = chunk(frame);
    std::vector<int> fds;
    for (const auto& [fd, stream] : streams) fds.push_back(fd);
    for (int fd : fds) {
      Stream& stream = streams.at(fd);
      stream.out += framed;
      if (stream.out.size() > kStreamBacklogLimit)
        drop_stream(fd);
      else
        flush(fd);
    }
  }

  // Under the lock: what a waiting connection sent; false when it closed.
  bool read_waiting(int fd, Waiting& w) {
    char buffer[16384];
    for (size_t taken = 0; taken < kReadPerTurn;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        taken += size_t(n);
        if (!w.lingering) {
          w.bytes.append(buffer, size_t(n));
          // A body that comes on keeps its connection.
          if (w.whole || w.chunks) w.deadline = Clock::now() + kHeadTimeout;
          if (w.bytes.size() >= (w.whole || w.chunks ? kBodyLimit : kHeadLimit)) break;
        }
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        return false;
      }
    }
    return true;
  }

  void on_event(int fd, std::uint32_t events) {
    if (auto w = waiting.find(fd); w != waiting.end()) {
      if (!read_waiting(fd, w->second)) return drop_waiting(fd);
      return take_head(fd);
    }
    if (!streams.count(fd)) return;
    if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
      // A stream's reader sends nothing: anything readable is its end.
      char byte;
      const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) ||
          (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)))
        return drop_stream(fd);
      if (n > 0) {
        char ignored[4096];
        (void)!::recv(fd, ignored, sizeof ignored, MSG_DONTWAIT);
      }
    }
    if (events & EPOLLOUT) flush(fd);
  }

  void on_turn() {
    const auto now = Clock::now();
    std::vector<int> expired;
    for (const auto& [fd, w] : waiting)
      if (w.deadline <= now) expired.push_back(fd);
    for (int fd : expired) {
      // A call whose body stopped coming is answered that it was not read whole; anything else just goes.
      Waiting& w = waiting.at(fd);
      if (w.whole || w.chunks) {
        std::string bytes = std::move(w.bytes);
        waiting.erase(fd);
        hand_over(fd, std::move(bytes), true);
      } else {
        drop_waiting(fd);
      }
    }
    if (now >= next_ping) {
      next_ping = now + kPingInterval;
      send_to_streams(": ping\n\n");
    }
  }

  void run() {
    epoll_event events[64];
    for (;;) {
      const int n = ::epoll_wait(epoll, events, 64, kTurnMs);
      std::lock_guard lock(mutex);
      if (stopped) return;
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake) {
          std::uint64_t count;
          (void)!::read(wake, &count, sizeof count);
          continue;
        }
        on_event(events[i].data.fd, events[i].events);
      }
      on_turn();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    if (poller.joinable()) poller.join();
    pool.shutdown();  // each worker finishes the request it serves; a connection it gives back is closed
    std::lock_guard lock(mutex);
    for (const auto& [fd, w] : waiting) ::close(fd);
    for (const auto& [fd, s] : streams) ::close(fd);
    waiting.clear();
    streams.clear();
    ::close(epoll);
    ::close(wake);
  }
};

Connections::Connections(Options options) : state_(std::make_shared<State>(std::move(options))) { state_->start(); }

Connections::~Connections() { stop(); }

void Connections::adopt(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  state_->wait_for_head(fd, {});
}

void Connections::broadcast(const std::string& frame) {
  std::lock_guard lock(state_->mutex);
  if (!state_->stopped) state_->send_to_streams(frame);
}

void Connections::close_streams() {
  std::lock_guard lock(state_->mutex);
  state_->streams_ended = true;
  if (state_->stopped) return;
  std::vector<int> fds;
  for (const auto& [fd, stream] : state_->streams) fds.push_back(fd);
  for (int fd : fds) state_->drop_stream(fd);
}

void Connections::stop() { state_->stop(); }

void Connections::close_after_answer() { closing_after_answer = true; }

}  // namespace bridge_connections
