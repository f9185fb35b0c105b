// The clean-up engine against our stand-in llama-server: one child per start, its key only in its environment,
// the endpoint published only for the child's own listener, the leftover check, the port knob, the setting it
// follows, and the warm-up's 120-second limit.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "common/http_client.hpp"
#include "dictation/machine_resources.hpp"
#include "engines_fixture.hpp"
#include "platform/process_runner.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;

class BrainServer : public test_support::EnginesTest {
 protected:
  void start() { brain_server::spawn_brain_server_inner(dir.path()); }
  // Gives 0 when no engine is recorded, so a test should check for 0 before it uses the number as
  // a process id.
  std::uint32_t engine_pid() const { return brain_server::brain_engine_pid().value_or(0); }
};

TEST_F(BrainServer, StartsOneKeyedChildWarmsItUpAndStopsIt) {
  start();
  std::uint32_t pid = engine_pid();
  ASSERT_NE(pid, 0u);
  // This line is logged after the warm-up request, so from here on the endpoint is published and
  // the request counts below are settled.
  ASSERT_TRUE(log.wait_for("[brain] warm after "));
  auto endpoint = brain_server::brain_endpoint();
  ASSERT_TRUE(endpoint);

  std::string key = environment_value(pid, "LLAMA_API_KEY");
  EXPECT_TRUE(std::regex_match(key, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(endpoint->key, key);
  EXPECT_EQ(log.text().find(key), std::string::npos);  // the key is never logged
  // The whole argument list is compared, so a key passed on the command line, where other
  // processes could read it, would fail here.
  EXPECT_EQ(arguments_of(pid),
            (std::vector<std::string>{"-m", (models() / "qwen3-4b-instruct-2507-q4_k_m.gguf").string(), "--host",
                                      "127.0.0.1", "--port", std::to_string(endpoint->port), "-c", "4096", "-t",
                                      std::to_string(machine_resources::inference_threads()), "--no-slots",
                                      "--no-webui"}));
  EXPECT_EQ(vx::read_text_file(dir.path() / "brain.pid"), std::to_string(pid));
  EXPECT_TRUE(log.has("[brain] llama-server starting (pid " + std::to_string(pid) + ", port " +
                      std::to_string(endpoint->port) + ", key required)"));
  // The health probe goes without the key, the chat request with it.
  EXPECT_GE(requests_of("GET /health auth=none"), 1);
  // The health address is polled until the engine is ready, so its count may vary. The chat
  // request is the warm-up itself and is sent once.
  EXPECT_EQ(requests_of("POST /v1/chat/completions auth=ok"), 1);
  EXPECT_EQ(brain_server::brain_base().url, "http://127.0.0.1:" + std::to_string(endpoint->port));

  brain_server::stop_brain_server(dir.path());
  // Checked without waiting: stop_brain_server returns only after the child has ended.
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(engine_published());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "brain.pid"));
  EXPECT_TRUE(log.has("[brain] llama-server stopped"));
  // With no engine the address has port 0, where nothing can be listening, so callers still get a
  // well-formed address.
  EXPECT_EQ(brain_server::brain_base().url, "http://127.0.0.1:0");
}

TEST_F(BrainServer, TwoStartsAtOnceGiveOneEngine) {
  std::thread other([this] { start(); });
  start();
  // Either thread may win. Joining first makes both log lines final, and the counts hold for both
  // orders: one start and one refusal.
  other.join();
  EXPECT_EQ(log.count("[brain] llama-server starting"), 1);
  EXPECT_EQ(log.count("[brain] the cleanup engine is already running"), 1);
}

TEST_F(BrainServer, ALeftoverIsEndedOnlyWhenItIsALlamaServer) {
  auto sleeper = process_runner::spawn_child("/bin/sleep", {"30"}, {});
  auto leftover = process_runner::spawn_child(VX_STAND_IN_LLAMA, {"--port", "0"}, {});
  ASSERT_TRUE(sleeper.child && leftover.child);

  // The id belongs to a living process that is not a llama-server, as happens when the system
  // gives an old id to another program. That process must survive, while the stale file goes.
  std::ofstream(dir.path() / "brain.pid") << sleeper.child->pid();
  brain_server::stop_leftover_engine_at(dir.path() / "brain.pid");
  EXPECT_TRUE(alive(sleeper.child->pid()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "brain.pid"));

  // Blanks and a line end around the number are accepted.
  std::ofstream(dir.path() / "brain.pid") << " " << leftover.child->pid() << "\n";
  brain_server::stop_leftover_engine_at(dir.path() / "brain.pid");
  // The leftover is this test's own child, so it has to be reaped here. The wait returns once the
  // process has ended.
  leftover.child->wait();
  EXPECT_TRUE(log.has("[brain] stopped a leftover llama-server from an earlier run (pid " +
                      std::to_string(leftover.child->pid()) + ")"));

  std::ofstream(dir.path() / "brain.pid") << ::getpid();  // our own id is never ended
  brain_server::stop_leftover_engine_at(dir.path() / "brain.pid");
  sleeper.child->kill();
  sleeper.child->wait();
}

TEST_F(BrainServer, TheChosenModelMustBeOnDiskAndTheRetiredOneIsNeverLoaded) {
  std::filesystem::remove(models() / "qwen3-4b-instruct-2507-q4_k_m.gguf");
  // Only the retired model is on disk now. A search for any usable model file would find it, so
  // this shows that the start does not fall back to it.
  put_model_file("qwen2.5-1.5b-instruct-q4_k_m.gguf");
  start();
  EXPECT_FALSE(brain_server::brain_engine_pid());
  EXPECT_TRUE(log.has("[models] cleanup model \"qwen3-4b\" not on disk"));
  EXPECT_TRUE(log.has("[brain] no cleanup model available — cleanup disabled"));
  EXPECT_FALSE(log.has("qwen2.5-1.5b-instruct-q4_k_m.gguf"));
}

TEST_F(BrainServer, QibBrainPortWinsOnlyWhenItIsAPort) {
  start();
  // The next line reads the endpoint's port, which exists only once the engine is published.
  ASSERT_TRUE(eventually([&] { return engine_published(); }));
  std::string own = "http://127.0.0.1:" + std::to_string(brain_server::brain_endpoint()->port);
  // A leading plus is accepted. A minus, a number above 65535, letters and a leading blank are
  // refused, and then the engine's own address stays in use.
  const std::pair<const char*, std::string> cases[] = {
      {"8080", "http://127.0.0.1:8080"}, {"+8080", "http://127.0.0.1:8080"}, {"-1", own},
      {"70000", own},                    {"abc", own},                      {" 8080", own}};
  for (const auto& [value, url] : cases) {
    ScopedEnv port("QIB_BRAIN_PORT", value);
    auto base = brain_server::brain_base();
    EXPECT_EQ(base.url, url) << value;
    // The key belongs to our own child, so it goes along only with that child's address.
    EXPECT_EQ(base.key.has_value(), url == own) << value;
    auto post = brain_server::brain_post("/v1/chat/completions");
    EXPECT_EQ(post.url, url + "/v1/chat/completions");
    EXPECT_EQ(post.headers.empty(), url != own) << value;  // no key for an engine started elsewhere
    EXPECT_TRUE(post.local_engine);
  }
}

TEST_F(BrainServer, APortHeldByAnotherProcessGetsNoRequest) {
  use_stand_in({"--stand-in-start-delay-ms", "2000"});  // the child has not tried to bind yet
  test_support::SquatListener squatter;
  // The picker hands out a port that is already taken, so the listener found there is not the
  // child.
  brain_server::set_port_picker([&] { return std::optional<std::uint16_t>(squatter.port()); });
  start();
  ASSERT_TRUE(log.wait_for("is held by another process"));
  EXPECT_TRUE(log.has("[brain] port " + std::to_string(squatter.port()) +
                      " is held by another process, not the cleanup engine: the engine is stopped"));
  EXPECT_TRUE(eventually([&] { return !brain_server::brain_engine_pid(); }));
  EXPECT_FALSE(engine_published());
  // Leaves time for a late request to arrive. The count of 0 shows that the holder is found out
  // without connecting to the port, so it never sees a probe or the key.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(squatter.connections(), 0);
}

TEST_F(BrainServer, WithoutAFreePortAnswerTheEngineUses8757) {
  // An empty answer means that no free port was found.
  brain_server::set_port_picker([] { return std::optional<std::uint16_t>(); });
  start();
  EXPECT_TRUE(log.has(", port 8757, key required)"));
}

// Interrupts running work.
TEST_F(BrainServer, FollowsTheSettingAndStopsAnEngineTurnedOffWhileItStarted) {
  change([](settings::AppSettings& s) { s.ai_polish_enabled = true; });
  // The switch goes off at the moment the executable has been found, in the middle of the start.
  std::vector<std::string> lines;
  vx::set_log_observer([&lines](const std::string& line) {
    lines.push_back(line);
    // The change is made on another thread and joined inside the log call, so the start cannot go
    // on before the switch is off. This makes the race come out the same way on each run.
    if (line.rfind("[brain] using llama-server at ", 0) == 0)
      std::thread([] { settings::update([](settings::AppSettings& s) { s.ai_polish_enabled = false; }); }).join();
  });
  brain_server::sync_brain_server(dir.path());
  // The observer holds a reference to `lines`, so it is removed before they are read and before
  // they go out of scope.
  vx::set_log_observer(nullptr);
  EXPECT_FALSE(brain_server::brain_server_running(dir.path()));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[brain] AI cleanup was turned off while the engine started: stopping it"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[brain] llama-server stopped"), lines.end());

  test_support::LogWatch watch;
  change([](settings::AppSettings& s) { s.ai_polish_enabled = true; });
  brain_server::sync_brain_server(dir.path());
  EXPECT_TRUE(watch.has("[brain] AI cleanup is on: starting the cleanup engine"));
  EXPECT_TRUE(brain_server::brain_server_running(dir.path()));
  // The count covers both calls since `watch` was made, so 1 means that the second sync started
  // nothing.
  brain_server::sync_brain_server(dir.path());  // on and running: nothing
  EXPECT_EQ(watch.count("[brain] llama-server starting"), 1);

  change([](settings::AppSettings& s) { s.ai_polish_enabled = false; });
  brain_server::sync_brain_server(dir.path());
  EXPECT_TRUE(watch.has("[brain] AI cleanup is off: stopping the cleanup engine to free its memory"));
  EXPECT_FALSE(brain_server::brain_server_running(dir.path()));
}

TEST_F(BrainServer, AnEngineThatDiedIsForgottenWhenNextAskedAbout) {
  start();
  std::uint32_t pid = engine_pid();
  ASSERT_TRUE(eventually([&] { return engine_published(); }));
  ::kill(pid_t(pid), SIGKILL);
  // SIGKILL takes effect a little later, so the question is repeated. Asking is also what makes
  // the server notice the death and drop its record.
  ASSERT_TRUE(eventually([&] { return !brain_server::brain_server_running(dir.path()); }));
  EXPECT_TRUE(log.has("[brain] the cleanup engine had already stopped: it can be started again"));
  EXPECT_FALSE(engine_published());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "brain.pid"));  // the next start clears it
}

TEST_F(BrainServer, TheWarmUpGivesUpWaitingAfter120Seconds) {
  use_stand_in({"--stand-in-health-503-ms", "100000000"});
  // A clock that moves only when the warm-up pauses, by the length of the pause.
  auto fake_now = std::make_shared<std::atomic<std::int64_t>>(0);
  auto origin = std::chrono::steady_clock::now();
  // Both functions share ownership of the counter, so it stays valid for a warm-up thread that
  // still holds them. Each pause really sleeps 1 ms, which lets the 120 s pass quickly.
  brain_server::set_clock({[fake_now, origin] { return origin + std::chrono::milliseconds(fake_now->load()); },
                           [fake_now](std::chrono::milliseconds pause) {
                             fake_now->fetch_add(pause.count());
                             std::this_thread::sleep_for(1ms);
                           }});
  start();
  ASSERT_TRUE(log.wait_for("[brain] warm after ", 60s));
  std::smatch found;
  std::string text = log.text();
  ASSERT_TRUE(std::regex_search(text, found, std::regex(R"(\[brain\] warm after (\d+)ms)")));
  long elapsed = std::stol(found[1]);
  // The limit is noticed only between pauses, so the elapsed time may run past 120000 ms by a
  // pause or so.
  EXPECT_GE(elapsed, 120'000);
  EXPECT_LT(elapsed, 120'600);
  // More than 200 probes in 120000 ms means less than 600 ms between them on average.
  EXPECT_GT(requests_of("GET /health auth=none"), 200);  // tried all along, then the warm-up request anyway
  EXPECT_EQ(requests_of("POST /v1/chat/completions auth=ok"), 1);
}

}  // namespace
