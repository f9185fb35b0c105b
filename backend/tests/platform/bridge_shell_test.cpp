// The bridge shell's event stream and its main-thread entry for calls.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/bridge_shell.hpp"
#include "support/raw_socket.hpp"

namespace {

class BridgeShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge_shell::Options options;
    options.asset = [](std::string_view) { return std::optional<vx::Bytes>(); };
    options.mime_type = [](std::string_view) { return std::string("text/plain"); };
    options.policy = [](const std::string&) { return std::string("default-src 'self'"); };
    shell = std::make_unique<bridge_shell::BridgeShell>(options);
    std::string error;
    ASSERT_TRUE(shell->listen(error)) << error;
    std::promise<void> started;
    loop = std::thread([&] { shell->run([&] { started.set_value(); }, {}); });
    started.get_future().wait();
  }
  void TearDown() override {
    shell->exit(0);
    if (loop.joinable()) loop.join();
  }
  // Reads the event stream until `marker` arrives, sending events with `send` meanwhile. The stream is open once
  // its greeting has gone out; events emitted before that are not replayed, so `send` repeats.
  std::string stream_until(const std::string& marker, const std::function<void()>& send) {
    std::promise<std::string> received;
    std::thread reader([&] {
      httplib::Client client("127.0.0.1", shell->port());
      std::string seen;
      bool done = false;
      client.Get(("/events?token=" + shell->token()).c_str(), [&](const char* data, size_t size) {
        seen.append(data, size);
        if (!done && seen.find(marker) != std::string::npos) {
          done = true;
          received.set_value(seen);
          return false;
        }
        return true;
      });
    });
    auto future = received.get_future();
    for (int i = 0; i < 200 && future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready; ++i)
      send();
    std::string stream = future.get();
    reader.join();
    return stream;
  }
  std::unique_ptr<bridge_shell::BridgeShell> shell;
  std::thread loop;
};

TEST_F(BridgeShellTest, EventsReachEveryStreamInOrder) {
  std::string stream = stream_until("event: second", [&] {
    shell->emit("first", vx::ordered_json{{"n", 1}, {"b", 2}, {"a", 3}});  // keys as built, not sorted
    shell->emit("second", {{"text", "a\nb"}});
  });
  size_t first = stream.find("event: first\ndata: {\"n\":1,\"b\":2,\"a\":3}\n\n");
  size_t second = stream.find("event: second\ndata: {\"text\":\"a\\nb\"}\n\n");
  ASSERT_NE(first, std::string::npos) << stream;
  ASSERT_NE(second, std::string::npos) << stream;
  EXPECT_LT(first, second);
}

// An event for one window travels marked with that window's label, so that the other pages' transport drops it;
// the memory shell keeps the target too.
TEST_F(BridgeShellTest, AnEventToOneWindowIsMarkedWithItsLabel) {
  std::string stream = stream_until("event: everyone", [&] {
    shell->emit_to("overlay", "overlay-card", {{"token", 3}});
    shell->emit("everyone", true);
  });
  EXPECT_NE(stream.find("event: overlay-card@overlay\ndata: {\"token\":3}\n\n"), std::string::npos) << stream;
  EXPECT_EQ(stream.find("event: overlay-card\n"), std::string::npos) << stream;

  memory_shell::MemoryShell memory;
  memory.emit_to("note-popup", "card-hover", false);
  memory.emit("overlay-hover", true);
  auto events = memory.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].window, std::optional<std::string>("note-popup"));
  EXPECT_EQ(events[1].window, std::nullopt);
}

// A window is on the monitor that holds its centre; without a monitor the system cannot tell.
TEST(MemoryShellMonitors, AWindowIsOnTheMonitorHoldingItsCentre) {
  memory_shell::MemoryShell memory;
  memory.set_monitor(window_shell::Monitor{2000, 1000, 2});
  memory.set_monitor_frames({{0, 0, 2000, 1000, 2}, {2000, -200, 1000, 800, 1}});
  window_shell::WindowOptions options;
  options.label = "overlay";
  options.size = {100, 50};  // 200 × 100 physical at scale 2
  ASSERT_FALSE(memory.create_window(options));
  struct Case {
    window_shell::Point at;
    double monitor_x;
  } cases[] = {{{100, 100}, 0}, {{1850, 100}, 0}, {{1950, 100}, 2000}, {{5000, 5000}, 0}};
  for (const auto& c : cases) {
    memory.set_window_position("overlay", c.at);
    auto monitor = memory.window_monitor("overlay");
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->x, c.monitor_x) << c.at.x;
  }
  EXPECT_FALSE(memory.window_monitor("nothing"));
  memory.set_monitor_frames({});
  EXPECT_FALSE(memory.window_monitor("overlay"));
}

TEST_F(BridgeShellTest, CallsEnterOnTheMainThreadWithTheirWindow) {
  shell->set_command_handler([this](window_shell::Call& call) {
    call.respond(window_shell::Answer::of_json({{"main", shell->on_main_thread()}, {"window", call.window}}));
    return true;
  });
  httplib::Client client("127.0.0.1", shell->port());
  httplib::Headers headers = {{"Authorization", "Bearer " + shell->token()}, {"X-Voxmere-Window", "overlay"}};
  auto result = client.Post("/invoke/anything", headers, "{}", "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, R"({"main":true,"window":"overlay"})");
  result = client.Post("/invoke/anything", {{"Authorization", "Bearer " + shell->token()}}, "", "text/plain");
  EXPECT_EQ(result->body, R"({"main":true,"window":"main"})");
}

TEST_F(BridgeShellTest, TextThatIsNotUtf8IsReplacedNotThrown) {
  // A file name on the disk may be any bytes; its answer and its event still go out, the bad byte replaced.
  const std::string latin1_name = "/tmp/caf\xe9.wav";
  shell->set_command_handler([&](window_shell::Call& call) {
    call.respond(window_shell::Answer::of_json(latin1_name));
    return true;
  });
  httplib::Client client("127.0.0.1", shell->port());
  auto result = client.Post("/invoke/anything", {{"Authorization", "Bearer " + shell->token()}}, "{}",
                            "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "\"/tmp/caf\xef\xbf\xbd.wav\"");
  EXPECT_NO_THROW(shell->emit("picked", {{"path", latin1_name}}));
}

TEST_F(BridgeShellTest, RawBodiesAndAnswersTravelAsBytes) {
  shell->set_command_handler([](window_shell::Call& call) {
    vx::Bytes back = call.bytes.value_or(vx::Bytes{});
    std::reverse(back.begin(), back.end());
    call.respond(window_shell::Answer::of_bytes(back));
    return true;
  });
  httplib::Client client("127.0.0.1", shell->port());
  auto result = client.Post("/invoke/bytes", {{"Authorization", "Bearer " + shell->token()}},
                            std::string("\x01\x00\x02", 3), "application/octet-stream");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_EQ(result->body, std::string("\x02\x00\x01", 3));
}

TEST_F(BridgeShellTest, ACallArrivingAfterTheLoopEndedIsAnsweredNotLeftWaiting) {
  shell->set_command_handler([](window_shell::Call& call) {
    call.respond(window_shell::Answer::of_json("ran"));
    return true;
  });
  shell->exit(0);
  loop.join();
  httplib::Client client("127.0.0.1", shell->port());
  client.set_read_timeout(10, 0);
  auto result = client.Post("/invoke/anything", {{"Authorization", "Bearer " + shell->token()}}, "{}",
                            "application/json");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 400);
  EXPECT_EQ(result->body, R"({"error":"Voxmere is closing."})");
}

// What a caller read from a connection: nothing at all, or a whole answer, its head and every byte of the body
// its Content-Length announces. Never a head without its body.
bool nothing_or_whole(const std::string& raw) {
  if (raw.empty()) return true;
  const size_t head_end = raw.find("\r\n\r\n");
  const size_t length_at = raw.find("Content-Length: ");
  if (head_end == std::string::npos || length_at == std::string::npos || length_at > head_end) return false;
  return raw.size() - head_end - 4 == std::stoul(raw.substr(length_at + 16));
}

std::string status_line(const std::string& raw) { return raw.substr(0, raw.find("\r\n")); }
std::string body_of(const std::string& raw) { return raw.substr(std::min(raw.size(), raw.find("\r\n\r\n") + 4)); }

// A shell whose calls and one asset are answered when the test says: "answer-now" at once, "answer-later" when
// `answer_held` is called, "never" not at all; "/slow.js" once `open_gate` is called.
class EndingShell {
 public:
  EndingShell() {
    bridge_shell::Options options;
    options.asset = [this](std::string_view path) -> std::optional<vx::Bytes> {
      if (path != "/slow.js") return std::nullopt;
      gate_.get_future().wait();
      return vx::Bytes(256 * 1024, 'a');
    };
    options.mime_type = [](std::string_view) { return std::string("text/javascript"); };
    options.policy = [](const std::string&) { return std::string("default-src 'self'"); };
    shell_ = std::make_unique<bridge_shell::BridgeShell>(options);
    std::string error;
    if (!shell_->listen(error)) throw std::runtime_error(error);
    shell_->set_command_handler([this](window_shell::Call& call) {
      if (call.name == "answer-now") call.respond(window_shell::Answer::of_json("ran"));
      std::lock_guard lock(mutex_);
      if (call.name == "answer-later") held_.push_back(call.respond);
      if (call.name == "never") kept_.push_back(call);
      ++taken_;
      return true;
    });
    std::promise<void> started;
    loop_ = std::thread([this, &started] { shell_->run([&] { started.set_value(); }, {}); });
    started.get_future().wait();
  }
  ~EndingShell() {
    if (shell_) end_loop();
    shell_.reset();
  }

  int port() const { return shell_->port(); }
  std::string call_request(const std::string& name) const {
    return "POST /invoke/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + shell_->token() +
           "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  }
  int taken() {
    std::lock_guard lock(mutex_);
    return taken_;
  }
  // The loop ends as the application's does before its shell goes away.
  void end_loop() {
    if (!loop_.joinable()) return;
    shell_->exit(0);
    loop_.join();
  }
  // The shell goes away while `meanwhile` runs on another thread.
  void go_while(const std::function<void()>& meanwhile) {
    end_loop();
    std::thread other(meanwhile);
    shell_.reset();
    other.join();
  }
  void answer_held() {
    std::lock_guard lock(mutex_);
    for (auto& respond : held_) respond(window_shell::Answer::of_json("ran"));
  }
  void open_gate() { gate_.set_value(); }

 private:
  std::unique_ptr<bridge_shell::BridgeShell> shell_;
  std::thread loop_;
  std::promise<void> gate_;
  std::mutex mutex_;
  std::vector<std::function<void(window_shell::Answer)>> held_;
  std::vector<window_shell::Call> kept_;
  int taken_ = 0;
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// Whatever is under way on a connection when the shell goes away (a call its handler answers at that moment,
// one it never answers, an asset being read, a call whose head is still coming, callers that go on calling),
// its caller receives the whole answer or, for a connection the shell no longer took, nothing. A call's body once
// stayed unsent when its answer came as the shell went: the caller read the head, then the end of the connection;
// and a call whose head was still coming was dropped unanswered.
TEST(BridgeShellEnd, EveryAnswerUnderWayAsTheShellGoesIsSentWhole) {
  struct Row {
    const char* label;
    const char* request;  // a call's name, or the asset's path
    std::function<void(EndingShell&)> meanwhile;
    std::vector<std::string> answers;  // the whole answers it may end with, status line then body
  };
  const std::string closing = R"({"error":"Voxmere is closing."})";
  const Row rows[] = {
      {"a call answered as the shell goes", "answer-later", [](EndingShell& shell) { shell.answer_held(); },
       {"HTTP/1.1 200 OK\n\"ran\"", "HTTP/1.1 400 Bad Request\n" + closing}},
      {"a call never answered", "never", [](EndingShell&) {}, {"HTTP/1.1 400 Bad Request\n" + closing}},
      {"an asset read as the shell goes", "/slow.js", [](EndingShell& shell) { shell.open_gate(); },
       {"HTTP/1.1 200 OK\n" + std::string(256 * 1024, 'a')}},
      {"a call whose head is still coming", "answer-now", {}, {"HTTP/1.1 400 Bad Request\n" + closing}},
  };
  for (const Row& row : rows) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(row.label) + ", round " + std::to_string(round + 1));
      EndingShell shell;
      const bool call = row.request[0] != '/';
      const std::string request = call ? shell.call_request(row.request)
                                       : "GET " + std::string(row.request) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                         "Connection: close\r\n\r\n";
      // Without a part to play as the shell goes, the call sends the second half of its head then.
      const bool halved = !row.meanwhile;
      const size_t half = halved ? request.size() / 2 : request.size();
      const int fd = test_support::open_socket(shell.port(), request.substr(0, half));
      ASSERT_GE(fd, 0);
      std::string raw;
      std::thread reader([&] { raw = test_support::receive(fd, [](const std::string&) { return false; }); });
      if (call && !halved) ASSERT_TRUE(eventually([&] { return shell.taken() == 1; }));
      // Past the shell's wait for callers still arriving, so that it goes at once.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      shell.go_while([&] {
        if (!halved) return row.meanwhile(shell);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::send(fd, request.data() + half, request.size() - half, MSG_NOSIGNAL);
      });
      reader.join();
      ::close(fd);
      EXPECT_TRUE(nothing_or_whole(raw)) << raw.substr(0, 300);
      const std::string answer = status_line(raw) + "\n" + body_of(raw);
      EXPECT_NE(std::find(row.answers.begin(), row.answers.end(), answer), row.answers.end()) << answer.substr(0, 300);
    }
  }

  // Callers that go on calling until the shell no longer takes a connection.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("callers calling on, round " + std::to_string(round + 1));
    EndingShell shell;
    const int port = shell.port();
    const std::string request = shell.call_request("answer-now");
    std::atomic<bool> calling{true};
    std::mutex mutex;
    std::vector<std::string> answers;
    std::vector<std::thread> callers;
    for (int c = 0; c < 8; ++c)
      callers.emplace_back([&] {
        while (calling) {
          const int fd = test_support::open_socket(port, request);
          if (fd < 0) return;
          std::string raw = test_support::receive(fd, [](const std::string&) { return false; });
          ::close(fd);
          std::lock_guard lock(mutex);
          answers.push_back(std::move(raw));
        }
      });
    ASSERT_TRUE(eventually([&] { return shell.taken() > 50; }));
    shell.go_while([] {});
    calling = false;
    for (auto& caller : callers) caller.join();
    for (const std::string& raw : answers) {
      ASSERT_TRUE(nothing_or_whole(raw)) << raw.substr(0, 300);
      if (raw.empty()) continue;
      const std::string answer = status_line(raw) + "\n" + body_of(raw);
      EXPECT_TRUE(answer == "HTTP/1.1 200 OK\n\"ran\"" || answer == "HTTP/1.1 400 Bad Request\n" + closing) << answer;
    }
  }
}

}  // namespace
