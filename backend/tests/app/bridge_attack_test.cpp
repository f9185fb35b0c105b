// The real bridge under the outside tools' attacks: slowhttptest's slow headers, slow body and slow read, each
// with 500 connections that carry the token and 500 that do not, on the command route and on the largest page
// asset, while wrk loads the command channel and a plain call is made every 100 ms. Every plain call answers
// within a second, and after each attack the app's memory and open files come back to where they were.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "app/assets.hpp"
#include "common/files.hpp"
#include "support/bridge_process.hpp"
#include "support/bridge_watch.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

// How far the app's resident memory may stay above where it was before an attack once the attack is over.
constexpr size_t kMemoryBoundKib = 48 * 1024;
constexpr int kAttackSeconds = 10;
constexpr int kConnections = 500;

// A program run with its output to a file; `wait` gives its exit status.
class Tool {
 public:
  Tool(std::vector<std::string> args, const std::filesystem::path& output) : output_(output) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  ~Tool() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  int wait() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string output() const { return vx::read_text_file(output_).value_or(""); }

 private:
  pid_t pid_ = -1;
  std::filesystem::path output_;
};

bool on_path(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The largest file of the page assets, by the asset table itself.
std::string largest_asset() {
  std::string largest;
  size_t size = 0;
  for (const std::string& path : assets::paths())
    if (auto bytes = assets::lookup(path); bytes && bytes->size() > size) {
      size = bytes->size();
      largest = path;
    }
  return largest;
}

struct Attack {
  const char* label;
  std::vector<std::string> flags;
};

// slowhttptest has no option for a header of its own; its cookie value ends its line and the token's header
// follows it, so that half of the connections come as the page's own calls would.
std::vector<std::string> slowhttptest(const Attack& attack, const std::string& url, const std::string* token) {
  std::vector<std::string> args = {"slowhttptest", "-c", std::to_string(kConnections), "-r",
                                   std::to_string(kConnections), "-l", std::to_string(kAttackSeconds), "-u", url,
                                   "-p", "3"};
  args.insert(args.end(), attack.flags.begin(), attack.flags.end());
  if (token) args.insert(args.end(), {"-j", "v=1\r\nAuthorization: Bearer " + *token});
  return args;
}

// wrk's figure: calls a second, 0 when it did not run.
double calls_a_second(const std::string& output) {
  std::smatch m;
  return std::regex_search(output, m, std::regex(R"(Requests/sec:\s+([0-9.]+))")) ? std::stod(m[1]) : 0;
}

TEST(BridgeAttackAlone, OutsideToolsNeverStopTheCommandChannelNorKeepItsMemory) {
  for (const char* tool : {"slowhttptest", "wrk"})
    ASSERT_TRUE(on_path(tool)) << tool << " is not installed: scripts/install-deps installs it.";
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const std::string origin = "http://127.0.0.1:" + std::to_string(bridge.port());
  const std::string asset = largest_asset();
  ASSERT_FALSE(asset.empty());

  std::ofstream(dir / "call.lua") << "wrk.method = \"POST\"\nwrk.body = \"{}\"\n"
                                     "wrk.headers[\"Content-Type\"] = \"application/json\"\n"
                                     "wrk.headers[\"Authorization\"] = \"Bearer " + bridge.token() + "\"\n";
  auto load = [&](const std::string& name, int seconds) {
    return std::make_unique<Tool>(std::vector<std::string>{"wrk", "-t", "2", "-c", "16", "-d",
                                                           std::to_string(seconds) + "s", "-s",
                                                           (dir / "call.lua").string(), origin + "/invoke/get_platform"},
                                  dir / name);
  };
  // Every asset once, and the load alone, before the figures are taken.
  for (const std::string& path : assets::paths()) ASSERT_EQ(bridge.client().Get(path.c_str())->status, 200) << path;
  auto alone = load("wrk-alone.txt", 3);
  alone->wait();
  std::printf("[attack] alone: %.0f calls a second\n", calls_a_second(alone->output()));

  const Attack attacks[] = {
      {"slow headers", {"-H", "-i", "2", "-x", "24"}},
      {"slow body", {"-B", "-i", "2", "-x", "24", "-s", "65536"}},
      {"slow read", {"-X", "-k", "4", "-n", "1", "-w", "8", "-y", "64", "-z", "16"}},
  };
  const std::pair<const char*, std::string> targets[] = {{"command route", "/invoke/get_platform"},
                                                         {"largest asset", asset}};
  for (const Attack& attack : attacks) {
    for (const auto& [target_label, target] : targets) {
      SCOPED_TRACE(std::string(attack.label) + " on the " + target_label);
      const size_t memory_before = test_support::resident_kib(bridge.pid());
      const size_t files_before = test_support::open_files(bridge.pid());
      test_support::PlainCalls plain(bridge);
      Tool with_token(slowhttptest(attack, origin + target, &bridge.token()), dir / "with-token.txt");
      Tool without_token(slowhttptest(attack, origin + target, nullptr), dir / "without-token.txt");
      std::this_thread::sleep_for(std::chrono::seconds(2));  // the connections are open
      auto loaded = load("wrk.txt", kAttackSeconds - 4);
      const size_t memory_during = test_support::resident_kib(bridge.pid());
      loaded->wait();
      EXPECT_EQ(with_token.wait(), 0) << with_token.output();
      EXPECT_EQ(without_token.wait(), 0) << without_token.output();
      plain.stop();

      EXPECT_GT(plain.calls(), 5 * kAttackSeconds);
      EXPECT_EQ(plain.late(), 0) << "slowest plain call " << plain.slowest().count() << " ms";
      const bool memory_back = test_support::settles(
          [&] { return test_support::resident_kib(bridge.pid()) <= memory_before + kMemoryBoundKib; });
      const bool files_back =
          test_support::settles([&] { return test_support::open_files(bridge.pid()) <= files_before; });
      const size_t memory_after = test_support::resident_kib(bridge.pid());
      EXPECT_TRUE(memory_back) << memory_before << " KiB before, " << memory_after << " KiB after";
      EXPECT_TRUE(files_back) << files_before << " open before, " << test_support::open_files(bridge.pid()) << " after";
      std::printf("[attack] %s on the %s: %.0f calls a second under attack, slowest plain call %lld ms of %d, "
                  "RSS %zu MiB before, %zu during, %zu after, open files %zu before, %zu after\n",
                  attack.label, target_label, calls_a_second(loaded->output()),
                  static_cast<long long>(plain.slowest().count()), plain.calls(), memory_before / 1024,
                  memory_during / 1024, memory_after / 1024, files_before, test_support::open_files(bridge.pid()));
    }
  }
  EXPECT_EQ(bridge.terminate(), 0);
}

}  // namespace
