// The bridge shell's event stream and its main-thread entry for calls.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "platform/bridge_shell.hpp"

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

}  // namespace
