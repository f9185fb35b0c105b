#pragma once
// The bridge's connections, held so that no caller can starve the command channel. The HTTP library serves a
// connection on one worker for as long as it stays open: a connection that sends nothing, a head that never ends
// or an open event stream would each hold a worker that commands need. Here one poller thread waits for the
// request heads of every open connection at once, dropping one whose head has not come whole within
// kHeadTimeout, and keeps the event streams itself, writing their frames as they come and letting a stream go as
// soon as its reader closes it. A worker gets a connection only with a whole head in hand: it reads that one
// request's body, answers it and gives the connection back to the poller for the next head.
//
// A refusal that leaves a body unread closes its connection after the answer; the poller then reads and drops
// what the caller still sends for a moment (never keeping it), so that the caller reads the answer instead of a
// reset connection.
#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bridge_connections {

// A request's head as the poller reads it: the request line's method and target, and the header fields by
// their lower-case names.
struct Head {
  size_t length = 0;  // the bytes of the head, its blank line included
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> fields;
  std::optional<std::string> field(std::string_view lower_name) const;
};

// The head at the start of `bytes`, when its blank line has come; nothing before that.
std::optional<Head> read_head(std::string_view bytes);

// The length a head announces for its body (at most a little past the bridge's limit); nothing for chunks.
std::optional<size_t> body_length(const Head& head);

// Where a chunked body stands, scanned as its bytes come: `advance` over the request's bytes so far is true once
// the body has ended, or once it cannot be read (a size line that is too long or not hex, a chunk too large,
// trailer fields longer than a head), so that the worker's reader refuses it.
struct ChunkedScan {
  size_t at = 0;  // the next chunk's size line, or trailer line
  size_t trailer_from = 0;  // the first trailer field, once the last chunk has come
  bool in_trailer = false;
  bool done = false;
  bool advance(std::string_view bytes);
  // Takes the trailer fields of an ended body out of the request's bytes, leaving the blank line that ends it.
  void drop_trailer(std::string& bytes) const;
};

struct Options {
  std::size_t workers = 48;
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

  // A new connection: the poller waits for its first head.
  void adopt(int fd);
  // One event-stream frame to every open stream.
  void broadcast(const std::string& frame);
  // Ends every event stream.
  void close_streams();
  // Ends the poller, the workers (each finishes the request it serves) and every connection.
  void stop();

  // Called on a worker while it serves a request: the connection closes once the answer is written.
  static void close_after_answer();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace bridge_connections
