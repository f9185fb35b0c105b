// The assistant engine against our stand-in llama-server: the model it runs, its context tier, its readiness
// bound to its own listener, the governor told of every start and stop, and the deletion of its model.
#include <gtest/gtest.h>

#include <atomic>

#include "assistant/engine/assistant_engine.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/model_commands.hpp"
#include "dictation/engines_fixture.hpp"

namespace {

using namespace std::chrono_literals;

class AssistantEngine : public test_support::EnginesTest {
 protected:
  void SetUp() override {
    EnginesTest::SetUp();
    // Without this file start() refuses before any process is launched.
    put_model_file("Qwen3.5-4B-Q4_K_M.gguf");
    // The services are shared by the whole process. The test's hooks are set after
    // link_engine_services, so they are the ones that stand, and since they capture this, TearDown
    // replaces them before the fixture is gone.
    auto& watched = dictation_services::services();
    assistant_engine::link_engine_services(watched);
    watched.pick_context_tier = [this](const settings::AppSettings&) { return tier.load(); };
    watched.governor_started = [this](std::uint8_t t, std::uint64_t) { started.push_back(t); };
    watched.governor_stopped = [this] { ++stopped; };
    watched.chats_is_quiet = [this] { return quiet.load(); };
  }
  void TearDown() override {
    EnginesTest::TearDown();
    dictation_services::install_services({});
  }
  std::optional<std::string> start() { return assistant_proc::start(dir.path()); }
  // Reads the arguments of the live child process rather than what was meant to be passed. The
  // engine has to be running, since the pid is dereferenced unchecked.
  std::string context_argument() const {
    auto args = arguments_of(*assistant_proc::pid());
    auto at = std::find(args.begin(), args.end(), "-c");
    return at == args.end() ? "" : *(at + 1);
  }

  std::atomic<std::uint8_t> tier{0};
  std::atomic<bool> quiet{true};
  std::vector<std::uint8_t> started;
  std::atomic<int> stopped{0};
};

TEST_F(AssistantEngine, TheTierSetsTheContextAndTheEngineComesUpOnItsOwnPort) {
  for (std::uint8_t t : {std::uint8_t(0), std::uint8_t(2)}) {
    tier = t;
    ASSERT_EQ(start(), std::nullopt);
    // Tier 0 gives 4096 tokens and tier 2 gives 3 * 4096 = 12288.
    std::string tokens = std::to_string((t + 1) * 4096);
    EXPECT_EQ(context_argument(), tokens);
    EXPECT_TRUE(log.has(", key required, one lane of " + tokens + " tokens)"));
    EXPECT_TRUE(assistant_proc::wait_until_up(20));
    auto endpoint = assistant_proc::endpoint();
    ASSERT_TRUE(endpoint);
    // The key handed to callers is the one the child received through its environment. It does not
    // appear among the arguments listed below.
    EXPECT_EQ(endpoint->second, environment_value(*assistant_proc::pid(), "LLAMA_API_KEY"));
    // The pid file exists while the engine runs and has to be gone after stop().
    EXPECT_EQ(vx::read_text_file(dir.path() / "assistant-brain.pid"), std::to_string(*assistant_proc::pid()));
    assistant_proc::stop(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "assistant-brain.pid"));
  }
  EXPECT_EQ(started, (std::vector<std::uint8_t>{0, 2}));
  EXPECT_EQ(stopped, 2);
  auto args = assistant_engine::assistant_engine_args("m.gguf", 9, 3, 1024);
  // The 1024 asked for comes out as "-c 4096", the size of tier 0.
  EXPECT_EQ(args, (std::vector<std::string>{"-m", "m.gguf", "--host", "127.0.0.1", "--port", "9", "-c", "4096", "-t",
                                            "3", "--no-slots", "--no-webui", "-np", "1", "-b", "256", "-ub", "256",
                                            "--cache-ram", "0", "-rea", "off", "--reasoning-budget", "100"}));
}

TEST_F(AssistantEngine, AnyOtherChosenModelStartsTheAssistantModelAndASecondStartKeepsIt) {
  // Nothing stops the engine between the rounds. The first round launches it, and the next two
  // have to succeed by finding it there.
  for (const char* chosen : {"unknown", "whisper-base", "qwen3-4b"}) {
    change([&](settings::AppSettings& s) { s.assistant_model = chosen; });
    ASSERT_EQ(start(), std::nullopt) << chosen;
    EXPECT_EQ(assistant_proc::model_id(), "qwen3.5-4b");
  }
  EXPECT_EQ(log.count("[assistant engine] llama-server starting"), 1);  // the later starts found it running
  // Its endpoint appears once the child listens, also to a caller that never waited for it.
  EXPECT_TRUE(eventually([] { return assistant_proc::endpoint().has_value(); }));
}

TEST_F(AssistantEngine, StartRefusalsAreSentencesForThePerson) {
  // An empty optional stands for "no port could be found". The picker is reset afterwards so that
  // the next refusal has another cause.
  brain_server::set_port_picker([] { return std::optional<std::uint16_t>(); });
  EXPECT_EQ(start(), "The assistant could not start. Try again in a moment.");
  EXPECT_TRUE(log.has("[assistant engine] no free port; the engine stays off"));
  brain_server::set_port_picker(nullptr);

  // Both the explicit path and the search path have to lead nowhere, or an installed engine could
  // still be found.
  test_support::ScopedEnv no_engine("VOXMERE_LLAMA_SERVER", "/nonexistent/llama-server");
  test_support::ScopedEnv no_path("PATH", "/nonexistent");
  EXPECT_EQ(start(), "The AI engine is missing from this copy of Voxmere.");
  std::filesystem::remove(models() / "Qwen3.5-4B-Q4_K_M.gguf");
  // The engine is still missing at this point, yet the sentence is about the model, so the model
  // is checked first.
  EXPECT_EQ(start(), "The AI model is not on this computer yet.");
  EXPECT_FALSE(assistant_proc::running());
}

TEST_F(AssistantEngine, AnEngineThatEndsWhileLoadingEndsTheWait) {
  // The delay of 3 s keeps the engine loading when the kill comes after 300 ms.
  use_stand_in({"--stand-in-start-delay-ms", "3000"});
  ASSERT_EQ(start(), std::nullopt);
  // The pid is read before the thread starts, because pid() may have nothing to give once the
  // engine has ended.
  std::uint32_t pid = *assistant_proc::pid();
  std::thread killer([pid] {
    std::this_thread::sleep_for(300ms);
    ::kill(pid_t(pid), SIGKILL);
  });
  EXPECT_FALSE(assistant_proc::wait_until_up(120));
  killer.join();
  EXPECT_TRUE(log.has("[assistant engine] the engine had already stopped: it can be started again"));
  // The governor hears of the end once, although nobody called stop().
  EXPECT_EQ(stopped, 1);
  EXPECT_FALSE(assistant_proc::endpoint());
}

TEST_F(AssistantEngine, APortHeldByAnotherProcessIsNeverTheEndpoint) {
  use_stand_in({"--stand-in-start-delay-ms", "2000"});  // the child has not tried to bind yet
  test_support::SquatListener squatter;
  // The child is given a port that a stranger already listens on. A probe that only asked whether
  // something listens there would take the stranger for the engine.
  brain_server::set_port_picker([&] { return std::optional<std::uint16_t>(squatter.port()); });
  ASSERT_EQ(start(), std::nullopt);
  EXPECT_FALSE(assistant_proc::wait_until_up(20));
  EXPECT_TRUE(log.has("[assistant engine] port " + std::to_string(squatter.port()) + " is held by another process"));
  EXPECT_FALSE(assistant_proc::running());
  EXPECT_FALSE(assistant_proc::endpoint());
  // No connection was made to the stranger, so the engine's key cannot have reached it.
  EXPECT_EQ(squatter.connections(), 0);
}

TEST_F(AssistantEngine, ItsModelIsDeletedOnlyWhileTheAssistantIsQuiet) {
  ASSERT_EQ(start(), std::nullopt);
  quiet = false;
  EXPECT_EQ(model_commands::delete_ai_model(dir.path(), "qwen3.5-4b"),
            "The Assistant is using this model right now. Try again in a moment.");
  EXPECT_TRUE(assistant_proc::running());
  EXPECT_TRUE(model_file("Qwen3.5-4B-Q4_K_M.gguf"));
  quiet = true;
  // Once the assistant is quiet, the deletion stops the running engine itself; no stop() is needed
  // before it.
  EXPECT_EQ(model_commands::delete_ai_model(dir.path(), "qwen3.5-4b"), std::nullopt);
  EXPECT_FALSE(assistant_proc::running());
  EXPECT_FALSE(model_file("Qwen3.5-4B-Q4_K_M.gguf"));
}

TEST(HealthOk, OnlyAnHttp200StatusLineCounts) {
  test_support::SquatListener silent;
  // This listener takes the port but sends nothing, so only the limit of 200 ms ends the probe.
  EXPECT_FALSE(assistant_engine::health_ok(silent.port(), std::nullopt, 200ms));  // never answers
  EXPECT_FALSE(assistant_engine::health_ok(1, std::nullopt, 200ms));             // nobody there
}

}  // namespace
