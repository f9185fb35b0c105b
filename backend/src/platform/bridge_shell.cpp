#include "platform/bridge_shell.hpp"

#include <httplib.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <linux/filter.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/descriptors.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/runtime.hpp"
#include "common/threads.hpp"
#include "platform/bridge_connections.hpp"
#include "platform/open_files.hpp"
#include "platform/tcp_sockets.hpp"

namespace bridge_shell {
namespace {

// Where a call stands: waiting for the main thread, taken by it (its body answers), or refused unrun.
enum class CallTurn { Waiting, Started, Refused };

using bridge_connections::Connections;

// How long the system holds a new connection that has sent nothing before the bridge takes it anyway.
constexpr int kDeferAcceptSeconds = 1;

// The HTTP library's server reads and answers requests; its connections are held by bridge_connections, which
// hands a worker one request at a time.
class LoopbackServer : public httplib::Server {
 public:
  std::function<void(socket_t)> on_connection;

  // One request read from the stream and answered; false when the connection cannot go on. Every answer is sent
  // whole: the library takes a range past the end of an answer's bytes as it is asked, and nothing here needs one.
  bool serve_one(httplib::Stream& stream) {
    bool closed = false;
    const bool answered = process_whole(*this, stream, closed);
    if (closed) Connections::close_after_answer();
    return answered;
  }
  // The library listens with a short queue of connections not yet taken: a burst of callers would be refused.
  // A connection is taken once its first bytes are there (or after kDeferAcceptSeconds): taken before them, a
  // browser's fresh connection waited among those that send nothing, the first to be dropped under a flood.
  void prepare_listening() {
    ::listen(svr_sock_, SOMAXCONN);
    const int seconds = kDeferAcceptSeconds;
    ::setsockopt(svr_sock_, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
  }
  socket_t listening_socket() const { return svr_sock_; }
  // From now on no new connection opens: the socket drops every opening segment (SYN) that comes, and the
  // caller's connect is refused once the socket is closed. A connection already open still brings its request.
  // A socket filter does it where the system grants one; where it refuses (kernel.unprivileged_bpf_disabled
  // refuses an ordinary user), the socket asks for a hop limit no segment sent here meets: an opening segment,
  // which the listening socket itself receives, is dropped, while a connection already opening goes on.
  void open_no_more() {
    sock_filter drop_openings[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),             // the TCP header's flags
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x02, 0, 1),  // SYN
        BPF_STMT(BPF_RET | BPF_K, 0),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(drop_openings)), drop_openings};
    if (::setsockopt(svr_sock_, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0) return;
    const int filter_refused = errno;
    least_hops_set_ = true;  // before the listening socket's: a connection taken in between is lifted too
    if (set_least_hops(svr_sock_, kUnmetHops)) {
      vx::log("bridge", "the system refused the socket filter ({}): new connections are held off by a hop limit",
              std::strerror(filter_refused));
      return;
    }
    vx::log("bridge", "new connections could not be held off at the stop (socket filter: {}; hop limit: {})",
            std::strerror(filter_refused), std::strerror(errno));
  }
  // A connection the system opened after the hop limit was set carries it too: it is lifted before the
  // connection is served, or the rest of the call and the caller's acknowledgements would be dropped.
  void lift_hop_limit(socket_t sock) const {
    if (least_hops_set_.load()) set_least_hops(sock, 0);
  }
  // Whether the system still holds a connection for the bridge that the listening thread has not taken: one
  // still being opened (its caller connected, its first bytes not come, see kDeferAcceptSeconds), or one opened
  // and waiting in the listening socket's queue. The first are counted before the queue, so that one handed from
  // them to the queue in between is seen there. Once no new connection opens, no answer is lost while this holds.
  bool holds_untaken(int port) const {
    if (tcp_sockets::any_being_opened(static_cast<std::uint16_t>(port))) return true;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(svr_sock_, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return false;
    return info.tcpi_unacked > 0;  // of a listening socket: its queue of opened connections
  }

 private:
  // Debian's releases carry two forms of the library: the later one is handed the two ends' addresses.
  template <typename Server>
  static bool process_whole(Server& server, httplib::Stream& stream, bool& closed) {
    const auto whole = [](httplib::Request& request) { request.ranges.clear(); };
    if constexpr (requires { server.process_request(stream, false, closed, whole); }) {
      return server.process_request(stream, false, closed, whole);
    } else {
      std::string remote, local;
      int remote_port = 0, local_port = 0;
      stream.get_remote_ip_and_port(remote, remote_port);
      stream.get_local_ip_and_port(local, local_port);
      return server.process_request(stream, remote, remote_port, local, local_port, false, closed, whole);
    }
  }

  // A segment's hop count on loopback is the sender's (64 unless it chose another); 255 is the most it can be.
  static constexpr int kUnmetHops = 255;
  static bool set_least_hops(socket_t sock, int hops) {
    return ::setsockopt(sock, IPPROTO_IP, IP_MINTTL, &hops, sizeof hops) == 0;
  }

  std::atomic<bool> least_hops_set_{false};

  bool process_and_close_socket(socket_t sock) override {
    lift_hop_limit(sock);
    on_connection(sock);
    return true;
  }
};

// The listening loop's task queue: handing a connection over never waits, so it is done at once.
// (The later form of the library has the queue say whether it took the task.)
class HandOver : public httplib::TaskQueue {
 public:
  using Taken = decltype(std::declval<httplib::TaskQueue&>().enqueue(std::function<void()>()));
  Taken enqueue(std::function<void()> hand_over) override {
    hand_over();
    return static_cast<Taken>(true);
  }
  void shutdown() override {}
};

// A header's length as a number, 0 when it has none: the later form of the library names this reader apart.
template <typename Request>
std::uint64_t length_field(const Request& request) {
  if constexpr (requires { request.get_header_value_u64("Content-Length"); })
    return request.get_header_value_u64("Content-Length");
  else
    return request.template get_header_value<std::uint64_t>("Content-Length");
}

bool token_matches(const std::string& expected, const std::string& given) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

// JSON text that never throws: a string that is not UTF-8 (a file name from the disk can be any bytes) has its
// bad bytes replaced instead of failing the answer or the event.
std::string json_text(const vx::json& value) { return value.dump(-1, ' ', false, vx::json::error_handler_t::replace); }

std::string error_body(const std::string& sentence) { return json_text(vx::json{{"error", sentence}}); }

// An answer's body sent from bytes it shares: what a slow reader has not yet taken is kept as a share of them,
// never copied, and the HTTP library makes no copy (nor a compressed one) of its own.
void set_shared_content(httplib::Response& response, std::shared_ptr<const std::string> bytes,
                        const std::string& type) {
  if (bytes->empty()) return response.set_content(std::string(), type);
  Connections::answer_from(bytes);
  response.set_content_provider(bytes->size(), type,
                                [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                  if (offset > bytes->size() || length > bytes->size() - offset) return false;
                                  return sink.write(bytes->data() + offset, length);
                                });
}

// The largest request body the bridge reads: above a picture's 10 MiB, so that a command's own limit speaks first.
constexpr size_t kMaxBodyMiB = 32;
constexpr size_t kMaxBodyBytes = kMaxBodyMiB * 1024 * 1024;
constexpr size_t kWorkers = 48;
// The workers that requests without the token may take at once: the page's files are answered at once from
// memory, and the rest stay for the calls.
constexpr size_t kWorkersWithoutToken = 8;
// The most connections without the token held at once: a page's own come with it, and a browser opens only a
// few for the page's files. At most half of the connections, so that those of the app's pages always find room.
constexpr size_t kMostWithoutToken = 512;
// When the application's stop is over, a caller answered at its very end may be sending its next call already:
// the bridge goes on answering "Voxmere is closing." until no call has come for kSettleQuiet, at most for
// kSettleMost, so that no caller meets a dropped connection instead of an answer.
constexpr auto kSettleQuiet = std::chrono::milliseconds(150);
constexpr auto kSettleMost = std::chrono::milliseconds(1000);
// Once no new connection opens, how long the bridge goes on for those already open: a caller's connection
// opens before it sends its request, which comes late on a loaded machine. The system hands the listening thread
// a connection still without bytes after kDeferAcceptSeconds, and its request is answered if it comes within
// this time; the listening and every connection end sooner once nothing is owed.
constexpr auto kLastRequestsWait = std::chrono::milliseconds(1500);

// The sentence for a request that the HTTP layer refused before any handler saw it.
std::string refusal_sentence(int status) {
  if (status == 413) return "The request is larger than the " + std::to_string(kMaxBodyMiB) + " MB the bridge takes.";
  if (status == 411) return "The request needs a Content-Length header.";
  return "The bridge could not read this request: it needs a body of the length it announces, holding JSON "
         "arguments or raw bytes.";
}

// A refusal made before a request's body was read whole: the connection closes after it.
void refuse_unread(httplib::Response& response, int status, const std::string& sentence) {
  Connections::close_after_answer();
  response.status = status;
  response.set_header("Connection", "close");
  response.set_content(error_body(sentence), "application/json");
}

bool is_invoke(const httplib::Request& request) { return request.path.rfind("/invoke/", 0) == 0; }

// A length is digits alone: the HTTP library would read "-5" as a huge length and "abc" as none.
bool length_is_a_number(const std::string& length) {
  return !length.empty() && std::all_of(length.begin(), length.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two Content-Length fields that differ leave the body's end unknown: the poller and the HTTP library could each
// take a different one.
bool lengths_agree(const httplib::Request& request) {
  const auto [first, end] = request.headers.equal_range("Content-Length");
  return std::all_of(first, end, [&](const auto& field) { return field.second == first->second; });
}

// Before any body is read: only a call takes one, and only with a length or in chunks. A body without either
// would be read until the caller gives up; one announced above the limit is refused before it is read. Pages,
// events and pictures are read with GET or HEAD; any other method or address has nothing to answer.
httplib::Server::HandlerResponse screen_request(const httplib::Request& request, httplib::Response& response) {
  const std::string encoding = request.get_header_value("Transfer-Encoding");
  const bool chunked = bridge_connections::names_chunked(encoding);
  const bool has_body = !encoding.empty() || length_field(request) > 0;
  if (request.method == "POST" && is_invoke(request)) {
    if (!chunked && !encoding.empty()) {
      refuse_unread(response, 400, "The bridge takes a body sent whole or in chunks, in no other encoding.");
    } else if (!chunked && !request.has_header("Content-Length")) {
      refuse_unread(response, 400, refusal_sentence(411));
    } else if (!chunked && !lengths_agree(request)) {
      refuse_unread(response, 400, "The request's Content-Length fields do not agree.");
    } else if (!chunked && !length_is_a_number(request.get_header_value("Content-Length"))) {
      refuse_unread(response, 400, "The request's Content-Length is not a number of bytes.");
    } else if (!chunked && length_field(request) > kMaxBodyBytes) {
      refuse_unread(response, 400, refusal_sentence(413));
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    return httplib::Server::HandlerResponse::Handled;
  }
  if ((request.method == "GET" || request.method == "HEAD") && !is_invoke(request) && !has_body)
    return httplib::Server::HandlerResponse::Unhandled;
  refuse_unread(response, 404, "There is nothing at this address.");
  return httplib::Server::HandlerResponse::Handled;
}

// Every refusal answers as every failed command does: 400 with {"error": sentence}. Answers that already carry
// a body (a command's failure, a missing page) are left as they are.
void answer_refusal(const httplib::Request&, httplib::Response& response) {
  if (!response.body.empty()) return;
  if (response.status != 404) {
    response.set_content(error_body(refusal_sentence(response.status)), "application/json");
    response.status = 400;
  } else {
    response.set_content(error_body("There is nothing at this address."), "application/json");
  }
}

// A port stays the first bridge's alone: address reuse lets a restart bind over a port still in TIME-WAIT, while
// the port sharing the HTTP library asks for by default would let a second bridge listen beside a running one.
void reuse_address_only(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

std::string new_token() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random source for the bridge token");
  static const char* hex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : raw) {
    token += hex[b >> 4];
    token += hex[b & 15];
  }
  return token;
}

struct BridgeShell::Impl {
  Options options;
  std::string token = new_token();
  LoopbackServer server;
  std::unique_ptr<Connections> connections;
  std::thread server_thread;
  int port = 0;
  main_queue::MainQueue main;
  window_shell::CommandHandler handler;
  std::atomic<bool> stopping{false};  // the main loop has ended: it takes no more calls
  std::atomic<bool> ending{false};    // the shell goes away: the application's stop is over
  std::optional<std::string> test_transcript;
  std::atomic<std::chrono::steady_clock::time_point> last_call{};
  std::mutex assets_mutex;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> assets;

  // A page asset, decompressed on its first request and shared by every answer that sends it since. Only the
  // table's own paths are kept.
  std::shared_ptr<const std::string> asset(const std::string& path) {
    std::lock_guard lock(assets_mutex);
    if (auto found = assets.find(path); found != assets.end()) return found->second;
    std::optional<vx::Bytes> bytes = options.asset(path);
    if (!bytes) return nullptr;
    auto shared = std::make_shared<const std::string>(bytes->begin(), bytes->end());
    assets.emplace(path, shared);
    return shared;
  }

  // Answers the calls still arriving after the stop (see kSettleQuiet).
  void settle_callers() const {
    const auto most = std::chrono::steady_clock::now() + kSettleMost;
    while (std::chrono::steady_clock::now() < most && std::chrono::steady_clock::now() - last_call.load() < kSettleQuiet)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // The listening socket's close resets every connection the system opened for the bridge that the listening
  // thread has not taken: on a busy CPU, one of almost every caller who calls on, closed with its call unanswered,
  // and every caller whose request follows its connection a moment later, held back by the system until its
  // bytes come. So no new one opens, and the listening thread takes all those the system holds, each answered
  // that Voxmere is closing, until `until` should some never send.
  void take_the_opened_connections(std::chrono::steady_clock::time_point until) {
    server.open_no_more();
    while (std::chrono::steady_clock::now() < until && server.holds_untaken(port))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  bool authorised(const httplib::Request& request, bool allow_query) const {
    std::string header = request.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) == 0 && token_matches(token, header.substr(7))) return true;
    return allow_query && request.has_param("token") && token_matches(token, request.get_param_value("token"));
  }

  // The same for a head the connections' poller holds, by its header or, for what a page loads, its query.
  bool shows_token(const bridge_connections::Head& head) const {
    const size_t query = head.target.find('?');
    const std::string header = head.field("authorization").value_or("");
    if (header.rfind("Bearer ", 0) == 0 && token_matches(token, header.substr(7))) return true;
    if (query == std::string::npos) return false;
    std::string_view rest = std::string_view(head.target).substr(query + 1);
    while (!rest.empty()) {
      const std::string_view pair = rest.substr(0, rest.find('&'));
      rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
      if (pair.rfind("token=", 0) == 0 && token_matches(token, std::string(pair.substr(6)))) return true;
    }
    return false;
  }

  // An authorised event stream is kept by the connections' poller, never on a worker.
  bool opens_stream(const bridge_connections::Head& head) const {
    return head.method == "GET" && head.target.substr(0, head.target.find('?')) == "/events" && shows_token(head);
  }

  // An authorised call, whose body the connections' poller gathers before a worker reads it.
  bool takes_body(const bridge_connections::Head& head) const {
    const std::string header = head.field("authorization").value_or("");
    return head.method == "POST" && head.target.rfind("/invoke/", 0) == 0 && header.rfind("Bearer ", 0) == 0 &&
           token_matches(token, header.substr(7));
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  void serve_asset(const httplib::Request& request, httplib::Response& response) {
    std::string path = request.path == "/" ? "/index.html" : request.path;
    std::shared_ptr<const std::string> bytes = asset(path);
    if (!bytes && path.find('.', path.rfind('/')) == std::string::npos) {
      path = "/index.html";
      bytes = asset(path);
    }
    if (!bytes) {
      response.status = 404;
      response.set_content("Not found", "text/plain");
      return;
    }
    response.set_header("Content-Security-Policy", options.policy(origin()));
    response.set_header("Cache-Control", "no-store");
    set_shared_content(response, std::move(bytes), options.mime_type(path));
  }

  void serve_prompt_image(const httplib::Request& request, httplib::Response& response) {
    std::optional<std::pair<vx::Bytes, std::string>> picture;
    if (authorised(request, true) && options.prompt_image) picture = options.prompt_image(std::string(request.matches[1]));
    if (!picture) {
      response.status = 404;
      response.set_content("Not found", "text/plain");
      return;
    }
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    set_shared_content(response, std::make_shared<const std::string>(picture->first.begin(), picture->first.end()),
                       picture->second);
  }

  // The body the connections' poller gathered, once and only up to the limit whatever the transfer encoding.
  // Nothing on failure (the answer is set).
  std::optional<vx::Bytes> gathered_body(httplib::Response& response) {
    std::optional<bridge_connections::Body> body = Connections::take_body();
    if (body && body->kind == bridge_connections::Body::Kind::Whole) return std::move(body->bytes);
    const bool too_large = body && body->kind == bridge_connections::Body::Kind::TooLarge;
    refuse_unread(response, 400, refusal_sentence(too_large ? 413 : 400));
    return std::nullopt;
  }

  // The HTTP library's reader of the body is never used: the body was gathered before a worker took the call.
  void invoke(const httplib::Request& request, httplib::Response& response) {
    last_call = std::chrono::steady_clock::now();
    if (!authorised(request, false)) return refuse_unread(response, 401, "This request is not authorised.");
    if (request.get_header_value("Content-Type").rfind("multipart/", 0) == 0)
      return refuse_unread(response, 400, "The bridge takes JSON arguments or raw bytes, not form data.");
    // Whatever else the type says, a body is JSON arguments unless it is declared as raw bytes.
    std::optional<vx::Bytes> body = gathered_body(response);
    if (!body) return;
    window_shell::Call call;
    call.name = request.matches[1];
    std::string window = request.get_header_value("X-Voxmere-Window");
    if (!window.empty()) call.window = window;
    if (request.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0) {
      call.bytes = std::move(body);
    } else if (!body->empty()) {
      json_read::Message read =
          json_read::read_message(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
      body.reset();
      if (!read.is_json || read.too_deep) {
        response.status = 400;
        response.set_content(error_body(window_shell::not_json_sentence(call.name)), "application/json");
        return;
      }
      call.payload = std::move(read.value);
      // A key given twice is answered by the handler as it answers every argument it cannot read.
      if (!read.duplicate_path.empty())
        call.refused = window_shell::Call::Refusal{read.duplicate_path.front(), read.duplicate_text};
    }
    auto answer = std::make_shared<std::promise<window_shell::Answer>>();
    auto settled = std::make_shared<std::atomic<bool>>(false);
    call.respond = [answer, settled](window_shell::Answer a) {
      if (!settled->exchange(true)) answer->set_value(std::move(a));
    };
    auto future = answer->get_future();
    auto respond = call.respond;
    // Every call enters on the main thread, as a toolkit shell delivers them: synchronous commands run there.
    // Once the main thread takes a call, its body answers it (the stop waits for running commands as it waits
    // for the threads); a call the loop never took is refused once the loop has ended, and then nothing ran.
    auto turn = std::make_shared<std::atomic<CallTurn>>(CallTurn::Waiting);
    main.post([this, call = std::move(call), turn]() mutable {
      CallTurn waiting = CallTurn::Waiting;
      if (!turn->compare_exchange_strong(waiting, CallTurn::Started)) return;
      std::string name = call.name;
      auto respond = call.respond;
      bool known = handler && handler(call);
      if (!known) respond(window_shell::Answer::of_failure(window_shell::not_found_sentence(name)));
    });
    // While the call's body works, this worker only waits: it lends its place to a stand-in.
    std::optional<vx::Runtime::WaitingOutside> waiting;
    if (future.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) waiting.emplace();
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      CallTurn waiting = CallTurn::Waiting;
      if (stopping && turn->compare_exchange_strong(waiting, CallTurn::Refused))
        respond(window_shell::Answer::of_failure(vx::kClosingSentence));
      // When the shell goes, every thread that could answer has ended: a call still unanswered had its body
      // dropped unrun (the runtime takes no task once it stops), so it too never changed anything.
      if (ending) respond(window_shell::Answer::of_failure(vx::kClosingSentence));
    }
    window_shell::Answer result = future.get();
    switch (result.kind) {
      case window_shell::Answer::Kind::Json:
        set_shared_content(response, std::make_shared<const std::string>(result.json_text(false)), "application/json");
        break;
      case window_shell::Answer::Kind::Bytes:
        set_shared_content(response, std::make_shared<const std::string>(result.bytes.begin(), result.bytes.end()),
                           "application/octet-stream");
        break;
      case window_shell::Answer::Kind::Failure:
        response.status = 400;
        response.set_content(error_body(result.failure), "application/json");
        break;
    }
  }

  // An authorised stream is kept by the connections' poller and never comes here.
  void refuse_events(httplib::Response& response) {
    response.status = 401;
    response.set_content(error_body("This request is not authorised."), "application/json");
  }
};

BridgeShell::BridgeShell(Options options) : impl_(std::make_unique<Impl>()) {
#ifdef __GLIBC__
  // Buffers past this size (large bodies, answers and arguments) are mapped for themselves and unmapped when
  // freed. glibc's own threshold rises with the first such buffer freed, and would keep every later one in its
  // heaps; what smaller pieces a large call leaves there is given back by the connections after it.
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
  impl_->options = std::move(options);
  auto* impl = impl_.get();
  bridge_connections::Options connections;
  connections.workers = kWorkers;
  connections.workers_without_token = kWorkersWithoutToken;
  connections.body_limit = kMaxBodyBytes;
  const size_t limit = open_files::limit();
  // A limit too small to spare the reserve gives the connections half of it.
  connections.most_connections = limit > 2 * vx::kDescriptorReserve ? limit - vx::kDescriptorReserve : limit / 2;
  connections.most_without_token = std::min(kMostWithoutToken, connections.most_connections / 2);
  connections.shows_token = [impl](const bridge_connections::Head& head) { return impl->shows_token(head); };
  connections.serve = [impl](httplib::Stream& stream) { return impl->server.serve_one(stream); };
  connections.opens_stream = [impl](const bridge_connections::Head& head) { return impl->opens_stream(head); };
  connections.takes_body = [impl](const bridge_connections::Head& head) { return impl->takes_body(head); };
  impl->connections = std::make_unique<Connections>(std::move(connections));
  impl->server.on_connection = [impl](socket_t sock) { impl->connections->adopt(sock); };
  impl->server.new_task_queue = [] { return new HandOver; };
  impl->server.set_payload_max_length(kMaxBodyBytes);
  impl->server.set_error_handler(answer_refusal);
  impl->server.set_pre_routing_handler(screen_request);
  impl->server.Post(R"(/invoke/([^/]+))",
                    [impl](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader&) {
                      impl->invoke(q, r);
                    });
  impl->server.Get("/events", [impl](const httplib::Request&, httplib::Response& r) { impl->refuse_events(r); });
  impl->server.Get(R"(/asset/prompt-images/([^/]+))",
                   [impl](const httplib::Request& q, httplib::Response& r) { impl->serve_prompt_image(q, r); });
  impl->server.Get(R"(/.*)", [impl](const httplib::Request& q, httplib::Response& r) { impl->serve_asset(q, r); });
  take_test_inputs();
  apply_power_and_save_inputs();
}

// The test runs' stand-ins: power holds in memory ("held") or the login manager's, a battery folder of the
// test's making, and the path every Save dialog answers.
void BridgeShell::apply_power_and_save_inputs() {
  const char* power_mode = std::getenv("VOXMERE_TEST_POWER");
  const char* supply = std::getenv("VOXMERE_TEST_POWER_SUPPLY");
  std::filesystem::path folder = supply && *supply ? supply : "/sys/class/power_supply";
  if (power_mode && std::string_view(power_mode) == "held") {
    use_power(std::make_unique<power::MemoryPower>(folder));
  } else {
    use_power(power::make_logind_service("", folder));
  }
  if (const char* save = std::getenv("VOXMERE_TEST_SAVE_PATH"); save && *save) answer_save_dialogs(save);
}

// The test inputs: a WAV file offered as the one microphone, the system default, named by its file name; and
// the text that the final speech pass answers. Only this shell reads them.
void BridgeShell::take_test_inputs() {
  if (const char* text = std::getenv("VOXMERE_TEST_TRANSCRIPT")) impl_->test_transcript = std::string(text);
  const char* wav = std::getenv("VOXMERE_TEST_MICROPHONE");
  if (!wav || !*wav) return;
  try {
    microphones().add_device(audio_capture::device_from_wav(wav, std::filesystem::path(wav).filename().string()));
    microphones().set_default(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[bridge] %s No microphone is offered.\n", e.what());
  }
}

std::optional<std::string> BridgeShell::test_transcript() const { return impl_->test_transcript; }

BridgeShell::~BridgeShell() {
  impl_->stopping = true;
  impl_->ending = true;
  impl_->connections->close_streams();
  impl_->settle_callers();
  if (!impl_->connections->refuse_from_now(error_body(vx::kClosingSentence), kSettleMost))
    vx::log("bridge", "answers still being made when the bridge closed may reach their callers cut short");
  const auto last_requests_until = std::chrono::steady_clock::now() + kLastRequestsWait;
  impl_->take_the_opened_connections(last_requests_until);
  impl_->server.stop();
  if (impl_->server_thread.joinable()) impl_->server_thread.join();
  impl_->connections->stop(last_requests_until);
}

bool BridgeShell::listen(std::string& error) {
  auto& server = impl_->server;
  server.set_socket_options(reuse_address_only);
  int port = impl_->options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port <= 0) {
    error = "The bridge could not listen on 127.0.0.1 port " + std::to_string(impl_->options.port) + ".";
    return false;
  }
  impl_->port = port;
  server.prepare_listening();
  impl_->connections->take_also_from(server.listening_socket());
  impl_->server_thread = std::thread([&server] { server.listen_after_bind(); });
  return true;
}

int BridgeShell::port() const { return impl_->port; }
const std::string& BridgeShell::token() const { return impl_->token; }
std::string BridgeShell::url() const { return impl_->origin(); }

void BridgeShell::set_command_handler(window_shell::CommandHandler handler) { impl_->handler = std::move(handler); }

void BridgeShell::emit(const std::string& event, const vx::ordered_json& payload) {
  stream("event: " + event + "\ndata: " + window_shell::payload_text(payload, false) + "\n\n");
}

void BridgeShell::emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) {
  stream("event: " + event + "@" + label + "\ndata: " + window_shell::payload_text(payload, false) + "\n\n");
}

void BridgeShell::stream(const std::string& frame) { impl_->connections->broadcast(frame); }

void BridgeShell::post_main(std::function<void()> task) { impl_->main.post(std::move(task)); }
bool BridgeShell::on_main_thread() const { return impl_->main.on_main_thread(); }

int BridgeShell::run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) {
  // The loop has ended when the Exit event comes: the calls still waiting are answered before the application's
  // stop runs, which may end the process.
  auto on_event = [this, on_run_event](window_shell::RunEvent& event) {
    if (event.kind == window_shell::RunEvent::Kind::Exit) impl_->stopping = true;
    if (on_run_event) on_run_event(event);
  };
  int code = impl_->main.run(std::move(setup), on_event);
  impl_->stopping = true;
  impl_->connections->close_streams();
  return code;
}

void BridgeShell::exit(int code) { impl_->main.exit(code); }

}  // namespace bridge_shell
