// The real bridge under the outside tools' attacks: slowhttptest's slow headers, slow body and slow read, each
// with 500 connections that carry the token and 500 that do not, on the command route and on the largest page
// asset, while wrk loads the command channel and a plain call is made every 100 ms. Every plain call answers
// within a second, and after each attack the app's memory and open files come back to where they were.
// And a flood of connections without the token, more than a desktop's limit of open files, against a bridge
// started with that limit: calls still answer at once and the stores still open. And floods of whole requests
// without the token from wrk, on the page and on a small file of it, one at a time and pipelined, also beside one
// busy process per core: calls still answer, creations are taken and the page loads in the browser.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <fstream>
#include <regex>

#include "app/assets.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/bridge_watch.hpp"
#include "support/browser_net_log.hpp"
#include "support/cpu_load.hpp"
#include "support/raw_socket.hpp"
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

// The largest or the smallest file of the page assets but the page itself, by the asset table itself.
std::string asset_by_size(bool largest) {
  std::string found;
  std::optional<size_t> size;
  for (const std::string& path : assets::paths())
    if (auto bytes = assets::lookup(path);
        path != "/index.html" && bytes && (!size || (largest ? bytes->size() > *size : bytes->size() < *size))) {
      size = bytes->size();
      found = path;
    }
  return found;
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
  const std::string asset = asset_by_size(true);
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

// The usual desktop limit of open files, soft and hard alike, so that raising the soft limit gives nothing.
constexpr rlim_t kDesktopOpenFiles = 1024;
// A limit of open files too small to spare the bridge's reserve, which then gives its connections half of it.
constexpr rlim_t kSmallOpenFiles = 256;
constexpr int kFloodConnections = 2000;
constexpr auto kFloodTime = std::chrono::seconds(20);
constexpr int kCreations = 50;
// The flood re-opens what the bridge dropped every round, at most this many a round and in all.
constexpr auto kFloodRound = std::chrono::milliseconds(100);
constexpr int kReopensPerRound = 1000;
constexpr int kMostReopens = 300'000;

// This test's own limit of open files, raised (as root, past the hard limit too) so that it can hold the flood.
bool allow_open_files(rlim_t wanted) {
  rlimit limits{};
  if (getrlimit(RLIMIT_NOFILE, &limits) != 0) return false;
  if (limits.rlim_cur >= wanted) return true;
  limits.rlim_cur = wanted;
  limits.rlim_max = std::max(limits.rlim_max, wanted);
  return setrlimit(RLIMIT_NOFILE, &limits) == 0;
}

// Connections that send nothing and carry no token, each re-opened as soon as the bridge lets it go, until
// `stop` or the flood's time is up.
class IdleFlood {
 public:
  explicit IdleFlood(int port) : thread_([this, port] { run(port); }) {}
  ~IdleFlood() { stop(); }
  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int reopened() const { return reopened_; }
  int unconnected() const { return unconnected_; }

 private:
  void run(int port) {
    std::vector<pollfd> fds(kFloodConnections);
    for (pollfd& one : fds) one = {test_support::open_socket(port), POLLIN | POLLRDHUP, 0};
    const auto until = std::chrono::steady_clock::now() + kFloodTime + std::chrono::seconds(10);
    while (!stopped_ && std::chrono::steady_clock::now() < until) {
      const auto round = std::chrono::steady_clock::now();
      ::poll(fds.data(), fds.size(), 0);
      int this_round = 0;
      for (pollfd& one : fds) {
        const bool dropped = one.fd < 0 || (one.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR));
        one.revents = 0;
        if (!dropped || this_round >= kReopensPerRound || reopened_ >= kMostReopens) continue;
        if (one.fd >= 0) ::close(one.fd);
        one.fd = test_support::open_socket(port);
        ++this_round;
        ++reopened_;
        if (one.fd < 0) ++unconnected_;
      }
      std::this_thread::sleep_until(round + kFloodRound);
    }
    for (pollfd& one : fds)
      if (one.fd >= 0) ::close(one.fd);
  }

  std::atomic<bool> stopped_{false};
  std::atomic<int> reopened_{0}, unconnected_{0};
  std::thread thread_;
};

std::vector<std::string> task_titles(const std::filesystem::path& store) {
  std::vector<std::string> titles;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT title FROM task", -1, &statement, nullptr);
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
      titles.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return titles;
}

// Asks for `path` on a connection without the token: whether its answer came whole, `size` bytes of body.
bool answers_whole(int fd, const std::string& path, size_t size) {
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
  const auto whole = [size](const std::string& bytes) {
    const size_t head = bytes.find("\r\n\r\n");
    return head != std::string::npos && bytes.size() >= head + 4 + size;
  };
  return whole(test_support::receive(fd, whole, std::chrono::seconds(5)));
}

// Whether the bridge has closed a connection that owes nothing: its end is there to read.
bool closed_by_bridge(int fd) {
  pollfd one{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&one, 1, 0) == 1;
}

// A connection without the token kept alive as the person's browser keeps one for the page's next file: `path`
// asked for on it every second (well within the bridge's idle time) from construction to `stop`. One the bridge
// closed between two requests is opened again, as a browser does; a request whose answer did not come whole is
// lost.
class KeptAlive {
 public:
  KeptAlive(int port, std::string path, size_t size)
      : thread_([this, port, path = std::move(path), size] {
          int fd = -1;
          while (!stopped_) {
            const auto start = std::chrono::steady_clock::now();
            if (fd < 0 || closed_by_bridge(fd)) {
              if (fd >= 0) ::close(fd);
              fd = test_support::open_socket(port);
            }
            ++asked_;
            if (!answers_whole(fd, path, size)) {
              ++lost_;
              ::close(fd);
              fd = -1;
            }
            while (!stopped_ && std::chrono::steady_clock::now() < start + std::chrono::seconds(1))
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          if (fd >= 0) ::close(fd);
        }) {}
  ~KeptAlive() { stop(); }
  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int asked() const { return asked_; }
  int lost() const { return lost_; }

 private:
  std::atomic<bool> stopped_{false};
  std::atomic<int> asked_{0}, lost_{0};
  std::thread thread_;
};

// A call with the token whose head comes in pieces, each on a new connection, from construction to `stop`: its
// request line and token first, then the rest of its head a few bytes at a time, 5 ms apart, as a caller on a
// starved machine may send it. A call not answered whole is lost.
class TrickledCalls {
 public:
  explicit TrickledCalls(const test_support::BridgeProcess& bridge)
      : thread_([this, &bridge] {
          const std::string first = "POST /invoke/get_platform HTTP/1.1\r\nAuthorization: Bearer " + bridge.token() + "\r\n";
          const std::string rest = "Host: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                   "Connection: close\r\n\r\n{}";
          while (!stopped_) {
            const auto start = std::chrono::steady_clock::now();
            const int fd = test_support::open_socket(bridge.port(), first);
            bool sent = fd >= 0;
            for (size_t at = 0; sent && at < rest.size(); at += 4) {
              std::this_thread::sleep_for(std::chrono::milliseconds(5));
              const std::string piece = rest.substr(at, 4);
              sent = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) == ssize_t(piece.size());
            }
            const std::string answer = sent ? test_support::receive(fd, [](const std::string&) { return false; },
                                                                    std::chrono::seconds(10))
                                            : "";
            if (fd >= 0) ::close(fd);
            ++calls_;
            if (answer.rfind("HTTP/1.1 200 ", 0) != 0 || answer.find("\r\n\r\n\"macos\"") == std::string::npos) ++lost_;
            std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
          }
        }) {}
  ~TrickledCalls() { stop(); }
  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int calls() const { return calls_; }
  int lost() const { return lost_; }

 private:
  std::atomic<bool> stopped_{false};
  std::atomic<int> calls_{0}, lost_{0};
  std::thread thread_;
};

using Creations = std::vector<std::pair<std::string, test_support::BridgeProcess::Reply>>;

// kCreations tasks created one after another, spread over `time`; `most_open` keeps the most files the bridge had
// open between them.
Creations create_tasks_over(const test_support::BridgeProcess& bridge, std::chrono::milliseconds time,
                            size_t& most_open) {
  Creations creations;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kCreations; ++i) {
    std::this_thread::sleep_until(started + time * i / kCreations);
    const std::string title = "Made in the flood " + std::to_string(i);
    creations.emplace_back(title, bridge.invoke("task_create", vx::json{{"input", {{"title", title}}},
                                                                        {"tzOffsetMinutes", 0}}.dump()));
    most_open = std::max(most_open, test_support::open_files(bridge.pid()));
  }
  std::this_thread::sleep_until(started + time);
  return creations;
}

// Every creation answered as taken and in the store, and none stored that was refused: how many were taken.
int creations_taken(const std::filesystem::path& store, const Creations& creations) {
  const std::vector<std::string> stored = task_titles(store);
  int taken = 0;
  for (const auto& [title, reply] : creations) {
    EXPECT_EQ(reply.status, 200) << title << ": " << reply.body;
    const bool kept = std::find(stored.begin(), stored.end(), title) != stored.end();
    EXPECT_EQ(kept, reply.status == 200) << title;
    taken += reply.status == 200 && kept;
  }
  return taken;
}

// A bridge started with a desktop's 1,024 open files meets 2,000 idle connections without the token, re-opened
// as it drops them, alone and beside slowhttptest's 2,000 slow heads without the token. Those once took every
// descriptor: plain calls waited up to 5 s for the connections' time-out, and a task's creation was refused
// because its store could not open. Now every plain call answers within a second, every creation is taken and
// every call whose head comes in pieces, its token first, is answered.
TEST(BridgeAttackAlone, AFloodOfConnectionsWithoutTheTokenNeverHoldsTheCommandChannelNorTheStores) {
  ASSERT_TRUE(on_path("slowhttptest")) << "slowhttptest is not installed: scripts/install-deps installs it.";
  ASSERT_TRUE(allow_open_files(4 * kFloodConnections)) << "this test needs " << 4 * kFloodConnections
                                                       << " open files of its own";
  struct Flood {
    const char* label;
    bool slow_heads;
  };
  for (const Flood flood : {Flood{"idle connections", false}, Flood{"idle connections and slow heads", true}}) {
    SCOPED_TRACE(flood.label);
    test_support::TempDir dir;
    std::ofstream(dir / "settings.json") << R"({"tasks_enabled":true})";
    test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY, {kDesktopOpenFiles, kDesktopOpenFiles});
    const std::string url = "http://127.0.0.1:" + std::to_string(bridge.port()) + "/invoke/get_platform";
    std::optional<Tool> slow_heads;
    if (flood.slow_heads)
      slow_heads.emplace(std::vector<std::string>{"slowhttptest", "-H", "-c", std::to_string(kFloodConnections), "-r",
                                                  std::to_string(kFloodConnections), "-i", "2", "-x", "24", "-l",
                                                  std::to_string(kFloodTime.count() + 5), "-u", url, "-p", "3"},
                         dir / "slow-heads.txt");
    IdleFlood idle(bridge.port());
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the flood holds the bridge

    size_t most_open = 0;
    Creations creations;
    {
      test_support::PlainCalls plain(bridge);
      TrickledCalls trickled(bridge);
      creations = create_tasks_over(bridge, kFloodTime, most_open);
      plain.stop();
      trickled.stop();
      EXPECT_GT(plain.calls(), 100);
      EXPECT_EQ(plain.late(), 0) << "slowest plain call " << plain.slowest().count() << " ms";
      EXPECT_EQ(trickled.lost(), 0) << "of " << trickled.calls() << " calls whose head came in pieces";
      std::printf("[flood] %s: %d plain calls, slowest %lld ms, %d late; %d connections re-opened (%d refused); "
                  "at most %zu files open\n",
                  flood.label, plain.calls(), static_cast<long long>(plain.slowest().count()), plain.late(),
                  idle.reopened(), idle.unconnected(), most_open);
    }
    idle.stop();
    if (slow_heads) slow_heads->wait();
    EXPECT_EQ(bridge.terminate(), 0);

    std::printf("[flood] %s: %d of %d creations taken\n", flood.label,
                creations_taken(dir / "voxmere-tasks.sqlite", creations), kCreations);
  }
}

// The person's page, loaded again and again in Debian's chromium from construction to `stop`, each load on a
// browser of its own: how many loads there were and what each failed one said.
class PageLoads {
 public:
  PageLoads(const test_support::BridgeProcess& bridge, const std::filesystem::path& dir)
      : thread_([this, url = "http://127.0.0.1:" + std::to_string(bridge.port()) + "/?token=" + bridge.token(), dir] {
          while (!stopped_) {
            const std::filesystem::path output = dir / ("page-" + std::to_string(loads_) + ".txt");
            Tool load({VX_NODE, VX_SOURCE_DIR "/frontend/e2e/load-page.mjs", url, std::to_string(kPageLimitMs)},
                      output);
            const bool loaded = load.wait() == 0;
            std::lock_guard lock(mutex_);
            ++loads_;
            (loaded ? said_ : failures_).push_back(load.output());
          }
        }) {}
  ~PageLoads() { stop(); }
  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int loads() const { return loads_; }
  const std::vector<std::string>& failures() const { return failures_; }
  // The last load's own line ("[page] loaded in N ms").
  std::string last_loaded() const {
    std::string line = said_.empty() ? "none" : said_.back();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }

 private:
  static constexpr int kPageLimitMs = 20'000;
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  int loads_ = 0;
  std::vector<std::string> failures_, said_;
  std::thread thread_;
};

// A flood of whole requests without the token, from wrk: on the page or a small file of it, with a desktop's
// number of connections or twice it, one request at a time or 16 sent together per write, on an idle machine or
// beside one busy process per core. HEAD leaves wrk waiting on every connection for a body that never comes: each
// is answered once and then sends nothing.
struct WholeFlood {
  const char* target_label;
  bool small_asset;
  int connections;
  bool pipelined;
  const char* method = "GET";
  bool beside_load = false;
  rlim_t files_limit = kDesktopOpenFiles;
};
constexpr auto kWholeFloodTime = std::chrono::seconds(10);
constexpr int kPipelined = 16;

// Once the bridge handed every whole request to its workers, counting none of them: wrk's 2,000 connections on
// the page took every place, the person's fresh connections were closed unread (creations refused, plain calls
// lost) and the page did not load. Then a connection of the browser's taken a moment before its request came was
// dropped first as one that sends nothing, and a kept-alive one with its request sent, and the browser met a
// reset file. And a new connection that found every place taken, counting a request a worker had just answered
// as still owed, waited out two seconds for an answer that had come: under wrk's HEAD flood, whose connections
// are each answered once and then send nothing, every plain call timed out. Under each flood every plain call
// answers within a second, every creation is taken, the page
// loads, every time, in the browser, and no request on a kept-alive connection is lost. And beside a busy process
// per core, a new connection that found every place taken by the HEAD flood held the thread that takes
// connections while it waited for room: the person's call waited behind some 1,600 of the flood's in the
// system's queue, and 7 of 22 plain calls took over a second (the slowest 2.5 s). A call whose head came in
// pieces, its token in the first, counted as one without the token until its head was whole, and was the first
// to go for room (none of 6 answered under the GET or HEAD flood). And under a small limit of open files the
// newcomers held unread filled every place left to calls: a third of the calls with the token were reset.
TEST(BridgeAttackAlone, AFloodOfWholeRequestsWithoutTheTokenNeverShutsThePersonOutOfThePageNorTheCommandChannel) {
  ASSERT_TRUE(on_path("wrk")) << "wrk is not installed: scripts/install-deps installs it.";
  ASSERT_EQ(::access(VX_NODE, X_OK), 0) << VX_NODE << " is missing: scripts/install-deps chooses the Node the tests run.";
  ASSERT_TRUE(allow_open_files(4 * kFloodConnections)) << "this test needs " << 4 * kFloodConnections
                                                       << " open files of its own";
  const std::string small = asset_by_size(false);
  ASSERT_FALSE(small.empty());
  test_support::TempDir scripts;
  std::ofstream(scripts / "pipeline.lua") << "init = function(args)\n  local r = {}\n  for i = 1, "
                                          << kPipelined << " do r[i] = wrk.format() end\n"
                                             "  req = table.concat(r)\nend\n"
                                             "request = function() return req end\n";
  const WholeFlood floods[] = {
      {"page", false, kFloodConnections / 2, false}, {"page", false, kFloodConnections / 2, true},
      {"page", false, kFloodConnections, false},     {"page", false, kFloodConnections, true},
      {"small file", true, kFloodConnections / 2, false}, {"small file", true, kFloodConnections / 2, true},
      {"small file", true, kFloodConnections, false},     {"small file", true, kFloodConnections, true},
      {"page", false, kFloodConnections, false, "HEAD"},
      {"page", false, kFloodConnections, true, "GET", true},
      {"page", false, kFloodConnections, false, "HEAD", true},
      {"page", false, kFloodConnections, false, "GET", false, kSmallOpenFiles},
  };
  for (const WholeFlood& flood : floods) {
    const std::string label = std::string(flood.method) + " " + flood.target_label + ", " +
                              std::to_string(flood.connections) + " connections" +
                              (flood.pipelined ? ", 16 requests per write" : "") +
                              (flood.beside_load ? ", beside a busy process per core" : "") +
                              (flood.files_limit != kDesktopOpenFiles
                                   ? ", " + std::to_string(flood.files_limit) + " open files"
                                   : "");
    SCOPED_TRACE(label);
    std::optional<test_support::CpuLoad> load;
    if (flood.beside_load) load.emplace();
    test_support::TempDir dir;
    std::ofstream(dir / "settings.json") << R"({"tasks_enabled":true})";
    test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY, {flood.files_limit, flood.files_limit});
    std::vector<std::string> args = {"wrk", "-t", "2", "-c", std::to_string(flood.connections), "-d",
                                     std::to_string(kWholeFloodTime.count() + 4) + "s", "--timeout", "2s"};
    if (flood.pipelined) args.insert(args.end(), {"-s", (scripts / "pipeline.lua").string()});
    if (std::string_view(flood.method) != "GET") {
      std::ofstream(dir / "method.lua") << "wrk.method = \"" << flood.method << "\"\n";
      args.insert(args.end(), {"-s", (dir / "method.lua").string()});
    }
    args.push_back("http://127.0.0.1:" + std::to_string(bridge.port()) + (flood.small_asset ? small : "/"));
    KeptAlive kept(bridge.port(), small, assets::lookup(small)->size());
    Tool wrk(args, dir / "wrk.txt");
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the flood holds the bridge

    size_t most_open = 0;
    Creations creations;
    {
      test_support::PlainCalls plain(bridge);
      TrickledCalls trickled(bridge);
      const test_support::BrowserNetLog net_log;
      PageLoads pages(bridge, dir.path());
      creations = create_tasks_over(bridge, kWholeFloodTime, most_open);
      plain.stop();
      trickled.stop();
      kept.stop();
      pages.stop();
      EXPECT_GT(plain.calls(), kWholeFloodTime.count());
      EXPECT_EQ(kept.lost(), 0) << "of " << kept.asked() << " requests on a kept-alive connection";
      EXPECT_EQ(plain.late(), 0) << "slowest plain call " << plain.slowest().count() << " ms";
      EXPECT_EQ(trickled.lost(), 0) << "of " << trickled.calls() << " calls whose head came in pieces";
      EXPECT_GT(pages.loads(), 0);
      for (const std::string& failure : pages.failures()) ADD_FAILURE() << failure;
      EXPECT_EQ(net_log.faults(), "") << "the page's browsers";
      std::printf("[flood] %s: %d plain calls, slowest %lld ms, %d late; %d of %d page loads, last %s; "
                  "%d of %d kept-alive requests answered; %d of %d calls whose head came in pieces\n",
                  label.c_str(), plain.calls(), static_cast<long long>(plain.slowest().count()), plain.late(),
                  pages.loads() - int(pages.failures().size()), pages.loads(), pages.last_loaded().c_str(),
                  kept.asked() - kept.lost(), kept.asked(), trickled.calls() - trickled.lost(), trickled.calls());
    }
    EXPECT_EQ(wrk.wait(), 0) << wrk.output();
    // wrk counts no HEAD request done: it waits for the body its answer's length announces.
    if (std::string_view(flood.method) == "GET") EXPECT_GT(calls_a_second(wrk.output()), 0) << wrk.output();
    EXPECT_EQ(bridge.terminate(), 0);
    std::printf("[flood] %s: %.0f flood requests a second; %d of %d creations taken; at most %zu files open\n",
                label.c_str(), calls_a_second(wrk.output()), creations_taken(dir / "voxmere-tasks.sqlite", creations),
                kCreations, most_open);
  }
}

}  // namespace
