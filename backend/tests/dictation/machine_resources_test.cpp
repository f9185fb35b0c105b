// The machine figures that size the engines: memory in whole GiB, and the inference thread rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include <unistd.h>

#include "common/files.hpp"
#include "dictation/machine_resources.hpp"
#include "support/bridge_process.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"
#include "models_fixture.hpp"

namespace {

using machine_resources::choose_threads;

TEST(InferenceThreads, FollowTheRuleAndTheForcedValue) {
  struct Case {
    std::optional<unsigned> logical, physical;
    std::optional<std::string> forced;
    unsigned threads;
    bool was_forced;
  };
  const Case cases[] = {
      {8, 4, std::nullopt, 4, false},     // half of 8 = 4, physical 4
      {20, 10, std::nullopt, 6, false},   // 10 physical, capped at 6
      {1, std::nullopt, std::nullopt, 1, false},
      {std::nullopt, std::nullopt, std::nullopt, 1, false},
      {4, 8, std::nullopt, 4, false},     // physical above logical: capped at logical
      {7, std::nullopt, std::nullopt, 4, false},  // half rounded up
      {4, 2, " 12 ", 12, true},           // forced, above logical, blanks allowed
      {4, 2, "64", 64, true},
      {8, 4, "0", 4, false},
      {8, 4, "65", 4, false},
      {8, 4, "abc", 4, false},
      {8, 4, "", 4, false},
      {8, 4, "12x", 4, false},
  };
  for (const auto& c : cases) {
    auto choice = choose_threads(c.logical, c.physical, c.forced);
    EXPECT_EQ(choice.count, c.threads) << c.forced.value_or("(unset)");
    EXPECT_EQ(choice.forced, c.was_forced) << c.forced.value_or("(unset)");
  }
}

class DeviceRam : public test_support::ModelsTest {};

TEST_F(DeviceRam, WholeGibibytesRoundedDownAndEightWhenUnreadable) {
  facts->memory = std::uint64_t(16) << 30;
  EXPECT_EQ(machine_resources::device_ram_gb(), 16u);
  facts->memory = (std::uint64_t(16) << 30) - 1;
  EXPECT_EQ(machine_resources::device_ram_gb(), 15u);
  facts->memory = std::nullopt;
  EXPECT_EQ(machine_resources::device_ram_gb(), 8u);
}

TEST(SystemFacts, TheLinuxFiguresAreReadOnThisMachine) {
  auto& linux_facts = system_facts::facts();
  ASSERT_TRUE(linux_facts.memory_bytes());
  ASSERT_TRUE(linux_facts.logical_threads());
  auto cores = linux_facts.physical_cores();
  ASSERT_TRUE(cores);
  // A core holds one or more hardware threads of the machine, never fewer than the threads we may use imply.
  EXPECT_GE(*cores, 1u);
  EXPECT_LE(*linux_facts.logical_threads(), unsigned(::sysconf(_SC_NPROCESSORS_CONF)));
}

// The dynamic loader of this test, which can start any program of this machine itself.
std::string dynamic_loader() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (auto at = line.find('/'); at != std::string::npos && line.find("/ld-linux", at) != std::string::npos)
      return line.substr(at);
  return "";
}

struct RuntimeStart {
  std::string output;
  std::string spin_count;  // as the runtime last reported it: the start the program runs on
};

// The real program, started with a bad option, with the OpenMP runtime reporting its settings as it loads (once
// for each start of the program).
RuntimeStart start_program(const std::string& environment, const std::string& launcher) {
  const std::string command = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT " + environment +
                              " OMP_DISPLAY_ENV=verbose " + launcher + " '" VX_BINARY "' --no-such-option 2>&1";
  RuntimeStart start{test_support::run_shell(command).output, "(not reported)"};
  const std::regex reported("GOMP_SPINCOUNT = '([^']*)'");
  for (auto it = std::sregex_iterator(start.output.begin(), start.output.end(), reported);
       it != std::sregex_iterator(); ++it)
    start.spin_count = (*it)[1].str();
  return start;
}

// Beside other work on every core, inference threads that spin long at the model's barriers take the time of the
// thread they wait for: the program's runtime must spin briefly, and it reads its settings before any code of ours
// runs, so a setting made by the program as it runs would reach nothing. Whatever starts it, the program itself
// must then run with its own arguments.
TEST(InferenceThreads, WaitAtTheModelsBarriersWithAShortSpinUnlessThePersonChoseOne) {
  const std::string loader = dynamic_loader();
  ASSERT_FALSE(loader.empty());
  struct Case {
    std::string environment, launcher;
    bool brief;           // the program's own brief count
    const char* kept;     // or the count the person chose, kept
  };
  const Case cases[] = {
      {"", "", true, nullptr},
      {"GOMP_SPINCOUNT=5000", "", false, "5000"},
      {"OMP_WAIT_POLICY=active", "", false, nullptr},  // the runtime's own count for the policy chosen
      // Started through the loader, the process's executable is the loader's file: not started again.
      {"", loader, false, nullptr},
  };
  for (const auto& c : cases) {
    const RuntimeStart start = start_program(c.environment, c.launcher);
    const std::string where = c.environment + " " + c.launcher + "\n" + start.output;
    EXPECT_NE(start.output.find("voxmere: Unknown option --no-such-option."), std::string::npos) << where;
    if (c.brief) EXPECT_EQ(start.spin_count, machine_resources::kBriefSpins) << where;
    else if (c.kept) EXPECT_EQ(start.spin_count, c.kept) << where;
    else EXPECT_NE(start.spin_count, machine_resources::kBriefSpins) << where;
  }

  // Started again, the process keeps its name, which system monitors and pkill go by.
  ::unsetenv("GOMP_SPINCOUNT");
  ::unsetenv("OMP_WAIT_POLICY");
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  EXPECT_EQ(vx::read_text_file(std::filesystem::path("/proc") / std::to_string(bridge.pid()) / "comm").value_or(""),
            "voxmere\n");
}

}  // namespace
