// The machine figures that size the engines: memory in whole GiB, and the inference thread rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include <unistd.h>

#include "dictation/machine_resources.hpp"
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

// The spin count the OpenMP runtime of the real program reads at its start, as it reports it itself.
std::string runtime_spin_count(const std::string& environment) {
  const std::string command = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT " + environment +
                              " OMP_DISPLAY_ENV=verbose '" VX_BINARY "' --no-such-option 2>&1";
  std::string out;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  // The runtime reports once for each start of the program; the last report is the one the program runs with.
  std::string count = "(not reported)";
  const std::regex reported("GOMP_SPINCOUNT = '([^']*)'");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), reported); it != std::sregex_iterator(); ++it)
    count = (*it)[1].str();
  return count;
}

// Beside other work on every core, inference threads that spin long at the model's barriers take the time of the
// thread they wait for: the program's runtime must spin briefly, and it reads its settings before any code of ours
// runs, so a setting made by the program as it runs would reach nothing.
TEST(InferenceThreads, WaitAtTheModelsBarriersWithAShortSpinUnlessThePersonChoseOne) {
  struct Case {
    const char* environment;
    const char* spin_count;
  };
  const Case cases[] = {
      {"", machine_resources::kBriefSpins},
      {"GOMP_SPINCOUNT=5000", "5000"},
      {"OMP_WAIT_POLICY=active", nullptr},  // the runtime's own count for the policy chosen
  };
  for (const auto& c : cases) {
    const std::string count = runtime_spin_count(c.environment);
    if (c.spin_count) EXPECT_EQ(count, c.spin_count) << c.environment;
    else EXPECT_NE(count, "1000") << c.environment;
  }
}

}  // namespace
