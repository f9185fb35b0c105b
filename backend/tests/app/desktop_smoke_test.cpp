// The real application on a private X server: it starts with a temporary data folder, its main window is
// mapped and painted, and SIGTERM (the exit path that "Quit Voxmere" takes) ends it with status 0 and no child
// process left. Without a display it says so in one sentence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = 30s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return condition();
}

// Starts the executable with the given environment (names to set, names to remove); stderr to `err`.
pid_t launch(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
             const std::vector<std::string>& unset, const std::filesystem::path& err) {
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    for (const auto& k : unset) unsetenv(k.c_str());
    int out = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<std::string> all = {VX_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) out.push_back(std::stoi(name));
  }
  return out;
}

std::string program_of(pid_t pid) {
  std::string command = vx::read_text_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
  return std::filesystem::path(command.substr(0, command.find('\0'))).filename().string();
}

// The web processes below the application (the sandbox may sit between them).
int web_processes_of(pid_t app) {
  int count = 0;
  std::vector<pid_t> todo = {app};
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    for (pid_t child : children_of(pid)) {
      if (program_of(child) == "WebKitWebProcess") ++count;
      todo.push_back(child);
    }
  }
  return count;
}

bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && line.substr(close + 2, 1) != "Z";
}

TEST(DesktopSmoke, StartsPaintsTheMainWindowAndQuitsCleanly) {
  test_support::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb is not available";
  test_support::TempDir dir;
  for (const char* pid_file : {"brain.pid", "assistant-brain.pid"}) vx::write_file_atomic(dir / pid_file, "999999\n");
  pid_t app = launch({"--data-dir", dir.path().string()}, {{"DISPLAY", x.display()}}, {"WAYLAND_DISPLAY"},
                     dir / "launch.err");
  ASSERT_GT(app, 0);

  const std::string d = " -display " + x.display();
  bool mapped = eventually([&] {
    return output_of("xwininfo" + d + " -name Voxmere 2>/dev/null").find("Map State: IsViewable") !=
           std::string::npos;
  });
  ASSERT_TRUE(mapped) << vx::read_text_file(dir / "launch.err").value_or("") << "\n"
                      << vx::read_text_file(dir / "debug.log").value_or("");

  // Painted: the screen holds the page's text on its background, not one flat colour.
  const std::string shot = (dir / "screen.png").string();
  bool painted = eventually([&] {
    output_of("import" + d + " -window root " + shot + " 2>/dev/null");
    std::string colours = output_of("identify -format %k " + shot + " 2>/dev/null");
    return !colours.empty() && std::stoi(colours) > 8;
  });
  EXPECT_TRUE(painted) << "the screen stayed blank";

  std::vector<pid_t> children = children_of(app);
  EXPECT_FALSE(children.empty()) << "the web views run in processes of their own";

  // The main window and the floating ones (icon, card, palette) share one web process: each used to start its
  // own. The count is read once it has held for a few seconds, so that a late process is not missed.
  int web = 0, steady = 0;
  eventually([&] {
    int now = web_processes_of(app);
    steady = now == web ? steady + 1 : 0;
    web = now;
    return steady >= 10;
  });
  EXPECT_EQ(web, 1);

  ASSERT_EQ(kill(app, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (pid_t child : children) EXPECT_TRUE(eventually([&] { return !running(child); }, 10s)) << child;

  std::string log = vx::read_text_file(dir / "debug.log").value_or("");
  EXPECT_EQ(log.rfind("--- log started (" + (dir / "debug.log").string() + ") ---\n", 0), 0u) << log;
  EXPECT_NE(log.find("[app] stopping on signal 15"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(dir / "brain.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "assistant-brain.pid"));
}

TEST(DesktopSmoke, WithoutADisplayItSaysSoInOneSentence) {
  test_support::TempDir dir;
  pid_t app = launch({"--data-dir", dir.path().string()}, {}, {"DISPLAY", "WAYLAND_DISPLAY"}, dir / "launch.err");
  int status = 0;
  ASSERT_EQ(waitpid(app, &status, 0), app);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(vx::read_text_file(dir / "launch.err").value_or(""),
            "voxmere: no display was found, so the desktop windows cannot open (start it with --bridge to use it "
            "from a browser).\n");
}

}  // namespace
