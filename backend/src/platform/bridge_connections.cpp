#include "platform/bridge_connections.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "common/runtime.hpp"

namespace bridge_connections {
namespace {

using Clock = std::chrono::steady_clock;

// How long a connection may take to send a whole request head, or stay idle between two requests; and how long
// a call's body may pause.
constexpr auto kHeadTimeout = std::chrono::seconds(5);
// The bounds of a request head, held as its bytes come: its length, its count of fields and the length of one
// line, the request line among them (the HTTP library's own limit for a line and for an address: an address past
// it was left to a worker, which read on for a second head until the head's time ran out). A head past one is
// refused at once.
constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::size_t kFieldLimit = 100;
constexpr std::size_t kFieldLineLimit = 8 * 1024;
// The longest chunk-size line of a chunked body (a size with its extensions); its trailer fields together are
// bounded as a head is.
constexpr std::size_t kChunkLineLimit = 1024;
// What the poller reads of one connection, a piece at a time, before it turns to the others.
constexpr std::size_t kReadPerTurn = 1024 * 1024;
constexpr std::size_t kReadPiece = 16 * 1024;
// How long the reader of an answer may take nothing before its connection is let go.
constexpr auto kWriteTimeout = std::chrono::seconds(5);
// How often the poller looks at the time-outs and sends the streams' pings.
constexpr int kTurnMs = 250;
constexpr auto kPingInterval = std::chrono::seconds(15);
// A stream whose reader falls this far behind is let go (a page reconnects) rather than kept growing.
constexpr std::size_t kStreamBacklogLimit = 16 * 1024 * 1024;
// How long a connection closed after a refusal is read and dropped, so that its caller gets the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
// The new connections without the token held unread while every one without the token that the bridge holds is
// owed an answer: each takes the place of the next of those answered, whose connection then closes. They count
// among the connections held, so that their descriptors come out of the same bound; under a small bound they are
// at most half as many as the connections without the token, so that they never take the places left to calls.
constexpr std::size_t kNewcomersHeld = 64;
// How long a new connection without the token may wait for a place among those newcomers while they are all
// held: past it, it is closed unread. (Only then does the thread that takes connections wait at all.)
constexpr auto kRoomWait = std::chrono::seconds(2);
// The most connections taken from the listening socket with one given to `adopt`.
constexpr int kTakenTogether = 64;
// After a request that held this much (its body and its answer), the allocator's free memory is given back to
// the system: the pieces a call freed would otherwise stay in the process.
constexpr std::size_t kGiveBackAfter = 1024 * 1024;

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

// Sends what the socket takes now, never waiting: the count sent, or nothing when the connection has failed.
std::optional<size_t> send_some(int fd, const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return std::nullopt;
    }
  }
  return sent;
}

// A part of an answer that its reader has not taken yet: a share of bytes that outlive the worker.
struct Piece {
  std::shared_ptr<const std::string> bytes;
  size_t from, to;
};
using Unsent = std::deque<Piece>;

// Sends what the socket takes of `unsent`; false when the connection has failed. `wrote`: some bytes went.
bool send_unsent(int fd, Unsent& unsent, bool& wrote) {
  while (!unsent.empty()) {
    Piece& piece = unsent.front();
    const std::optional<size_t> sent = send_some(fd, piece.bytes->data() + piece.from, piece.to - piece.from);
    if (!sent) return false;
    wrote = wrote || *sent > 0;
    piece.from += *sent;
    if (piece.from < piece.to) return true;
    unsent.pop_front();
  }
  return true;
}

// A head read line by line as its bytes come, the way the HTTP library reads it: it ends at the first line
// after the request line that holds nothing but "\r\n". Each new byte is looked at once.
struct HeadScan {
  enum class State { More, Whole, TooLarge, TooManyFields, FieldTooLong, AddressTooLong };
  size_t line = 0;     // where the line being read starts
  size_t scanned = 0;  // how far the bytes have been looked at
  size_t lines = 0;    // the lines read, the request line first
  size_t length = 0;   // once whole: the head's bytes, its empty line included

  State advance(std::string_view bytes) {
    for (size_t eol; (eol = bytes.find('\n', scanned)) != std::string_view::npos; line = scanned = eol + 1) {
      const size_t size = eol + 1 - line;
      if (lines > 0 && size == 2 && bytes[line] == '\r') {
        length = eol + 1;
        return length > kHeadLimit ? State::TooLarge : State::Whole;
      }
      if (size > kFieldLineLimit) return lines > 0 ? State::FieldTooLong : State::AddressTooLong;
      if (++lines > kFieldLimit + 1) return State::TooManyFields;
    }
    scanned = bytes.size();
    if (bytes.size() > kHeadLimit) return State::TooLarge;
    if (bytes.size() - line > kFieldLineLimit) return lines > 0 ? State::FieldTooLong : State::AddressTooLong;
    return State::More;
  }
};

std::string head_refusal(HeadScan::State state) {
  switch (state) {
    case HeadScan::State::TooManyFields:
      return "The request's head has more than the " + std::to_string(kFieldLimit) + " fields the bridge takes.";
    case HeadScan::State::AddressTooLong:
      return "The request's address is too long: no command has a name of that length.";
    case HeadScan::State::FieldTooLong:
      return "A field of the request's head is longer than the " + std::to_string(kFieldLineLimit / 1024) +
             " KB the bridge takes.";
    default:
      return "The request's head is larger than the " + std::to_string(kHeadLimit / 1024) + " KB the bridge takes.";
  }
}

// A whole head: its request line and the fields the HTTP library reads from it (a line without its "\r" is
// skipped by it, and so here).
Head read_head(std::string_view bytes) {
  Head head;
  size_t at = 0;
  auto next_line = [&]() {
    const size_t eol = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
    at = eol == std::string_view::npos ? bytes.size() : eol + 1;
    return line;
  };
  const std::string_view request_line = trimmed(next_line());
  const size_t first_space = request_line.find(' ');
  const size_t second_space = request_line.find(' ', first_space == std::string_view::npos ? 0 : first_space + 1);
  if (first_space != std::string_view::npos) {
    head.method = std::string(request_line.substr(0, first_space));
    head.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  }
  while (at < bytes.size()) {
    std::string_view line = next_line();
    if (line.empty() || line.back() != '\r') continue;
    line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    head.fields.emplace_back(lower(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
  }
  return head;
}

// An authorised call's body, gathered as its bytes come: the bytes its length announces, or its chunks decoded
// as they come. It is held once and never past the limit: a body announced or sent past it is not kept.
class BodyReader {
 public:
  BodyReader(const Head& head, size_t limit) : limit_(limit) {
    if (names_chunked(head.field("transfer-encoding").value_or(""))) {
      chunked_ = true;
      return;
    }
    // Another encoding, lengths that differ or a length that is no number are refused by the worker before any
    // body is read.
    const std::string length = head.field("content-length").value_or("0");
    for (const auto& [name, value] : head.fields)
      if (name == "content-length" && value != length) {
        end(Body::Kind::Whole);
        return;
      }
    size_t value = 0;
    for (char c : length) {
      if (c < '0' || c > '9') {
        end(Body::Kind::Whole);
        return;
      }
      value = std::min(value * 10 + size_t(c - '0'), limit_ + 1);
    }
    if (value > limit_) {
      end(Body::Kind::TooLarge);
      return;
    }
    body_.bytes.reserve(value);
    remaining_ = value;
    done_ = value == 0;
  }

  bool done() const { return done_; }

  // Takes the body's part of `bytes`: the count it took (what follows belongs to the next request).
  size_t feed(std::string_view bytes) {
    size_t used = 0;
    while (!done_ && used < bytes.size()) {
      if (step_ == Step::Data || !chunked_) {
        const size_t n = std::min(remaining_, bytes.size() - used);
        append(bytes.substr(used, n));
        used += n;
        remaining_ -= n;
        if (remaining_ > 0) continue;
        if (!chunked_) done_ = true;
        step_ = Step::DataEnd;
        continue;
      }
      const size_t eol = bytes.find('\n', used);
      const size_t taken = (eol == std::string_view::npos ? bytes.size() : eol + 1) - used;
      line_.append(bytes.substr(used, taken));
      used += taken;
      if (line_.size() > line_limit()) {
        end(Body::Kind::Unreadable);
      } else if (eol != std::string_view::npos) {
        end_line();
      }
    }
    return used;
  }

  // The body; one that has not come whole, or that cannot be read, is unreadable.
  Body take() {
    if (!done_) end(Body::Kind::Unreadable);
    return std::move(body_);
  }

 private:
  enum class Step { Size, Data, DataEnd, Trailer };

  size_t line_limit() const {
    if (step_ == Step::Size) return kChunkLineLimit;
    if (step_ == Step::DataEnd) return 2;
    return kHeadLimit - trailer_;
  }

  void end_line() {
    const std::string line = std::exchange(line_, {});
    if (line.size() < 2 || line[line.size() - 2] != '\r') return end(Body::Kind::Unreadable);
    if (step_ == Step::DataEnd) {
      step_ = Step::Size;
    } else if (step_ == Step::Trailer) {
      // Trailer fields carry nothing a call needs: they are read and let go.
      if (line.size() == 2) return end(Body::Kind::Whole);
      trailer_ += line.size();
    } else {
      size_t size = 0, digits = 0;
      for (; digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])); ++digits) {
        const char c = line[digits];
        size = size * 16 + size_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        if (size > limit_ - body_.bytes.size()) return end(Body::Kind::TooLarge);
      }
      if (digits == 0) return end(Body::Kind::Unreadable);
      remaining_ = size;
      step_ = size == 0 ? Step::Trailer : Step::Data;
    }
  }

  void append(std::string_view data) {
    vx::Bytes& bytes = body_.bytes;
    if (bytes.size() + data.size() > bytes.capacity())
      bytes.reserve(std::min(limit_, std::max(bytes.size() + data.size(), 2 * bytes.capacity())));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }

  void end(Body::Kind kind) {
    done_ = true;
    body_.kind = kind;
    if (kind != Body::Kind::Whole) vx::Bytes().swap(body_.bytes);
  }

  size_t limit_;
  bool chunked_ = false;
  bool done_ = false;
  Step step_ = Step::Size;
  size_t remaining_ = 0;  // of the length, or of the chunk being read
  size_t trailer_ = 0;    // the trailer's bytes so far
  std::string line_;      // a chunk-size line, a chunk's end or a trailer line, until its "\n"
  Body body_;
};

// One request on a worker: its head as the poller gathered it (nothing more is read from the socket; its body,
// if any, was gathered too), and its answer, written as far as the socket takes it at once. What the reader has
// not taken is kept for the poller, so that a slow reader never holds the worker.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string head, std::optional<Body> body)
      : fd_(fd), head_(std::move(head)), body_(std::move(body)) {}

  bool is_readable() const override { return at_ < head_.size(); }
  bool is_writable() const override { return !failed_; }

  ssize_t read(char* out, size_t size) override {
    if (at_ >= head_.size()) return -1;
    const size_t n = std::min(size, head_.size() - at_);
    std::memcpy(out, head_.data() + at_, n);
    at_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* data, size_t size) override {
    if (failed_) return -1;
    size_t sent = 0;
    if (unsent_.empty()) {
      const std::optional<size_t> n = send_some(fd_, data, size);
      if (!n) {
        failed_ = true;
        return -1;
      }
      sent = *n;
    }
    if (sent < size) keep(data + sent, size - sent);
    return ssize_t(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  bool failed() const { return failed_; }
  Unsent take_unsent() { return std::move(unsent_); }
  size_t copied() const { return copied_; }
  std::optional<Body>& gathered() { return body_; }

  bool closes = false;                      // the connection closes once the answer is written
  std::shared_ptr<const std::string> held;  // the bytes the answer's body is written from, when they are shared

 private:
  // What the socket did not take: a share of the answer's own bytes when they are held, else a copy.
  void keep(const char* data, size_t size) {
    const std::less<const char*> before;
    if (held && !before(data, held->data()) && !before(held->data() + held->size(), data + size)) {
      const size_t from = size_t(data - held->data());
      unsent_.push_back({held, from, from + size});
      return;
    }
    unsent_.push_back({std::make_shared<const std::string>(data, size), 0, size});
    copied_ += size;
  }

  int fd_;
  std::string head_;
  size_t at_ = 0;
  bool failed_ = false;
  std::optional<Body> body_;
  Unsent unsent_;
  size_t copied_ = 0;
};

thread_local ConnectionStream* serving = nullptr;

}  // namespace

bool names_chunked(std::string_view encoding) {
  encoding = trimmed(encoding);
  return encoding.size() == 7 && lower(encoding) == "chunked";
}

std::optional<std::string> Head::field(std::string_view lower_name) const {
  for (const auto& [name, value] : fields)
    if (name == lower_name) return value;
  return std::nullopt;
}

struct Connections::State {
  explicit State(Options o) : options(std::move(o)), pool(static_cast<unsigned>(std::max<std::size_t>(options.workers, 1))) {}

  // A connection the poller holds until its request is whole (or, lingering, until it goes quiet).
  struct Waiting {
    Clock::time_point deadline;
    bool lingering = false;
    bool first = false;  // a new connection, whose first request may be on its way
    std::string head;    // the head's bytes so far
    HeadScan scan;
    bool authorization_come = false;  // the head's first Authorization field has come whole
    std::optional<Head> parsed;       // once the head is whole
    std::optional<BodyReader> body;   // once an authorised call's head is whole
    std::string rest;                 // what came past the request: the start of the next one
  };
  // What the connection does once its answer is written.
  enum class After { Next, Linger, Close };
  // An answer the poller finishes writing.
  struct Answering {
    Unsent unsent;
    Clock::time_point deadline;
    After after;
    std::string rest;
  };
  // An event stream: what is still to be written to it.
  struct Stream {
    std::string out;
    bool waits_for_room = false;  // the poller also watches for room to write
  };
  // A whole request, on its way to a worker.
  struct Request {
    int fd;
    std::string head, rest;
    std::optional<Body> body;
  };
  // The lines of connections without the token that may be dropped, in the order they are dropped from: those
  // never answered (an idle or slow head, or one lingering after a refusal), then those kept alive between two
  // requests, as a browser keeps them for a page's next file.
  enum Line { kFresh, kKeptAlive, kLines };
  // A connection the bridge holds, counted from its accept to its close. One that has not shown the token has a
  // place in a line while it may be dropped, taken when it came and again when a request begins or an answer
  // ends: the first in a line has waited longest for a sign of a request. It has none while a whole request of
  // its own waits for a worker or is with one: a connection is never dropped with a request unanswered.
  struct Held {
    bool shown_token = false;
    bool answered = false;  // a worker has answered one of its requests
    std::optional<std::uint64_t> place;
    Line line = kFresh;
  };
  // A whole request without the token, waiting for one of the workers such requests may take.
  struct Queued {
    std::shared_ptr<Request> request;
    std::uint64_t turn;
  };

  Options options;
  // A worker waiting for a call's answer lends its place to a stand-in (Runtime::WaitingOutside), so that calls
  // waiting on slow work never hold every worker.
  vx::Runtime pool;
  int epoll = -1, wake = -1;
  std::thread poller;
  std::mutex mutex;
  std::map<int, Waiting> waiting;
  std::map<int, Answering> answering;
  std::map<int, Stream> streams;
  std::map<int, Held> held;
  std::map<std::uint64_t, int> lines[kLines];  // each by place
  std::uint64_t next_place = 0;
  size_t held_without_token = 0;  // every connection held that has not shown the token, wherever it is
  std::map<int, Queued> queued;   // by connection
  std::map<std::uint64_t, int> turns;  // the queued requests, by turn
  std::uint64_t next_turn = 0;
  size_t without_token_with_workers = 0;  // requests without the token handed to workers and not yet given back
  std::condition_variable room;           // the newcomers have room again, or the bridge ends
  // New connections without the token, unread, in the order they came, until a place is theirs (not in `held`).
  std::deque<int> newcomers;
  int listening = -1;  // the socket `adopt` takes more waiting connections from
  bool streams_ended = false;
  bool stopped = false;
  std::optional<std::string> last_refusal;  // once set, the poller answers every request with it
  size_t with_workers = 0;                  // requests handed to workers and not yet given back
  std::condition_variable workers_idle;
  std::atomic<bool> give_back{false};
  Clock::time_point next_ping = Clock::now() + kPingInterval;

  void start() {
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    watch(wake, EPOLLIN);
    poller = std::thread([this] { run(); });
  }

  // Watches `fd` for `events`, whether or not it was watched before.
  void watch(int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (::epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &event) != 0 && errno == ENOENT)
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
  }

  void close_fd(int fd) {
    leave_line(fd);
    unqueue(fd);
    if (const auto found = held.find(fd); found != held.end()) {
      if (!found->second.shown_token) --held_without_token;
      held.erase(found);
    }
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
  }

  // Under the lock: a connection without the token takes the last place in the line.
  void take_place(int fd) {
    const auto found = held.find(fd);
    if (found == held.end() || found->second.shown_token) return;
    leave_line(fd);
    found->second.place = next_place++;
    const auto w = waiting.find(fd);
    const bool lingers = w != waiting.end() && w->second.lingering;
    found->second.line = found->second.answered && !lingers ? kKeptAlive : kFresh;
    lines[found->second.line][*found->second.place] = fd;
  }

  // Under the lock.
  void leave_line(int fd) {
    const auto found = held.find(fd);
    if (found == held.end() || !found->second.place) return;
    lines[found->second.line].erase(*found->second.place);
    found->second.place.reset();
  }

  // Under the lock: the first connection of a line, if it holds one.
  std::optional<int> first_in(Line line) const {
    if (lines[line].empty()) return std::nullopt;
    return lines[line].begin()->second;
  }

  // How many newcomers may be held: never so many that they and the connections without the token fill every
  // place, which the calls that carry the token need.
  size_t most_newcomers() const { return std::min(kNewcomersHeld, options.most_without_token / 2); }

  // Under the lock: whether the connections held, the newcomers among them, are at their bound.
  bool all_places_taken() const { return held.size() + newcomers.size() >= options.most_connections; }
  // Under the lock: whether the connections held are at a bound for one more without the token.
  bool full() const { return all_places_taken() || held_without_token >= options.most_without_token; }

  // Under the lock: whether a waiting connection has sent something not yet read, or its end.
  bool sent_more(int fd) const {
    const auto w = waiting.find(fd);
    if (w == waiting.end() || w->second.lingering) return false;
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }

  // Under the lock: one connection without the token that owes nothing goes: the first of those never answered,
  // so that each new connection outlasts as many newer ones as the line holds, else the first kept alive between
  // two requests. One whose request has come is read instead (it is owed an answer now, or takes its place anew
  // with its first bytes); it goes only if it is still first once read. False when none may go: every connection
  // without the token holds a request, with the workers or waiting for them.
  bool drop_one_idle() {
    for (const Line line : {kFresh, kKeptAlive})
      while (const std::optional<int> first = first_in(line)) {
        if (sent_more(*first)) {
          read_waiting(*first);
          if (!held.count(*first)) return true;  // what had come was its end
          if (first_in(line) != first) continue;
        }
        drop(*first);
        return true;
      }
    return false;
  }

  // Under the lock: room for a new connection whose head shows the token, made at once: it never waits behind
  // those without it. False only when the bridge holds all it may and none of it may go.
  bool room_for_caller() {
    while (all_places_taken())
      if (stopped || !drop_one_idle()) return false;
    return true;
  }

  // Under the lock: room for one more connection without the token, made at once by one that owes nothing going.
  bool room_without_token() {
    while (full())
      if (stopped || !drop_one_idle()) return false;
    return true;
  }

  // Under the lock: the bridge holds a new connection from now on and reads what it has sent.
  void place(int fd) {
    held[fd];
    ++held_without_token;
    wait_for_head(fd, {});
    waiting.at(fd).first = true;
    // A caller's head is often here with its connection: read now, it no longer waits in the line of those that
    // sent nothing, which new connections push out; and a caller's shows the token at once.
    read_waiting(fd);
  }

  // Under the lock: the newcomers the bridge has room for now take their places, in the order they came.
  void place_newcomers() {
    const size_t before = newcomers.size();
    while (!newcomers.empty() && room_without_token()) {
      const int fd = newcomers.front();
      newcomers.pop_front();
      place(fd);
    }
    if (newcomers.size() < before) room.notify_all();
  }

  // Under the lock: a new connection without the token is placed, or else waits among the newcomers, behind any
  // that came before it. Only while they are all held does the thread that takes connections wait for room among
  // them, at most kRoomWait; when none has gone by then, or the bridge ends, the connection is closed unread.
  void take_without_token(int fd, std::unique_lock<std::mutex>& lock) {
    place_newcomers();
    if (newcomers.empty() && room_without_token()) return place(fd);
    if (newcomers.size() >= most_newcomers())
      room.wait_until(lock, Clock::now() + kRoomWait,
                      [this] { return stopped || last_refusal || newcomers.size() < most_newcomers(); });
    if (!stopped) place_newcomers();
    if (stopped || newcomers.size() >= most_newcomers()) {
      ::close(fd);
      return;
    }
    newcomers.push_back(fd);
    place_newcomers();
  }

  // Whether the whole lines of a head, come so far, show the token. A later line never changes what they show:
  // the request line holds a page's query, and the first Authorization field is the one the HTTP library reads.
  bool lines_show_token(std::string_view head) const {
    const size_t end = head.rfind('\n');
    return end != std::string_view::npos && options.shows_token(read_head(head.substr(0, end + 1)));
  }

  // Whether the lines of a head still coming that ended in this read show the token: looked at only when they
  // hold the request line or the first Authorization field, so that a head that trickles in is read once.
  bool new_lines_show_token(Waiting& w, size_t from) const {
    bool look = false;
    for (size_t at = from; at < w.scan.line; at = w.head.find('\n', at) + 1) {
      if (at == 0) {
        look = true;
      } else if (!w.authorization_come && lower(std::string_view(w.head).substr(at, 14)) == "authorization:") {
        look = w.authorization_come = true;
      }
    }
    return look && lines_show_token(w.head);
  }

  // Under the lock: a connection has shown the token; it is never dropped for room from now on.
  void token_shown(int fd) {
    leave_line(fd);
    if (!std::exchange(held.at(fd).shown_token, true)) --held_without_token;
  }

  // Whether the head already come on a new connection shows the token, read without taking it: a caller whose
  // head comes slowly shows it with its first lines, long before its head is whole.
  bool head_shows_token(int fd) const {
    char buffer[kReadPiece];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_PEEK);
    if (n <= 0) return false;
    const std::string_view bytes(buffer, size_t(n));
    HeadScan scan;
    const HeadScan::State state = scan.advance(bytes);
    if (state == HeadScan::State::Whole) return lines_show_token(bytes.substr(0, scan.length));
    return state == HeadScan::State::More && lines_show_token(bytes);
  }

  // Under the lock: a connection just taken from the listening socket. One whose head shows the token takes a place
  // at once; one without waits its turn with those like it, however many came before it.
  void take_new(int fd, std::unique_lock<std::mutex>& lock) {
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    if (stopped) {
      ::close(fd);
    } else if (!head_shows_token(fd)) {
      take_without_token(fd, lock);
    } else if (room_for_caller()) {
      place(fd);
    } else {
      ::close(fd);
    }
  }

  // Under the lock: a connection goes, wherever the poller holds it.
  void drop(int fd) {
    waiting.erase(fd);
    answering.erase(fd);
    close_fd(fd);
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

  // Under the lock: the connection waits for its next head; a request sent right behind the last one may be
  // here whole already.
  void wait_for_head(int fd, const std::string& ahead) {
    Waiting& w = waiting[fd];
    w = Waiting{};
    w.deadline = Clock::now() + kHeadTimeout;
    watch(fd, EPOLLIN | EPOLLRDHUP);
    take_place(fd);
    if (!ahead.empty()) take(fd, ahead);
  }

  // Under the lock.
  void linger(int fd) {
    ::shutdown(fd, SHUT_WR);
    Waiting& w = waiting[fd];
    w = Waiting{};
    w.deadline = Clock::now() + kLingerTime;
    w.lingering = true;
    watch(fd, EPOLLIN | EPOLLRDHUP);
    take_place(fd);
  }

  // Under the lock.
  void after_answer(int fd, After after, const std::string& rest) {
    if (after == After::Close) return close_fd(fd);
    if (after == After::Linger) return linger(fd);
    wait_for_head(fd, rest);
  }

  // Under the lock: bytes a waiting connection sent, taken into its head, its body or what follows them.
  void take(int fd, std::string_view bytes) {
    Waiting& w = waiting.at(fd);
    if (w.lingering) return;
    std::string past_head;
    if (!w.parsed) {
      if (w.head.empty()) take_place(fd);
      const size_t from = w.scan.line;
      w.head.append(bytes);
      const HeadScan::State state = w.scan.advance(w.head);
      if (state == HeadScan::State::More) {
        if (!held.at(fd).shown_token && new_lines_show_token(w, from)) token_shown(fd);
        return;
      }
      if (state != HeadScan::State::Whole) return refuse_head(fd, state);
      past_head = w.head.substr(w.scan.length);
      w.head.resize(w.scan.length);
      w.parsed = read_head(w.head);
      if (options.shows_token(*w.parsed)) token_shown(fd);
      if (options.takes_body(*w.parsed)) {
        w.body.emplace(*w.parsed, options.body_limit);
        w.deadline = Clock::now() + kHeadTimeout;
      }
      bytes = past_head;
    }
    if (w.body && !w.body->done()) bytes.remove_prefix(w.body->feed(bytes));
    w.rest.append(bytes);
    if (!w.body || w.body->done()) dispatch(fd);
  }

  // Under the lock: a head past its bounds is answered here, and its connection closed.
  void refuse_head(int fd, HeadScan::State state) {
    waiting.erase(fd);
    const char* status =
        state == HeadScan::State::AddressTooLong ? "414 URI Too Long" : "431 Request Header Fields Too Large";
    refuse(fd, status, "{\"error\":\"" + head_refusal(state) + "\"}");
  }

  // Under the lock: the poller answers `fd` itself with a JSON body, and closes the connection after it.
  void refuse(int fd, const std::string& status, const std::string& body) {
    auto answer = std::make_shared<const std::string>(
        "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    answer_later(fd, Unsent{Piece{answer, 0, answer->size()}}, After::Linger, {});
  }

  // Under the lock: a whole request goes to a worker, or becomes an event stream.
  void dispatch(int fd) {
    auto node = waiting.extract(fd);
    Waiting& w = node.mapped();
    if (options.opens_stream(*w.parsed)) {
      if (streams_ended) return close_fd(fd);
      return open_stream(fd);
    }
    if (last_refusal) return refuse(fd, "400 Bad Request", *last_refusal);
    auto request = std::make_shared<Request>();
    request->fd = fd;
    request->head = std::move(w.head);
    request->rest = std::move(w.rest);
    if (w.body) request->body = w.body->take();
    ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
    if (held.at(fd).shown_token) return hand_over(std::move(request), false);
    queue_without_token(std::move(request));
  }

  // Under the lock: a request without the token waits, in its turn, for one of the workers such requests may
  // take; its connection is not dropped meanwhile.
  void queue_without_token(std::shared_ptr<Request> request) {
    const int fd = request->fd;
    leave_line(fd);
    const std::uint64_t turn = next_turn++;
    turns[turn] = fd;
    queued[fd] = Queued{std::move(request), turn};
    hand_on();
  }

  // Under the lock.
  void unqueue(int fd) {
    const auto found = queued.find(fd);
    if (found == queued.end()) return;
    turns.erase(found->second.turn);
    queued.erase(found);
  }

  // Under the lock: the queued requests without the token that their share of the workers has room for.
  void hand_on() {
    while (without_token_with_workers < options.workers_without_token && !queued.empty()) {
      const int fd = turns.begin()->second;
      std::shared_ptr<Request> request = queued.at(fd).request;
      unqueue(fd);
      hand_over(std::move(request), true);
    }
  }

  // Under the lock: every queued request is answered with the last refusal.
  void refuse_queued() {
    while (!queued.empty()) {
      const int fd = queued.begin()->first;
      unqueue(fd);
      refuse(fd, "400 Bad Request", *last_refusal);
    }
  }

  // Under the lock: the request goes to the workers' queue.
  void hand_over(std::shared_ptr<Request> request, bool without_token) {
    leave_line(request->fd);  // a worker's now
    ++with_workers;
    if (without_token) ++without_token_with_workers;
    pool.spawn([this, request, without_token] {
      serve(*request);
      std::lock_guard lock(mutex);
      if (without_token) {
        --without_token_with_workers;
        if (!stopped) hand_on();
      }
      // The connection closed after its answer, or owes nothing any more: the next newcomer takes its place.
      if (!stopped) place_newcomers();
      if (--with_workers == 0) workers_idle.notify_all();
    });
  }

  // On a worker: one request, then the connection goes back to the poller, with what its reader has not yet
  // taken of the answer.
  void serve(Request& request) {
    const size_t body_size = request.body ? request.body->bytes.size() : 0;
    ConnectionStream stream(request.fd, std::move(request.head), std::move(request.body));
    serving = &stream;
    const bool served = options.serve(stream);
    serving = nullptr;
    After after = !served ? After::Close : stream.closes ? After::Linger : After::Next;
    const size_t answer_size = stream.held ? stream.held->size() : 0;
    if (body_size + answer_size + stream.copied() >= kGiveBackAfter) give_back = true;
    std::lock_guard lock(mutex);
    if (stopped || stream.failed()) return close_fd(request.fd);
    Held& h = held.at(request.fd);
    h.answered = true;
    // Newcomers wait for room: this one, answered, makes it. (Closing every answered one at a bound would only
    // speed the flood's own turnover.)
    if (!h.shown_token && after == After::Next && !newcomers.empty()) after = After::Close;
    Unsent unsent = stream.take_unsent();
    if (!unsent.empty()) return answer_later(request.fd, std::move(unsent), after, request.rest);
    after_answer(request.fd, after, request.rest);
  }

  // Under the lock: the poller writes the rest of an answer as its reader takes it.
  void answer_later(int fd, Unsent unsent, After after, std::string rest) {
    answering[fd] = Answering{std::move(unsent), Clock::now() + kWriteTimeout, after, std::move(rest)};
    watch(fd, EPOLLOUT);
    take_place(fd);
    write_answer(fd);
  }

  // Under the lock.
  void write_answer(int fd) {
    Answering& a = answering.at(fd);
    bool wrote = false;
    if (!send_unsent(fd, a.unsent, wrote)) {
      answering.erase(fd);
      return close_fd(fd);
    }
    if (wrote) a.deadline = Clock::now() + kWriteTimeout;
    if (!a.unsent.empty()) return;
    auto node = answering.extract(fd);
    after_answer(fd, node.mapped().after, node.mapped().rest);
  }

  // Under the lock.
  void open_stream(int fd) {
    streams[fd].out =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\nConnection: close\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        chunk(": connected\n\n");
    flush(fd);
  }

  // Under the lock: writes what the stream's reader has room for; false when the stream was let go.
  bool flush(int fd) {
    Stream& stream = streams.at(fd);
    const std::optional<size_t> sent = send_some(fd, stream.out.data(), stream.out.size());
    if (!sent) {
      drop_stream(fd);
      return false;
    }
    stream.out.erase(0, *sent);
    stream.waits_for_room = !stream.out.empty();
    watch(fd, EPOLLIN | EPOLLRDHUP | (stream.waits_for_room ? EPOLLOUT : 0u));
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

  // Under the lock: what a waiting connection sent, until its request is whole or it closed.
  void read_waiting(int fd) {
    char buffer[kReadPiece];
    for (size_t taken = 0; taken < kReadPerTurn;) {
      const auto found = waiting.find(fd);
      if (found == waiting.end()) return;  // whole, or refused
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        taken += size_t(n);
        // A body that comes on keeps its connection.
        if (found->second.body) found->second.deadline = Clock::now() + kHeadTimeout;
        take(fd, std::string_view(buffer, size_t(n)));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        return drop_waiting(fd);
      }
    }
  }

  void on_event(int fd, std::uint32_t events) {
    if (waiting.count(fd)) return read_waiting(fd);
    if (answering.count(fd)) {
      if (events & (EPOLLERR | EPOLLHUP)) {
        answering.erase(fd);
        return close_fd(fd);
      }
      return write_answer(fd);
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
      if (waiting.at(fd).body)
        dispatch(fd);
      else
        drop_waiting(fd);
    }
    expired.clear();
    for (const auto& [fd, a] : answering)
      if (a.deadline <= now) expired.push_back(fd);
    for (int fd : expired) {
      answering.erase(fd);
      close_fd(fd);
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
      {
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
        if (!stopped) place_newcomers();
      }
#ifdef __GLIBC__
      if (give_back.exchange(false)) ::malloc_trim(0);
#endif
    }
  }

  // Under the lock: a request its caller sent that the poller has not answered yet, or an answer not yet written.
  bool answers_owed() const {
    if (!answering.empty() || !newcomers.empty()) return true;
    return std::any_of(waiting.begin(), waiting.end(), [](const auto& entry) {
      const Waiting& w = entry.second;
      return !w.lingering && (w.first || !w.head.empty());
    });
  }

  void stop(Clock::time_point answer_until) {
    // Once every request is refused, the requests that were still coming when the listening ended are answered
    // too, rather than dropped unread: a connection closed before its request comes is reset when the request
    // does, and its caller reads no answer.
    while (Clock::now() < answer_until) {
      {
        std::lock_guard lock(mutex);
        if (stopped || !last_refusal || !answers_owed()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
      std::lock_guard lock(mutex);
      if (stopped) return;
      stopped = true;
      room.notify_all();  // a new connection waiting among the newcomers is closed
    }
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
    if (poller.joinable()) poller.join();
    pool.shutdown();  // each worker finishes the request it serves; a connection it gives back is closed
    std::lock_guard lock(mutex);
    for (const auto& [fd, w] : waiting) ::close(fd);
    for (const auto& [fd, a] : answering) ::close(fd);
    for (const auto& [fd, s] : streams) ::close(fd);
    for (const auto& [fd, q] : queued) ::close(fd);
    for (int fd : newcomers) ::close(fd);
    newcomers.clear();
    queued.clear();
    turns.clear();
    waiting.clear();
    answering.clear();
    streams.clear();
    held.clear();
    for (auto& line : lines) line.clear();
    ::close(epoll);
    ::close(wake);
  }
};

Connections::Connections(Options options) : state_(std::make_shared<State>(std::move(options))) { state_->start(); }

Connections::~Connections() { stop(); }

void Connections::adopt(int fd) {
  std::unique_lock lock(state_->mutex);
  State& s = *state_;
  for (int taken = 0;; ++taken) {
    s.take_new(fd, lock);
    // The next waiting connection, while one can be taken without waiting for room.
    if (taken + 1 >= kTakenTogether || s.listening < 0 || s.stopped || s.last_refusal) return;
    if (s.newcomers.size() >= s.most_newcomers()) return;
    pollfd ready{s.listening, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) return;
    fd = ::accept4(s.listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
  }
}

void Connections::take_also_from(int listening) {
  std::lock_guard lock(state_->mutex);
  if (!state_->last_refusal) state_->listening = listening;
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

bool Connections::refuse_from_now(std::string refusal, std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->last_refusal = std::move(refusal);
  if (!state_->stopped) state_->refuse_queued();
  state_->room.notify_all();
  return state_->workers_idle.wait_for(lock, limit, [this] { return state_->with_workers == 0; });
}

void Connections::stop(std::chrono::steady_clock::time_point answer_until) { state_->stop(answer_until); }

void Connections::close_after_answer() {
  if (serving) serving->closes = true;
}

std::optional<Body> Connections::take_body() {
  if (!serving) return std::nullopt;
  return std::exchange(serving->gathered(), std::nullopt);
}

void Connections::answer_from(std::shared_ptr<const std::string> bytes) {
  if (serving) serving->held = std::move(bytes);
}

}  // namespace bridge_connections
