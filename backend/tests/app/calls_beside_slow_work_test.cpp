// No call waits behind another's work. Against the real executable as a bridge, a prober sends `get_platform` (a
// synchronous command: it runs on the main thread, and takes a worker of the bridge) every 100 ms on one
// kept-alive connection and on a fresh connection each time, beside each kind of slow work:
// - every call the windows send as they load and as they gain focus again, as the pages themselves list them
//   (frontend/e2e/page-calls.mjs), in rounds sent together as a page sends them;
// - every synchronous command of the table, while another program holds every store;
// - the sqlite3 program holding each store BEGIN EXCLUSIVE for 12 s beside the pages' calls, while one item is
//   made in each of the other stores;
// - 100 `check_for_update` calls waiting 4 s on a slow server, while 20 tasks are made;
// - the page loaded in Debian's chromium.
// No probe takes longer than half a second, and the items made beside the slow work are answered well before the
// slow work ends. Once the clock's periods were looked for on the main thread at every page load (0.6 s), a
// synchronous note waited for its held store on the main thread and every call queued behind it, and calls
// waiting on a server held every worker of the bridge and of the runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "app/update_signing.hpp"
#include "common/json.hpp"
#include "platform/data_folder.hpp"
#include "support/bridge_process.hpp"
#include "support/browser_net_log.hpp"
#include "support/outside_hold.hpp"
#include "support/shell_command.hpp"
#include "support/table_arguments.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::BridgeProcess;

constexpr auto kProbeEvery = std::chrono::milliseconds(100);
constexpr auto kLateProbe = std::chrono::milliseconds(500);
// An item made beside slow work is answered well before that work ends (a held store's 12 s, a server's 4 s).
constexpr auto kLateItem = std::chrono::milliseconds(2000);
constexpr auto kStoreHeld = std::chrono::seconds(12);
constexpr auto kServerWaits = std::chrono::seconds(4);
constexpr int kWaitingCalls = 100;
constexpr int kCreations = 20;
constexpr int kPageRounds = 5;
constexpr int kPageLoads = 3;

long long ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// `get_platform` every 100 ms on one connection kept alive and on a new connection each time, from construction
// to `stop`: each kind's slowest answer and the probes that took longer than half a second or failed.
class Prober {
 public:
  explicit Prober(const BridgeProcess& bridge)
      : kept_([this, &bridge] { probe(bridge, true); }), fresh_([this, &bridge] { probe(bridge, false); }) {}
  ~Prober() { stop(); }

  void stop() {
    stopped_ = true;
    if (kept_.joinable()) kept_.join();
    if (fresh_.joinable()) fresh_.join();
  }
  std::vector<std::string> late() const {
    std::lock_guard lock(mutex_);
    return late_;
  }
  std::string summary() const {
    std::lock_guard lock(mutex_);
    return std::to_string(probes_) + " probes, slowest kept-alive " + std::to_string(ms(slowest_[1])) +
           " ms, slowest fresh " + std::to_string(ms(slowest_[0])) + " ms";
  }

 private:
  void probe(const BridgeProcess& bridge, bool keep_alive) {
    const auto began = Clock::now();
    std::optional<httplib::Client> kept;
    while (!stopped_) {
      const auto start = Clock::now();
      std::optional<httplib::Client> fresh;
      httplib::Client& client = keep_alive ? (kept ? *kept : kept.emplace("127.0.0.1", bridge.port()))
                                           : fresh.emplace("127.0.0.1", bridge.port());
      client.set_keep_alive(keep_alive);
      client.set_connection_timeout(30, 0);
      client.set_read_timeout(30, 0);
      auto result = client.Post("/invoke/get_platform", {{"Authorization", "Bearer " + bridge.token()}}, "{}",
                                "application/json");
      const auto took = Clock::now() - start;
      std::lock_guard lock(mutex_);
      ++probes_;
      slowest_[keep_alive] = std::max(slowest_[keep_alive], took);
      if (!result || result->body != R"("macos")" || took > kLateProbe)
        late_.push_back(std::string(keep_alive ? "kept-alive" : "fresh") + " probe at " +
                        std::to_string(ms(start - began)) + " ms took " + std::to_string(ms(took)) + " ms" +
                        (result ? "" : " and failed"));
      std::this_thread::sleep_until(start + kProbeEvery);
    }
  }

  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  int probes_ = 0;
  Clock::duration slowest_[2] = {};
  std::vector<std::string> late_;
  std::thread kept_, fresh_;
};

struct Call {
  std::string name, args;
};

std::string origin_of(const BridgeProcess& bridge) { return "http://127.0.0.1:" + std::to_string(bridge.port()); }

// The calls the windows send as they load and as they gain focus, as the pages list them.
std::vector<Call> page_calls(const BridgeProcess& bridge) {
  const auto [status, printed] = test_support::run_shell(VX_NODE " " VX_SOURCE_DIR "/frontend/e2e/page-calls.mjs " +
                                                        origin_of(bridge) + " " + bridge.token() + " 2>&1");
  EXPECT_EQ(status, 0) << printed;
  const command_table::CommandTable table;
  std::vector<Call> calls;
  const std::regex line(R"(^\[call\] (\S+) (.*)$)");
  std::smatch m;
  std::istringstream lines(printed);
  for (std::string text; std::getline(lines, text);)  // the table's commands, not the shell's own
    if (std::regex_match(text, m, line) && table.find(m[1].str())) calls.push_back({m[1].str(), m[2].str()});
  return calls;
}

// Sends every call at once, each on a connection of its own, and waits for every answer.
void send_together(const BridgeProcess& bridge, const std::vector<Call>& calls) {
  std::vector<std::thread> senders;
  for (const Call& call : calls) senders.emplace_back([&bridge, &call] { bridge.invoke(call.name, call.args); });
  for (auto& sender : senders) sender.join();
}

// One item made in a store, as the person makes one; whether it was answered as made, and how long it took.
struct Item {
  const char* store;
  const char* command;
  const char* args;
};
const Item kItems[] = {
    {"voxmere-history.sqlite", "create_note", R"({"body":"tea at four"})"},
    {"voxmere-prompts.sqlite", "save_prompt", R"({"input":{"id":null,"title":"Mine","body":"Hello","tags":[]}})"},
    {"voxmere-tasks.sqlite", "task_create", R"({"input":{"title":"Water the ferns"},"tzOffsetMinutes":0})"},
    {"voxmere-assistant.sqlite", "conversation_new", "{}"},
};

struct Made {
  bool answered;
  Clock::duration took;
};
Made make(const BridgeProcess& bridge, const Item& item) {
  const auto start = Clock::now();
  const BridgeProcess::Reply reply = bridge.invoke(item.command, item.args);
  return {reply.status == 200, Clock::now() - start};
}

// The stores of the folder's table that the folder holds.
std::vector<std::string> stores_in(const fs::path& dir) {
  std::vector<std::string> stores;
  for (const auto& entry : data_folder::kEntries)
    if (entry.kind == data_folder::Kind::Store && fs::exists(dir / entry.path)) stores.push_back(entry.path);
  return stores;
}

// A server whose every answer takes kServerWaits, with a thread for each of `calls` waiting at once.
class SlowServer {
 public:
  explicit SlowServer(int calls = kWaitingCalls) {
    server_.new_task_queue = [calls] { return new httplib::ThreadPool(calls + 16); };
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& response) {
      ++asked_;
      std::this_thread::sleep_for(kServerWaits);
      response.set_content(R"({"version":"0.0.1","platforms":{}})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SlowServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/latest.json"; }
  int asked() const { return asked_; }

 private:
  std::atomic<int> asked_{0};
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

struct Context {
  const BridgeProcess& bridge;
  const SlowServer& server;
  const fs::path& dir;
  const std::vector<Call>& page;
  std::vector<std::string> slow;  // what the case found slow, besides the probes
};

struct SlowWork {
  const char* label;
  std::function<void(Context&)> run;
};

void page_rounds(Context& c) {
  for (int round = 0; round < kPageRounds; ++round) send_together(c.bridge, c.page);
}

// Each synchronous command of the table, one after another, with every store held by another program.
void every_synchronous_body(Context& c) {
  const command_table::CommandTable table;
  std::vector<std::unique_ptr<test_support::OutsideHold>> holds;
  for (const std::string& store : stores_in(c.dir)) {
    holds.push_back(std::make_unique<test_support::OutsideHold>(c.dir / store));
    ASSERT_TRUE(holds.back()->take()) << store;
  }
  for (const auto& command : test_support::commands_run_here(c.dir.parent_path() / "backups")) {
    const command_table::Row* row = table.find(command.name);
    if (!row || row->mode != command_table::Mode::Sync) continue;
    const auto start = Clock::now();
    c.bridge.invoke(command.name, command.args);
    if (Clock::now() - start > kLateProbe)
      c.slow.push_back(command.name + " took " + std::to_string(ms(Clock::now() - start)) + " ms on the main thread");
  }
}

// Each store held 12 s while the pages' calls go on; one item made in each of the other stores meanwhile.
void each_store_held(Context& c) {
  for (const std::string& store : stores_in(c.dir)) {
    test_support::OutsideHold hold(c.dir / store, 60000);
    ASSERT_TRUE(hold.take()) << store;
    const auto until = Clock::now() + kStoreHeld;
    std::thread pages([&c, until] {
      while (Clock::now() < until) send_together(c.bridge, c.page);
    });
    // The held store's own item waits for it, as it may; only it.
    std::thread own([&c, &store] {
      for (const Item& item : kItems)
        if (item.store == store) make(c.bridge, item);
    });
    for (const Item& item : kItems) {
      if (item.store == store) continue;
      const Made made = make(c.bridge, item);
      if (!made.answered || made.took > kLateItem)
        c.slow.push_back(std::string(item.command) + " with " + store + " held: " +
                         (made.answered ? "" : "refused, ") + std::to_string(ms(made.took)) + " ms");
    }
    std::this_thread::sleep_until(until);
    hold.let_go();
    pages.join();
    own.join();
  }
}

// 100 update checks that wait on a slow server; 20 tasks made meanwhile.
void calls_waiting_on_a_server(Context& c) {
  std::vector<std::thread> waiting;
  for (int i = 0; i < kWaitingCalls; ++i)
    waiting.emplace_back([&c] { c.bridge.invoke("check_for_update", R"({"auto":false})"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every check is on its way
  const Item& task = kItems[2];
  for (int i = 0; i < kCreations; ++i) {
    const Made made = make(c.bridge, task);
    if (!made.answered || made.took > kLateItem)
      c.slow.push_back(std::string("task ") + std::to_string(i) + " beside the waiting checks: " +
                       (made.answered ? "" : "refused, ") + std::to_string(ms(made.took)) + " ms");
  }
  for (auto& t : waiting) t.join();
  EXPECT_GE(c.server.asked(), kWaitingCalls) << "the checks did not all wait on the server";
}

void page_loads(Context& c) {
  const std::string url = "'" + origin_of(c.bridge) + "/?token=" + c.bridge.token() + "'";
  for (int i = 0; i < kPageLoads; ++i) {
    const auto [status, printed] =
        test_support::run_shell(VX_NODE " " VX_SOURCE_DIR "/frontend/e2e/load-page.mjs " + url + " 60000 2>&1");
    if (status != 0) c.slow.push_back("page load " + std::to_string(i) + ": " + printed);
  }
}

TEST(CallsBesideSlowWorkAlone, NoProbeWaitsBehindAnotherCallsWork) {
  test_support::TempDir root;
  const fs::path dir = root / "data";
  fs::create_directories(root / "backups");
  SlowServer server;
  test_support::UpdateKey key;
  ASSERT_EQ(setenv("VOXMERE_UPDATE_URL", server.url().c_str(), 1), 0);
  ASSERT_EQ(setenv("VOXMERE_UPDATE_PUBKEY", key.public_text().c_str(), 1), 0);
  BridgeProcess bridge(dir);
  unsetenv("VOXMERE_UPDATE_URL");
  unsetenv("VOXMERE_UPDATE_PUBKEY");
  // Every page shown (the Tasks and Assistant pages among them), and every store made.
  ASSERT_EQ(bridge.invoke("set_tasks_enabled", R"({"enabled":true})").status, 200);
  ASSERT_EQ(bridge.invoke("assistant_enabled_set", R"({"enabled":true})").status, 200);
  for (const Item& item : kItems) ASSERT_TRUE(make(bridge, item).answered) << item.command;
  const test_support::BrowserNetLog net_log;  // the pages' browsers look up only the loopback
  const std::vector<Call> page = page_calls(bridge);
  ASSERT_FALSE(page.empty());
  std::set<std::string> names;
  for (const Call& call : page) names.insert(call.name);
  ASSERT_TRUE(names.count("get_clock_zone")) << "the pages' calls were not all heard";

  // The sweep of every synchronous command goes last: it turns Offline Lock on, among the rest.
  const SlowWork kinds[] = {
      {"the pages' calls on load and on focus", page_rounds},
      {"the page loaded in chromium", page_loads},
      {"100 calls waiting on a slow server", calls_waiting_on_a_server},
      {"each store held 12 s by another program", each_store_held},
      {"every synchronous command, every store held by another program", every_synchronous_body},
  };
  for (const SlowWork& kind : kinds) {
    SCOPED_TRACE(kind.label);
    Context context{bridge, server, dir, page, {}};
    Prober prober(bridge);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few probes at rest first
    kind.run(context);
    prober.stop();
    std::printf("[beside] %s: %s\n", kind.label, prober.summary().c_str());
    const auto late = prober.late();
    EXPECT_TRUE(late.empty()) << late.size() << " late probes, the first: " << late.front();
    for (const std::string& line : context.slow) ADD_FAILURE() << line;
  }
  EXPECT_EQ(net_log.faults(), "");
  EXPECT_EQ(bridge.terminate(), 0);
}

// Under the open files a session is often given (1,024, the hard limit as low), 300 update checks waiting on a
// slow server leave the stores descriptors to open. Each waiting transfer holds a few descriptors of its own (its
// socket and the library's wake-up pair); when every waiting check had a transfer running, they took the reserve
// the bridge's connections leave to the stores: tasks made meanwhile were refused with "Voxmere could not open one
// of its data files." and the last checks could not open their own connection. The checks past the transfers at
// once wait their turn, so each is read with time for every turn before it.
TEST(CallsBesideSlowWorkAlone, ChecksWaitingOnAServerLeaveTheStoresTheirFiles) {
  constexpr int kManyWaiting = 300;
  test_support::TempDir root;
  SlowServer server(kManyWaiting);
  test_support::UpdateKey key;
  ASSERT_EQ(setenv("VOXMERE_UPDATE_URL", server.url().c_str(), 1), 0);
  ASSERT_EQ(setenv("VOXMERE_UPDATE_PUBKEY", key.public_text().c_str(), 1), 0);
  test_support::ChildLimits limits;
  limits.soft_files = limits.hard_files = 1024;
  BridgeProcess bridge(root / "data", {}, VX_BINARY, limits);
  unsetenv("VOXMERE_UPDATE_URL");
  unsetenv("VOXMERE_UPDATE_PUBKEY");
  const Item& task = kItems[2];

  std::atomic<int> checks_answered{0};
  std::vector<std::thread> waiting;
  for (int i = 0; i < kManyWaiting; ++i)
    waiting.emplace_back([&] {
      httplib::Client client = bridge.client();
      client.set_read_timeout(300, 0);
      auto result = client.Post("/invoke/check_for_update", {{"Authorization", "Bearer " + bridge.token()}},
                                R"({"auto":false})", "application/json");
      if (result && result->status == 200) ++checks_answered;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every check is on its way
  Prober prober(bridge);
  int created = 0;
  Clock::duration slowest = {};
  for (int i = 0; i < kCreations; ++i) {
    const Made made = make(bridge, task);
    created += made.answered;
    slowest = std::max(slowest, made.took);
  }
  prober.stop();
  std::printf("[beside] %d tasks made (slowest %lld ms) beside %d waiting checks, %d heard by the server: %s\n",
              created, ms(slowest), kManyWaiting, server.asked(), prober.summary().c_str());
  EXPECT_EQ(created, kCreations) << "tasks refused beside the waiting checks";
  const auto late = prober.late();
  EXPECT_TRUE(late.empty()) << late.size() << " late probes, the first: " << late.front();
  for (auto& t : waiting) t.join();
  EXPECT_EQ(checks_answered, kManyWaiting);
  EXPECT_GE(server.asked(), kManyWaiting) << "checks found no descriptor left for their connection to the server";
  EXPECT_EQ(bridge.terminate(), 0);
}

}  // namespace
