// The HTTP client against loopback servers: Offline Lock refuses before any connection is made and cuts the
// transfers running when it is turned on, and the client's answers, streaming and failures when it is off.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/offline_gate.hpp"
#include "common/threads.hpp"

namespace {

// A bare listening socket: it accepts nothing by itself, so any connection attempt stays in its queue where a
// non-blocking accept finds it.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  bool saw_a_connection() {
    int client = ::accept(fd_, nullptr, nullptr);
    if (client < 0) return false;
    ::close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class StandIn {
 public:
  StandIn() {
    server_.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_header("X-Answer", "42");
      res.set_content("hello there", "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      res.status = 201;
      res.set_content(req.get_header_value("X-Token") + ":" + req.body, "text/plain");
    });
    server_.Get("/big", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    server_.Get("/big-chunked", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= (1 << 20)) {
          sink.done();
          return true;
        }
        std::string piece(1 << 16, 'x');
        return sink.write(piece.data(), piece.size());
      });
    });
    server_.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_redirect("file:///etc/passwd");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~StandIn() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// Bodies that keep coming for the cut of running transfers, a byte every 25 ms: "/trickle" 40 in all, "/endless"
// until its reader goes (a minute at most), so that a cut a busy machine lets come late still finds it running.
// Both note when a write fails because the client went away. "/stall" sends one byte and then nothing until the
// test lets it go.
class Trickle {
 public:
  static constexpr std::size_t kBytes = 40;
  Trickle() {
    trickle("/trickle", kBytes);
    trickle("/endless", kEndlessBytes);
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("x", 1);
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, std::chrono::seconds(30), [this] { return let_go_; });
        sink.done();
        return true;
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~Trickle() {
    {
      std::lock_guard lock(mutex_);
      let_go_ = true;
    }
    released_.notify_all();
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::atomic<bool> closed{false};

 private:
  static constexpr std::size_t kEndlessBytes = 60 * 40;

  void trickle(const std::string& path, std::size_t bytes) {
    server_.Get(path, [this, bytes](const httplib::Request&, httplib::Response& res) {
      auto written = std::make_shared<std::size_t>(0);
      res.set_chunked_content_provider(
          "text/plain",
          [written, bytes](size_t offset, httplib::DataSink& sink) {
            if (offset >= bytes) {
              sink.done();
              return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            if (!sink.write("x", 1)) return false;
            *written = offset + 1;
            return true;
          },
          // Called as the response ends: before its last byte only because the client closed the connection. A
          // newer server library sees that before it asks for the next byte, so a failed write cannot tell it.
          [this, written, bytes](bool) {
            if (*written < bytes) closed = true;
          });
    });
  }

  httplib::Server server_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool let_go_ = false;
  int port_ = 0;
};

std::string failure_of(const http_client::Request& request) {
  try {
    http_client::send(request);
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "";
}

class HttpClient : public testing::Test {
 protected:
  void TearDown() override { offline_gate::set_reader({}); }
  std::atomic<bool> lock_on{false};
  void use_switch() {
    offline_gate::set_reader([this] { return lock_on.load(); });
  }
};

TEST_F(HttpClient, OfflineLockRefusesBeforeAnyConnectionIsMade) {
  Listener listener;
  http_client::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/anything";

  // On, no reader installed, and a reader that cannot read the switch: all three keep the connection closed.
  std::vector<offline_gate::Reader> closed = {
      [] { return true; }, offline_gate::Reader{}, []() -> bool { throw std::runtime_error("unreadable"); }};
  for (auto& reader : closed) {
    offline_gate::set_reader(reader);
    EXPECT_EQ(failure_of(request), offline_gate::kRefusal);
    EXPECT_FALSE(listener.saw_a_connection());
  }

  // The control: with the lock off the same request does reach the listener (and times out there).
  offline_gate::set_reader([] { return false; });
  request.timeout_ms = 300;
  EXPECT_NE(failure_of(request), offline_gate::kRefusal);
  EXPECT_TRUE(listener.saw_a_connection());
}

TEST_F(HttpClient, AsksTheSwitchAfreshForEveryRequest) {
  StandIn server;
  use_switch();
  http_client::Request request;
  request.url = server.url("/hello");
  EXPECT_EQ(http_client::send(request).body, "hello there");
  lock_on = true;
  EXPECT_EQ(failure_of(request), offline_gate::kRefusal);
  EXPECT_EQ(server.requests, 1);
  lock_on = false;
  EXPECT_EQ(http_client::send(request).status, 200);
  EXPECT_EQ(server.requests, 2);
}

TEST_F(HttpClient, SendsAndReceivesWhenTheLockIsOff) {
  StandIn server;
  use_switch();

  http_client::Request get;
  get.url = server.url("/hello");
  auto hello = http_client::send(get);
  EXPECT_EQ(hello.status, 200);
  EXPECT_EQ(hello.header("x-ANSWER"), "42");
  EXPECT_EQ(hello.header("missing"), std::nullopt);

  http_client::Request post;
  post.method = "POST";
  post.url = server.url("/echo");
  post.headers = {{"X-Token", "t1"}, {"Content-Type", "text/plain"}};
  post.body = "body text";
  auto echo = http_client::send(post);
  EXPECT_EQ(echo.status, 201);
  EXPECT_EQ(echo.body, "t1:body text");

  http_client::Request missing;
  missing.url = server.url("/nowhere");
  EXPECT_EQ(http_client::send(missing).status, 404);  // a status is an answer, not a failure
}

// Interrupts running work.
TEST_F(HttpClient, StreamsBodiesAndStopsWhenTheCallerSaysSo) {
  StandIn server;
  use_switch();
  http_client::Request request;
  request.url = server.url("/big");
  size_t received = 0;
  request.on_data = [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  };
  auto whole = http_client::send(request);
  EXPECT_EQ(received, size_t(1) << 20);
  EXPECT_TRUE(whole.body.empty());

  request.on_data = [](std::string_view) { return false; };
  EXPECT_EQ(failure_of(request), "The transfer was stopped.");
}

TEST_F(HttpClient, ABodyOverTheReadLimitStopsTheTransfer) {
  StandIn server;
  use_switch();
  for (const char* path : {"/big", "/big-chunked"}) {  // with a declared length and without one
    SCOPED_TRACE(path);
    http_client::Request request;
    request.url = server.url(path);
    request.max_body_bytes = 1 << 20;
    EXPECT_EQ(http_client::send(request).body.size(), size_t(1) << 20);
    request.max_body_bytes = (1 << 20) - 1;
    try {
      http_client::send(request);
      ADD_FAILURE() << "a body over the limit was taken";
    } catch (const http_client::TransferFailure& failure) {
      EXPECT_EQ(failure.kind, http_client::FailureKind::TooLarge);
      EXPECT_STREQ(failure.what(), "The answer from 127.0.0.1 was too large.");
    }
  }
}

TEST_F(HttpClient, FailuresAreSentences) {
  StandIn server;
  use_switch();
  int unused_port = Listener().port();  // the listener is closed again at once

  http_client::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(unused_port) + "/";
  EXPECT_EQ(failure_of(request).rfind("Could not connect to 127.0.0.1 (", 0), 0u);

  request.url = server.url("/to-file");  // a redirect may not leave http and https
  EXPECT_FALSE(failure_of(request).empty());

  request.url = "file:///etc/hostname";
  EXPECT_EQ(failure_of(request).rfind("The ", 0), 0u);

  // An address that cannot be used is named without the parts where keys travel.
  request.url = "gopher://user:secret@example.test/path?key=sk-123#frag";
  std::string sentence = failure_of(request);
  EXPECT_EQ(sentence, "The address gopher://example.test/path cannot be used.");
}

}  // namespace

namespace {

TEST_F(HttpClient, UnderOfflineLockOnlyMarkedRequestsToOurOwnEnginesGoOut) {
  StandIn server;
  lock_on = true;
  use_switch();
  http_client::Request request;
  request.url = server.url("/hello");
  EXPECT_EQ(failure_of(request), offline_gate::kRefusal);
  request.local_engine = true;
  EXPECT_EQ(http_client::send(request).body, "hello there");
  EXPECT_EQ(server.requests, 1);

  // The mark opens nothing but http://127.0.0.1:PORT, so it cannot carry a request elsewhere.
  for (const char* elsewhere : {"http://localhost:1/x", "https://127.0.0.1:1/x", "http://127.0.0.1.example.com:1/",
                                "http://127.0.0.1@example.com:1/"}) {
    request.url = elsewhere;
    EXPECT_EQ(failure_of(request).rfind("The address ", 0), 0u) << elsewhere;
  }
}

TEST_F(HttpClient, TheHeadComesOnceBeforeTheBodyAndCanStopIt) {
  StandIn server;
  use_switch();
  http_client::Request request;
  request.url = server.url("/big");
  std::vector<long> heads;
  size_t before_head = 0, received = 0;
  request.on_head = [&](long status, const http_client::Headers& headers) {
    heads.push_back(status);
    before_head = received;
    bool has_length = false;
    for (const auto& [name, value] : headers) has_length = has_length || name == "content-length";
    EXPECT_TRUE(has_length);
    return true;
  };
  request.on_data = [&](std::string_view chunk) {
    received += chunk.size();
    return true;
  };
  http_client::send(request);
  EXPECT_EQ(heads, std::vector<long>{200});
  EXPECT_EQ(before_head, 0u);

  request.on_head = [](long, const http_client::Headers&) { return false; };
  received = 0;
  EXPECT_EQ(failure_of(request), "The transfer was stopped.");
  EXPECT_EQ(received, 0u);
  EXPECT_EQ(http_client::status_text(404), "404 Not Found");
  EXPECT_EQ(http_client::status_text(599), "599");
}

}  // namespace

namespace {

// Interrupts running work.
TEST_F(HttpClient, TurningTheLockOnCutsRunningTransfersButNotOurOwnEngines) {
  Trickle server;
  use_switch();
  struct Case {
    const char* path;
    bool local_engine;
  };
  for (const Case& c : {Case{"/endless", false}, Case{"/stall", false}, Case{"/trickle", true}}) {
    SCOPED_TRACE(std::string(c.path) + (c.local_engine ? " to our own engine" : ""));
    lock_on = false;
    server.closed = false;
    http_client::Request request;
    request.url = server.url(c.path);
    request.local_engine = c.local_engine;
    std::atomic<std::size_t> received{0};
    std::promise<void> first_byte;
    request.on_data = [&](std::string_view chunk) {
      if (received.fetch_add(chunk.size()) == 0) first_byte.set_value();
      return true;
    };
    auto sent = std::async(std::launch::async, [&]() -> std::optional<http_client::TransferFailure> {
      try {
        http_client::send(request);
      } catch (const http_client::TransferFailure& failure) {
        return failure;
      }
      return std::nullopt;
    });
    first_byte.get_future().wait();
    lock_on = true;
    offline_gate::cut_connections();
    const std::size_t at_cut = received;
    // A cut transfer ends by itself, also one that receives nothing; a hang here is the fault.
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto failure = sent.get();
    if (c.local_engine) {
      EXPECT_FALSE(failure);
      EXPECT_EQ(received, Trickle::kBytes);
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, http_client::FailureKind::OfflineLock);
    EXPECT_EQ(failure->what(), offline_gate::kRefusal);
    EXPECT_EQ(received, at_cut) << "a byte came after the cut";
    if (std::string(c.path) == "/endless") {
      for (int i = 0; i < 3000 && !server.closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(server.closed) << "the server did not see the connection closed";
    }
  }
}

// A download or a cloud call once ran on through the application's stop until the stop gave up on it; only the
// assistant's request, which its lane cancels its own way, is left to that.
// Interrupts running work.
TEST_F(HttpClient, TheStopCutsRunningTransfersUnlessTheirOwnerEndsThem) {
  Trickle server;
  use_switch();
  struct Case {
    const char* path;
    bool ends_at_stop;
  };
  for (const Case& c : {Case{"/endless", true}, Case{"/stall", true}, Case{"/trickle", false}}) {
    SCOPED_TRACE(std::string(c.path) + (c.ends_at_stop ? "" : " left to its owner"));
    http_client::Request request;
    request.url = server.url(c.path);
    request.ends_at_stop = c.ends_at_stop;
    std::atomic<std::size_t> received{0};
    std::promise<void> first_byte;
    request.on_data = [&](std::string_view chunk) {
      if (received.fetch_add(chunk.size()) == 0) first_byte.set_value();
      return true;
    };
    auto sent = std::async(std::launch::async, [&]() -> std::optional<http_client::TransferFailure> {
      try {
        http_client::send(request);
      } catch (const http_client::TransferFailure& failure) {
        return failure;
      }
      return std::nullopt;
    });
    ASSERT_EQ(first_byte.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    vx::background().begin_stop();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto failure = sent.get();
    // A request sent once the stop has begun does not go out at all.
    const std::string later = c.ends_at_stop ? failure_of(request) : "";
    vx::background().reopen();
    if (!c.ends_at_stop) {
      EXPECT_FALSE(failure);
      EXPECT_EQ(received, Trickle::kBytes);
      continue;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, http_client::FailureKind::Stopped);
    EXPECT_STREQ(failure->what(), vx::kClosingSentence);
    EXPECT_EQ(later, vx::kClosingSentence);
  }
}

}  // namespace
