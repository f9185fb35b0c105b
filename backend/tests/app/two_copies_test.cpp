// Two real processes started on one data folder, each writing through every store and side file of the folder at
// once and many times: whatever a call answered 200 for is there afterwards, every store is whole, and the second
// process is refused before it touches anything. The list of what is written comes from the data folder's own
// table, so that a new file of the folder must join the check.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "common/json.hpp"
#include "platform/data_folder.hpp"
#include "support/bridge_process.hpp"
#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace {

using test_support::BridgeProcess;

constexpr int kRounds = 50;          // writes of each caller, in each copy
constexpr int kCallersPerWriter = 2;  // callers of each store writer, in each copy

struct Written {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> markers;  // entry path -> what answered 200
  std::map<std::string, vx::json> last_setting;              // settings key -> last value answered 200
  std::vector<std::string> failures;                         // answers other than 200
};

using Write = std::function<void(const BridgeProcess&, const std::string& marker, int round, Written&)>;

struct Writer {
  const char* entry;   // the data folder entry written
  int callers;         // how many callers of one copy write through it at once
  Write write;
};

bool answered(const BridgeProcess::Reply& reply, const std::string& what, Written& written) {
  if (reply.status == 200) return true;
  std::lock_guard lock(written.mutex);
  written.failures.push_back(what + ": " + std::to_string(reply.status) + " " + reply.body);
  return false;
}

void keep(Written& written, const std::string& entry, const std::string& marker) {
  std::lock_guard lock(written.mutex);
  written.markers[entry].push_back(marker);
}

Write one_call(const char* entry, const char* command, std::function<vx::json(const std::string&)> args) {
  return [=](const BridgeProcess& copy, const std::string& marker, int, Written& written) {
    if (answered(copy.invoke(command, args(marker).dump()), command, written)) keep(written, entry, marker);
  };
}

// A list read, grown by one item and saved whole: the read-then-save of the Snippets and Vocabulary pages.
Write grow_list(const char* entry, const char* read, const char* save, bool with_base,
                std::function<vx::json(const std::string&)> item) {
  return [=](const BridgeProcess& copy, const std::string& marker, int, Written& written) {
    const auto current = copy.invoke(read);
    if (!answered(current, read, written)) return;
    const vx::json before = vx::json::parse(current.body);
    vx::json after = before;
    after.push_back(item(marker));
    vx::json args = with_base ? vx::json{{"snippets", after}, {"base", before}} : vx::json{{"terms", after}};
    const auto saved = copy.invoke(save, args.dump());
    if (saved.status == 200) keep(written, entry, marker);
    // A snippets save over a list changed meanwhile is refused by design and changes nothing.
    else if (!with_base || saved.body.find("changed elsewhere") == std::string::npos)
      answered(saved, save, written);
  };
}

// Each copy sets its own key, so that one copy's save must never undo the other's.
Write own_setting(const char* command, const char* arg, const char* key, std::function<int(int round)> value_of) {
  return [=](const BridgeProcess& copy, const std::string&, int round, Written& written) {
    const int value = value_of(round);
    if (!answered(copy.invoke(command, vx::json{{arg, value}}.dump()), command, written)) return;
    std::lock_guard lock(written.mutex);
    written.last_setting[key] = value;
  };
}

std::vector<Writer> writers_of_copy(int copy) {
  auto title = [](const std::string& m) { return vx::json{{"input", {{"title", m}}}, {"tzOffsetMinutes", 0}}; };
  auto goal = [](const std::string& m) {
    return vx::json{{"input", {{"name", m}}}, {"today", "2026-05-06"}, {"tzOffsetMinutes", 0}};
  };
  auto note = [](const std::string& m) { return vx::json{{"body", m}}; };
  auto prompt = [](const std::string& m) { return vx::json{{"input", {{"title", m}, {"body", "b"}}}}; };
  auto conversation = [](const BridgeProcess& c, const std::string& m, int, Written& written) {
    const auto made = c.invoke("conversation_new");
    if (!answered(made, "conversation_new", written)) return;
    const auto id = vx::json::parse(made.body)["id"];
    const auto renamed = c.invoke("conversation_rename", vx::json{{"conversationId", id}, {"title", m}}.dump());
    if (answered(renamed, "conversation_rename", written)) keep(written, "voxmere-assistant.sqlite", m);
  };
  auto snippet = [](const std::string& m) { return vx::json{{"trigger", m}, {"expansion", "x"}}; };
  auto term = [](const std::string& m) { return vx::json(m); };
  const bool first = copy == 0;
  return {
      {"voxmere-tasks.sqlite", kCallersPerWriter, one_call("voxmere-tasks.sqlite", "task_create", title)},
      {"voxmere-tasks.sqlite", kCallersPerWriter, one_call("voxmere-tasks.sqlite", "goal_create", goal)},
      {"voxmere-history.sqlite", kCallersPerWriter, one_call("voxmere-history.sqlite", "create_note", note)},
      {"voxmere-prompts.sqlite", kCallersPerWriter, one_call("voxmere-prompts.sqlite", "save_prompt", prompt)},
      {"voxmere-assistant.sqlite", kCallersPerWriter, conversation},
      {"settings.json", 1,
       first ? own_setting("set_max_dictation_secs", "secs", "max_dictation_secs", [](int r) { return 60 + r; })
             : own_setting("set_audio_retention", "days", "audio_retention_days",
                           [](int r) { return std::array{30, 90, 180, 365}[r % 4]; })},
      {"snippets.json", kCallersPerWriter, grow_list("snippets.json", "get_snippets", "save_snippets", true, snippet)},
      // The vocabulary is saved whole without a base: one caller per copy, so that only another copy can undo it.
      {"vocabulary.txt", 1, grow_list("vocabulary.txt", "get_vocabulary", "save_vocabulary", false, term)},
  };
}

// The folder's entries that calls of the running application do not write, each with what writes it.
const std::map<std::string, std::string> kNotWrittenByCalls = {
    {"archive/imported-history.sqlite", "a history import"},
    {"archive/wispr-flow-history.sqlite", "a history import"},
    {"agreement.json", "the terms' acceptance, written once"},
    {"backup-state.json", "a backup run"},
    {"backup-prefs.json", "the backup choices"},
    {"history-key.vxkey", "the encryption's spare key"},
    {"library-id", "a backup run"},
};

void run_writes(const BridgeProcess& copy, int number, Written& written) {
  std::vector<std::future<void>> callers;
  const auto writers = writers_of_copy(number);
  for (std::size_t w = 0; w < writers.size(); ++w)
    for (int caller = 0; caller < writers[w].callers; ++caller)
      callers.push_back(std::async(std::launch::async, [&copy, &written, writer = writers[w], w, number, caller] {
        for (int round = 0; round < kRounds; ++round) {
          std::ostringstream marker;  // one of its own for every write, so that no write stands in for another
          marker << "mark-c" << number << "-w" << w << "-k" << caller << "-r" << round << "-";
          writer.write(copy, marker.str(), round, written);
        }
      }));
  for (auto& caller : callers) caller.get();
}

std::string text_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every text of every row of every table, and what `pragma integrity_check` says.
struct StoreReading {
  std::string text;
  std::string integrity;
};

StoreReading read_store(const std::filesystem::path& file) {
  StoreReading reading;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {"", "cannot open"};
  }
  auto each = [&](const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
      while (sqlite3_step(s) == SQLITE_ROW) row(s);
    sqlite3_finalize(s);
  };
  auto text = [](sqlite3_stmt* s, int c) {
    const auto* t = sqlite3_column_text(s, c);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* s) { reading.integrity += text(s, 0); });
  std::vector<std::string> tables;
  each("SELECT name FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* s) { tables.push_back(text(s, 0)); });
  for (const auto& table : tables)
    each("SELECT * FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) reading.text += text(s, c) + "\n";
    });
  sqlite3_close(db);
  return reading;
}

// What the folder holds that its table does not name (a store's journal siblings go with the store).
std::vector<std::string> unnamed_files(const std::filesystem::path& folder) {
  std::set<std::string> named;
  for (const auto& entry : data_folder::entries()) named.insert(entry.path);
  auto belongs = [&](std::string name) {
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      if (name.ends_with(suffix)) name.resize(name.size() - std::strlen(suffix));
    return named.contains(name);
  };
  std::vector<std::string> unnamed;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    const std::string name = item.path().filename().string();
    if (!belongs(name)) unnamed.push_back(name);
  }
  return unnamed;
}

TEST(TwoCopiesOnOneFolderAlone, EveryStoreAndSideFileOfTheFolderIsWrittenByTheCheck) {
  std::set<std::string> written;
  for (int copy = 0; copy < 2; ++copy)
    for (const auto& writer : writers_of_copy(copy)) written.insert(writer.entry);
  for (const auto& entry : data_folder::entries()) {
    if (entry.kind != data_folder::Kind::Store && entry.kind != data_folder::Kind::SideFile) continue;
    EXPECT_TRUE(written.contains(entry.path) || kNotWrittenByCalls.contains(entry.path))
        << entry.path << " is in the data folder's table, but the two-copies check neither writes it nor says why";
  }
}

TEST(TwoCopiesOnOneFolderAlone, TheSecondCopyIsRefusedAndTheFirstLosesNothing) {
  test_support::TempDir dir;
  Written written;
  {
    BridgeProcess first(dir.path());
    ASSERT_EQ(first.invoke("set_offline_lock", R"({"on":true})").status, 200);
    const auto second_start = test_support::run_refused_bridge(dir.path(), {});
    const bool second_started = second_start.output.find("VOXMERE_BRIDGE ") != std::string::npos;
    EXPECT_FALSE(second_started) << "a second copy started on a data folder in use";
    std::optional<BridgeProcess> second;
    if (second_started) {
      second.emplace(dir.path());
    } else {
      EXPECT_NE(second_start.status, 0);
      EXPECT_NE(second_start.output.find("Another Voxmere is already using the data folder " + dir.path().string()),
                std::string::npos)
          << second_start.output;
    }
    auto of_first = std::async(std::launch::async, [&] { run_writes(first, 0, written); });
    if (second) run_writes(*second, 1, written);
    of_first.get();
    if (second) EXPECT_EQ(second->terminate(), 0);
    EXPECT_EQ(first.terminate(), 0);
  }

  EXPECT_TRUE(written.failures.empty()) << written.failures.size() << " calls failed, the first: "
                                        << written.failures.front();
  std::map<std::string, StoreReading> stores;
  for (const auto& entry : data_folder::entries()) {
    const auto file = dir.path() / entry.path;
    if (entry.kind != data_folder::Kind::Store || !std::filesystem::exists(file)) continue;
    stores[entry.path] = read_store(file);
    EXPECT_EQ(stores[entry.path].integrity, "ok") << entry.path;
  }
  for (const auto& [entry, markers] : written.markers) {
    const std::string held = stores.contains(entry) ? stores[entry].text : text_of_file(dir.path() / entry);
    const auto lost = std::count_if(markers.begin(), markers.end(),
                                    [&](const std::string& m) { return held.find(m) == std::string::npos; });
    EXPECT_EQ(lost, 0) << lost << " of " << markers.size() << " writes answered 200 are missing from " << entry;
  }
  const auto settings = vx::json::parse(text_of_file(dir.path() / "settings.json"), nullptr, false);
  ASSERT_TRUE(settings.is_object()) << "settings.json does not hold the settings";
  EXPECT_EQ(settings.value("offline_lock", false), true) << "Offline Lock was turned off";
  for (const auto& [key, value] : written.last_setting) EXPECT_EQ(settings[key], value) << key;
  EXPECT_EQ(unnamed_files(dir.path()), std::vector<std::string>{})
      << "the application made files in its data folder that the folder's table does not name";
}

// A desktop start on `folder` without a display: its exit status (as waitpid gives it) and all it printed.
std::pair<int, std::string> desktop_start(const std::filesystem::path& folder) {
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(VX_BINARY) + "' --data-dir '" +
                              folder.string() + "' 2>&1";
  auto [status, said] = test_support::run_shell(command);
  return {status, status == -1 ? "the start could not be run" : said};
}

constexpr const char* kNoWindowToBringForward =
    "[reopen] Voxmere is already running on this data folder without a window (as a bridge), so no window was "
    "brought forward\n";

TEST(TwoCopiesOnOneFolderAlone, ADesktopStartOnTheFolderOfARunningBridgeEndsWithZero) {
  test_support::TempDir dir;
  BridgeProcess bridge(dir.path());
  const auto [status, said] = desktop_start(dir.path());
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  // A bridge has no window: the start says so instead of telling of a window brought forward.
  EXPECT_EQ(said, kNoWindowToBringForward);
  EXPECT_EQ(bridge.invoke("get_platform").status, 200);
  EXPECT_EQ(bridge.terminate(), 0);
}

// A peer that trickles its knock a byte at a time holds the answering thread a moment at most: a real second
// start beside it is still answered, and the stop is not held up.
TEST(TwoCopiesOnOneFolderAlone, AKnockTrickledByteByByteHoldsNoOtherStart) {
  test_support::TempDir dir;
  BridgeProcess bridge(dir.path());
  const int trickler = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(trickler, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (dir.path() / "voxmere.knock").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The running copy opens its socket a moment after it starts serving.
  bool connected = false;
  for (int tries = 0; tries < 300 && !connected; ++tries) {
    connected = connect(trickler, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(connected) << strerror(errno);
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // One byte that is not a knock's every 200 ms, for 20 s at most.
    for (int n = 0; n < 100 && !done; ++n) {
      if (send(trickler, "x", 1, MSG_NOSIGNAL) != 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string said = desktop_start(dir.path()).second;
  done = true;
  trickle.join();
  close(trickler);
  EXPECT_EQ(said, kNoWindowToBringForward);
  EXPECT_EQ(bridge.terminate(), 0);
  std::ifstream in(dir.path() / "debug.log");
  const std::string log(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(log.find("stopped waiting"), std::string::npos) << log;
}

}  // namespace
