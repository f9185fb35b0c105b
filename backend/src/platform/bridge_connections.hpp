#pragma once
// The bridge's connections, held so that no caller can starve the command channel or keep its memory. The HTTP
// library serves a connection on one worker for as long as it stays open: a connection that sends nothing, a head
// that never ends, a slow body, a slow reader or an open event stream would each hold a worker that commands
// need. Here one poller thread holds every connection whenever no worker needs it:
// - it gathers each request head, bounded in bytes, fields and field length as the bytes come, refusing one past
//   its bounds itself and dropping one that has not come whole within kHeadTimeout;
// - it gathers an authorised call's body, once, up to the bridge's limit, decoding chunks as they come;
// - it finishes writing every answer that its reader does not take at once, and keeps the event streams.
// A worker gets a connection only with a whole request in hand; it parses the head, answers and gives the
// connection back at once, so that no worker ever waits on a caller.
//
// A refusal that leaves a body unread closes its connection after the answer; the poller then reads and drops
// what the caller still sends for a moment (never keeping it), so that the caller reads the answer instead of a
// reset connection.
//
// Every connection takes a descriptor. The connections held are bounded, so that a reserve of the process's
// descriptors stays for its stores, files and engines; so are those that have not shown the token, counted from
// their accept to their close wherever they are. Requests without the token (the page's files, and whatever a
// stranger sends) take a bounded share of the workers and wait in turn for it, so that the rest of the workers
// stay for the calls that carry the token; a connection is never dropped with a request unanswered. New
// connections are taken from the listening socket as fast as they come and sorted by the head already come with
// them: one that shows the token takes a place at once, never behind those without it. When one without the
// token comes past a bound, the one without the token that has waited longest for a sign of a request goes, of
// those never answered first, then of those kept alive between two requests; one whose request has come is read
// instead, never dropped. While every one held is owed an answer, new ones without the token wait unread, in the
// order they came and a bounded number of them, each for the next one answered, whose connection then closes.
// So neither a flood of connections that send nothing nor one of whole requests, pipelined or not, shuts out
// the person's calls, nor the person's browser, whose fresh and kept-alive connections load the page without
// the token.
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/files.hpp"

namespace bridge_connections {

// A request's head as the poller reads it: the request line's method and target, and the header fields by
// their lower-case names.
struct Head {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> field(std::string_view lower_name) const;
};

// Whether a Transfer-Encoding value asks for a body in chunks: "chunked", in any case, is the one encoding named.
// The poller gathers a body and the HTTP layer screens its head by this one rule, so that they never take a
// different end of it.
bool names_chunked(std::string_view encoding);

// An authorised call's body as the poller gathered it.
struct Body {
  enum class Kind { Whole, TooLarge, Unreadable };  // unreadable: cut short, or chunks that do not read
  Kind kind = Kind::Whole;
  vx::Bytes bytes;
};

struct Options {
  std::size_t workers = 48;
  std::size_t body_limit = 32 * 1024 * 1024;
  // The most connections held at once, and the most of them that have not shown the token.
  std::size_t most_connections = 4096;
  std::size_t most_without_token = 512;
  // The most requests without the token with the workers or in their queue at once.
  std::size_t workers_without_token = 8;
  // Whether a whole head carries the token: its connection is the app's own from then on.
  std::function<bool(const Head&)> shows_token;
  // Serves one request read from the stream on a worker; false when the connection cannot go on.
  std::function<bool(httplib::Stream&)> serve;
  // Whether a head opens an event stream that the poller keeps (an authorised GET /events).
  std::function<bool(const Head&)> opens_stream;
  // Whether a head's body is gathered before a worker takes the request (an authorised call). Any other
  // request goes to a worker with its head alone, to be refused without its body being read.
  std::function<bool(const Head&)> takes_body;
};

class Connections {
 public:
  explicit Connections(Options options);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // A new connection, sorted by the head already come with it, never waiting for room while a connection that
  // owes nothing may go. Then, while newcomers can be held, the connections already waiting on the listening
  // socket (see `take_also_from`) are taken with it, at most kTakenTogether, under one hold of the lock: one
  // taken at a time, each waiting for the lock behind the poller and the workers, a loaded machine took them
  // slower than a flood sends them, and the person's fresh connection waited behind the flood's in the
  // system's queue.
  void adopt(int fd);
  // The listening socket whose waiting connections `adopt` takes too; its caller is the only one that accepts
  // from it, on the same thread. Never touched once `refuse_from_now` was called.
  void take_also_from(int listening);
  // One event-stream frame to every open stream.
  void broadcast(const std::string& frame);
  // Ends every event stream.
  void close_streams();
  // From now on the poller answers every request itself, 400 with the JSON `refusal`, and hands none to a worker;
  // then waits, at most `limit`, until the workers have given back the requests they hold (false if they have
  // not). The HTTP library writes no more of an answer's body once its server is stopped: the server stops only
  // after this, so that no caller reads a head without its body.
  bool refuse_from_now(std::string refusal, std::chrono::milliseconds limit);
  // Ends the poller, the workers (each finishes the request it serves) and every connection. After
  // `refuse_from_now` the requests still on their way are answered first, until `answer_until` at most: those of
  // connections open without a request yet, and of heads begun.
  void stop(std::chrono::steady_clock::time_point answer_until = {});

  // Called on a worker while it serves a request: the connection closes once the answer is written.
  static void close_after_answer();
  // On a worker: the body the poller gathered for the call it serves (once; nothing for any other request).
  static std::optional<Body> take_body();
  // On a worker: the answer's body is written from `bytes`, so that what a slow reader has not yet taken is
  // kept as a share of them rather than copied.
  static void answer_from(std::shared_ptr<const std::string> bytes);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bridge_connections
