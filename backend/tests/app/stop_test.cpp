// SIGTERM at a random moment of each kind of background work, through the real process and the stand-in local
// engine. The stop once crashed the process (a reply's end closed its store after the encrypting layer was gone,
// a job thread opened a store after it) and wrote the cut-off reply as an engine failure: the engine was stopped
// before the turn that used it. Now every run ends with status 0 within the stop's limit, the work it cut off
// reads as a stop, nothing is left "streaming", and every store passes its integrity check, also after the next
// start. For many rounds by hand: --gtest_filter='Stop*' --gtest_repeat=15.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/one_copy.hpp"
#include "support/bridge_process.hpp"
#include "support/cpu_load.hpp"
#include "support/event_stream.hpp"
#include "support/media_files.hpp"
#include "support/outside_hold.hpp"
#include "support/sent_call.hpp"
#include "support/speech_models.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using nlohmann::json;

constexpr const char* kReplacedSentence = "A new request replaced this one.";
// The orderly stop waits at most 3 s for the work; the signal watcher ends the process after 7 s in any case.
constexpr auto kStopLimit = milliseconds(7000);
constexpr int kRoundsPerKind = 2;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::mt19937& random_rounds() {
  static std::mt19937 random(std::random_device{}());
  return random;
}

// A data folder whose assistant runs on the stand-in engine, streaming every answer slowly.
void prepare_folder(const fs::path& dir, const json& settings) {
  fs::create_directories(dir / "models");
  std::ofstream(dir / "models" / "Qwen3.5-4B-Q4_K_M.gguf") << "model";
  std::ofstream(dir / "llama.sh") << "#!/bin/sh\nexec " << quoted(VX_STAND_IN_LLAMA) << " \"$@\" --stand-in-log "
                                  << quoted((dir / "stand-in.log").string()) << " --stand-in-pace-ms 120\n";
  fs::permissions(dir / "llama.sh", fs::perms::owner_all);
  json all = {{"assistant_enabled", true},     {"assistant_engine", "local"},  {"assistant_agent_mode", false},
              {"assistant_runtime", false},    {"assistant_runtime_chosen", true}, {"ai_polish_enabled", false},
              {"tasks_enabled", true}};
  if (settings.is_object()) all.update(settings);
  std::ofstream(dir / "settings.json") << all.dump();
}

bool eventually(const std::function<bool()>& condition, milliseconds limit = milliseconds(20000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return condition();
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool engine_asked(const fs::path& dir) {
  return read_file(dir / "stand-in.log").find("POST /v1/chat/completions") != std::string::npos;
}

// Rows of one query over a store file, each column as text ("NULL" for null). The store is read from a copy of
// its files, its journal with them, opened as the next start opens it: a write that the stop cut short is rolled
// back there, as it would be, instead of failing the read (a reader that may not write cannot roll it back).
std::vector<std::vector<std::string>> rows(const fs::path& file, const std::string& sql) {
  std::vector<std::vector<std::string>> out;
  if (!fs::exists(file)) return {{"cannot open"}};
  test_support::TempDir copy;
  for (const char* suffix : {"", "-journal", "-wal"})
    if (const fs::path part = file.string() + suffix; fs::exists(part))
      fs::copy_file(part, copy / (file.filename().string() + suffix));
  const fs::path copied = copy / file.filename().string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(copied.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return {{"cannot open"}};
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(std::move(row));
    }
  } else {
    out.push_back({sqlite3_errmsg(db)});
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return out;
}

void expect_stores_intact(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".sqlite") continue;
    EXPECT_EQ(rows(entry.path(), "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}))
        << entry.path();
  }
}

// The assistant replies: their status and error. A reply cut off by the stop reads as one the person stopped:
// its text kept as "partial", or "cancelled", and no sentence of a failure.
// A reply that a newer one replaced is not the stop's.
void expect_replies_stopped(const fs::path& dir, const std::vector<std::string>& allowed) {
  auto replies = rows(dir / "voxmere-assistant.sqlite",
                      "SELECT status, IFNULL(error, 'NULL') FROM message WHERE role = 'assistant' AND IFNULL(error, '') <> " +
                          quoted(kReplacedSentence));
  ASSERT_FALSE(replies.empty());
  for (const auto& reply : replies) {
    ASSERT_EQ(reply.size(), 2u) << reply[0];
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), reply[0]), allowed.end()) << reply[0] << ": " << reply[1];
    EXPECT_EQ(reply[1], "NULL");
  }
}

void send(test_support::BridgeProcess& bridge, const json& args) {
  json all = {{"text", "Tell me about the sea, the sky and the stars over the quiet harbour tonight."},
              {"source", "typed"},
              {"startAnyway", true}};
  if (args.is_object()) all.update(args);
  auto reply = bridge.invoke("assistant_send", all.dump());
  ASSERT_EQ(reply.status, 200) << reply.body;
}

struct Kind {
  const char* label;
  json settings;
  // Starts the work; answers once it runs.
  std::function<void(test_support::BridgeProcess&, const fs::path&)> start;
  // What the stores read after the stop.
  std::function<void(const fs::path&)> check;
};

void stop_at_a_random_moment(const Kind& kind, std::mt19937& random) {
  test_support::TempDir dir;
  prepare_folder(dir.path(), kind.settings);
  setenv("VOXMERE_LLAMA_SERVER", (dir.path() / "llama.sh").c_str(), 1);
  {
    test_support::BridgeProcess bridge(dir.path());
    ASSERT_EQ(bridge.invoke("assistant_first_run_done").status, 200);
    kind.start(bridge, dir.path());
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(0, 800)(random)));
    EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");
  }
  EXPECT_EQ(read_file(dir.path() / "debug.log").find("stopped waiting for"), std::string::npos)
      << read_file(dir.path() / "debug.log");
  kind.check(dir.path());
  expect_stores_intact(dir.path());

  // The next start finds nothing to mend and ends cleanly in its turn.
  test_support::BridgeProcess again(dir.path());
  EXPECT_EQ(again.invoke("conversation_list").status, 200);
  EXPECT_EQ(again.signal_and_wait(SIGTERM, kStopLimit), 0);
  EXPECT_TRUE(rows(dir.path() / "voxmere-assistant.sqlite", "SELECT id FROM message WHERE status = 'streaming'").empty());
  expect_stores_intact(dir.path());
  unsetenv("VOXMERE_LLAMA_SERVER");
}

void start_chat(test_support::BridgeProcess& bridge, const fs::path& dir) {
  send(bridge, {});
  ASSERT_TRUE(eventually([&] { return engine_asked(dir); }));
}

int engine_requests(const fs::path& dir) {
  const std::string log = read_file(dir / "stand-in.log");
  int n = 0;
  for (auto at = log.find("POST /v1/chat/completions"); at != std::string::npos; at = log.find("POST /v1/chat", at + 1)) ++n;
  return n;
}

// A file question has no "start anyway", and the load check before it finds a loaded computer busy; it makes no
// check while another answer runs, so the question replaces a streaming answer, as it would for a person.
void start_file_question(test_support::BridgeProcess& bridge, const fs::path& dir) {
  start_chat(bridge, dir);
  std::ofstream(dir / "harbour.txt") << "The harbour has twelve boats, four of them blue, and a lighthouse.\n";
  auto attached = bridge.invoke("assistant_file_attach", json{{"path", (dir / "harbour.txt").string()}}.dump());
  ASSERT_EQ(attached.status, 200) << attached.body;
  const int before = engine_requests(dir);
  auto asked = bridge.invoke("assistant_send", json{{"text", "What does this file say about the boats?"},
                                                   {"source", "typed"},
                                                   {"fileIds", {json::parse(attached.body).at("id")}}}
                                                  .dump());
  ASSERT_EQ(asked.status, 200) << asked.body;
  ASSERT_TRUE(eventually([&] { return engine_requests(dir) > before; }))
      << json(rows(dir / "voxmere-assistant.sqlite", "SELECT status, IFNULL(error, ''), text FROM message")).dump();
}

void start_backup(test_support::BridgeProcess& bridge, const fs::path& dir) {
  send(bridge, {{"text", "A line for the backup to carry."}});
  fs::create_directories(dir / "backups");
  auto started = bridge.invoke("backup_start", json{{"folder", (dir / "backups").string()}, {"includeAudio", false}}.dump());
  ASSERT_EQ(started.status, 200) << started.body;
}

fs::path only_backup(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".vxbackup") return entry.path();
  return {};
}

void start_restore(test_support::BridgeProcess& bridge, const fs::path& dir) {
  start_backup(bridge, dir);
  ASSERT_TRUE(eventually([&] { return !only_backup(dir / "backups").empty(); })) << bridge.invoke("backup_status").body;
  const std::string restore = json{{"paths", {only_backup(dir / "backups").string()}},
                                   {"history", true},
                                   {"notes", true},
                                   {"prompts", true},
                                   {"words", true},
                                   {"audio", false},
                                   {"tasks", true},
                                   {"conversations", true}}
                                  .dump();
  // The backup lets go of its job lock just after its file's last rename.
  test_support::BridgeProcess::Reply started;
  ASSERT_TRUE(eventually([&] { return (started = bridge.invoke("backup_restore_start", restore)).status == 200; }))
      << started.body;
}

// Interrupts running work.
TEST(Stop, SigtermAtARandomMomentOfEachKindOfWorkEndsItAsAStop) {
  std::mt19937 random(std::random_device{}());
  const std::vector<std::string> chat_ends = {"partial", "cancelled"};
  const Kind kinds[] = {
      {"a local answer streaming", json::object(), start_chat,
       [&](const fs::path& dir) { expect_replies_stopped(dir, chat_ends); }},
      {"a file question", json::object(), start_file_question,
       [&](const fs::path& dir) { expect_replies_stopped(dir, chat_ends); }},
      {"an agent turn", {{"assistant_agent_mode", true}}, start_chat,
       [](const fs::path& dir) { expect_replies_stopped(dir, {"cancelled"}); }},
      {"a runtime job", {{"assistant_runtime", true}}, start_chat,
       [](const fs::path& dir) {
         for (const auto& job : rows(dir / "voxmere-assistant.sqlite", "SELECT status FROM job"))
           EXPECT_EQ(job[0], "stopped");
         auto replies = rows(dir / "voxmere-assistant.sqlite",
                             "SELECT status, IFNULL(error, 'NULL') FROM message WHERE role = 'assistant'");
         for (const auto& reply : replies) {
           EXPECT_NE(reply[0], "streaming");
           EXPECT_EQ(reply[1], "NULL");
         }
       }},
      {"a backup", json::object(), start_backup, [](const fs::path&) {}},
      {"a restore", json::object(), start_restore, [](const fs::path&) {}},
  };
  for (const Kind& kind : kinds) {
    for (int round = 0; round < kRoundsPerKind; ++round) {
      SCOPED_TRACE(std::string(kind.label) + ", round " + std::to_string(round + 1));
      stop_at_a_random_moment(kind, random);
    }
  }
}


constexpr const char* kClosing = R"({"error":"Voxmere is closing."})";
// The history import's own answer when the stop cut it: it rolls back whole.
constexpr const char* kImportStopped =
    R"({"error":"The import stopped because Voxmere is closing; nothing was brought across."})";

// A history file of another app for the import to read: a few thousand lines, so that it may still run when the
// signal comes.
fs::path history_source(const fs::path& dir) {
  const fs::path source = dir / "other-app" / "flow.sqlite";
  fs::create_directories(source.parent_path());
  sqlite3* db = nullptr;
  sqlite3_open(source.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE History (transcriptEntityId TEXT, timestamp TEXT, asrText TEXT, formattedText TEXT, "
               "editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 3000) INSERT INTO History "
               "SELECT 'id' || i, '2024-03-01 09:00:00.000 +00:00', 'words ' || i, NULL, NULL, NULL, NULL, NULL, "
               "NULL FROM n",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return source;
}

bool closing(const test_support::BridgeProcess::Reply& reply) { return reply.status == 400 && reply.body == kClosing; }

// A call still running when the stop came was once answered "Voxmere is closing." although its change was kept.
// Now a call the app took is answered with its own result, and one it never took is refused and changed nothing
// (a connection the bridge had not yet read when it stopped listening ends unanswered, and changed nothing).
// Interrupts running work.
TEST(Stop, AnAnswerAtTheStopTellsWhetherTheCallRan) {
  std::mt19937 random(std::random_device{}());
  constexpr int kCreations = 48;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    test_support::TempDir dir;
    fs::create_directories(dir.path());
    std::ofstream(dir.path() / "settings.json") << json{{"tasks_enabled", true}}.dump();
    const fs::path source = history_source(dir.path());
    test_support::BridgeProcess bridge(dir.path());
    const auto planned = bridge.invoke("task_create", R"({"input":{"title":"The one to plan"},"tzOffsetMinutes":0})");
    ASSERT_EQ(planned.status, 200) << planned.body;
    const std::string planned_id = std::to_string(json::parse(planned.body).at("id").get<std::int64_t>());

    std::vector<std::future<test_support::BridgeProcess::Reply>> creations;
    for (int i = 0; i < kCreations; ++i)
      creations.push_back(std::async(std::launch::async, [&bridge, i] {
        return bridge.invoke("task_create", json{{"input", {{"title", "Task " + std::to_string(i)}}}, {"tzOffsetMinutes", 0}}.dump());
      }));
    auto import = std::async(std::launch::async, [&] {
      return bridge.invoke("import_history", json{{"sourceApp", "wispr"}, {"path", source.string()}, {"withAudio", false}}.dump());
    });
    auto day = std::async(std::launch::async, [&] {
      return bridge.invoke("planning_save_day", R"({"input":{"three":[{"taskId":)" + planned_id + R"(}]},"tzOffsetMinutes":0})");
    });
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
    EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");

    const auto titles = rows(dir.path() / "voxmere-tasks.sqlite", "SELECT title FROM task");
    auto stored = [&](const std::string& title) {
      return std::find(titles.begin(), titles.end(), std::vector<std::string>{title}) != titles.end();
    };
    for (int i = 0; i < kCreations; ++i) {
      const auto reply = creations[i].get();
      const std::string title = "Task " + std::to_string(i);
      if (reply.status == 200) {
        EXPECT_EQ(json::parse(reply.body).at("title"), title);
        EXPECT_TRUE(stored(title)) << title << " was answered but not kept";
      } else {
        EXPECT_TRUE(closing(reply) || reply.status == 0) << reply.status << " " << reply.body;
        EXPECT_FALSE(stored(title)) << title << " was refused but kept";
      }
    }

    const auto imported = import.get();
    const auto history = rows(dir.path() / "archive" / "imported-history.sqlite", "SELECT COUNT(*) FROM History");
    const std::string kept = history == std::vector<std::vector<std::string>>{{"cannot open"}} ? "0" : history.at(0).at(0);
    if (imported.status == 200) {
      EXPECT_EQ(std::to_string(json::parse(imported.body).at("added").get<int>()), kept) << imported.body;
    } else {
      EXPECT_TRUE(closing(imported) || imported.body == kImportStopped || imported.status == 0)
          << imported.status << " " << imported.body;
      EXPECT_TRUE(kept == "0" || kept == "no such table: History") << kept;
    }

    const auto saved = day.get();
    const auto starred = rows(dir.path() / "voxmere-tasks.sqlite", "SELECT starred FROM task WHERE id = " + planned_id);
    ASSERT_EQ(starred.size(), 1u);
    if (saved.status == 200) {
      EXPECT_EQ(starred[0][0], "1") << saved.body;
    } else {
      EXPECT_TRUE(closing(saved) || saved.status == 0) << saved.status << " " << saved.body;
      EXPECT_EQ(starred[0][0], "0");
    }
    expect_stores_intact(dir.path());
  }
}

// Sixteen callers each sending one kind of call one after another, and a stop signal 0.3 to 1 s in, the bridge on
// one CPU beside busy processes: the calls in flight were once all taken and never run, left unanswered while the
// stop waited out its limit; callers of a quick command on the main thread kept its loop from ever ending, so that
// the stop's own limit ended the process with their calls cut off, one kept with no answer; and a connection the
// system had taken for the bridge while its listening thread waited for the CPU was closed unanswered when the
// listening ended; callers who call on through the stop met that at almost every stop (the listening socket's
// close reset every connection the system had opened that the listening thread had not taken yet, one of nearly
// each caller's). Now every call is answered, with its own result or with "Voxmere is closing.", each answered
// one is stored, and the stop ends in order. Only a call whose connection no longer opened (its connect refused)
// goes without an answer, and nothing came of it. The stop holds new connections off with a socket filter where
// the system grants one and by a hop limit where it refuses (an ordinary user, with kernel.unprivileged_bpf_disabled
// set): as an ordinary user the calls taken at a stop were once closed unanswered, hundreds in a run, the filter's
// refusal unseen. Both ways are rows here, the refusal brought on whoever runs the test. A caller whose request
// follows its connection's opening a moment later was once closed unanswered at every stop: the system holds such
// a connection back from the listening thread until its bytes come, the stop counted only those already handed
// on, and the listening's end reset the rest (a request coming after the bridge had let go of its taken
// connections met the same).
struct StopRoad {
  const char* label;
  bool filter_refused;
};
class StopRoads : public ::testing::TestWithParam<StopRoad> {};
constexpr StopRoad kStopRoads[] = {{"as_the_system_grants", false}, {"socket_filter_refused", true}};
INSTANTIATE_TEST_SUITE_P(Roads, StopRoads, ::testing::ValuesIn(kStopRoads),
                         [](const auto& road) { return std::string(road.param.label); });

constexpr const char* kFilterRefusedLine = "the system refused the socket filter";

// Interrupts running work.
TEST_P(StopRoads, EveryCallInFlightAtAStopSignalIsAnswered) {
  struct Writer {
    const char* command;
    std::function<json(const std::string& key)> args;
    const char* store;
    const char* stored_keys;
  };
  const Writer writers[] = {
      {"task_create", [](const std::string& key) { return json{{"input", {{"title", key}}}, {"tzOffsetMinutes", 0}}; },
       "voxmere-tasks.sqlite", "SELECT title FROM task"},
      {"create_note", [](const std::string& key) { return json{{"body", key}}; }, "voxmere-history.sqlite",
       "SELECT body FROM Notes"},
  };
  // When a caller stops calling: at its first refusal, as a page told that the app is closing; or only once the
  // bridge no longer takes its connection, so that calls keep coming through the whole stop, as the listening
  // ends and as the last answers go out. And how soon its request follows its connection's opening: at once, or
  // a moment later, while the system holds the opened connection back from the listening thread until its first
  // bytes come.
  struct Caller {
    const char* label;
    bool ends_at_refusal;
    milliseconds request_gap;
  };
  const Caller kinds[] = {{"each ending at its first refusal", true, milliseconds(0)},
                          {"calling on until not taken", false, milliseconds(0)},
                          {"calling on, each request 30 ms after its connection opens", false, milliseconds(30)},
                          {"calling on, each request 300 ms after its connection opens", false, milliseconds(300)}};
  std::mt19937 random(std::random_device{}());
  constexpr int kCallers = 16;
  int done = 0, told_closing = 0, not_taken = 0;
  const int rounds = int(3 * 2 * std::size(writers) * std::size(kinds));  // each kind with each writer and signal
  for (int round = 0; round < rounds; ++round) {
    const int signal = round % 2 ? SIGINT : SIGTERM;
    const Writer& writer = writers[(round / 2) % std::size(writers)];
    const Caller& kind = kinds[(round / 4) % std::size(kinds)];
    SCOPED_TRACE("round " + std::to_string(round + 1) + ", " + writer.command + ", callers " + kind.label +
                 (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
    // The folder in memory: the CPU is what this squeezes. A disk that other work floods can hold one commit's
    // sync for longer than the stop waits (seen at 3 to 10 s), and no stop can answer that call in time.
    test_support::TempDir dir(std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                        : std::filesystem::temp_directory_path());
    std::ofstream(dir.path() / "settings.json") << json{{"tasks_enabled", true}}.dump();
    using Sent = test_support::SentCall;
    std::vector<std::vector<Sent>> sent(kCallers);
    {
      // Squeezed onto one CPU beside busy processes, as a busy machine leaves it: the stop must still answer every
      // call it took.
      test_support::BusyCpu load(2);
      test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY,
                                         {.one_cpu = true, .refuse_socket_filters = GetParam().filter_refused});
      std::vector<std::thread> callers;
      for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&bridge, &writer, &kind, &calls = sent[c], c] {
          for (int n = 0;; ++n) {
            const std::string key = "Caller " + std::to_string(c) + " call " + std::to_string(n);
            const std::string args = writer.args(key).dump();
            const Sent one = kind.request_gap.count() == 0
                                 ? test_support::send_call(bridge, writer.command, key, args)
                                 : test_support::send_call_after_gap(bridge, writer.command, key, args, kind.request_gap);
            calls.push_back(one);
            if (!one.connected || (one.status != 200 && kind.ends_at_refusal)) return;
          }
        });
      std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(300, 1000)(random)));
      EXPECT_EQ(bridge.signal_and_wait(signal, kStopLimit), 0) << read_file(dir.path() / "debug.log");
      for (auto& caller : callers) caller.join();
    }
    const std::string log = read_file(dir.path() / "debug.log");
    EXPECT_EQ(log.find("stopped waiting for"), std::string::npos) << log;
    EXPECT_EQ(log.find("the orderly stop did not finish"), std::string::npos) << log;
    EXPECT_EQ(log.find("new connections could not be held off"), std::string::npos) << log;
    if (GetParam().filter_refused) EXPECT_NE(log.find(kFilterRefusedLine), std::string::npos) << log;
    const auto keys = rows(dir.path() / writer.store, writer.stored_keys);
    for (const auto& calls : sent) {
      for (const Sent& one : calls) {
        const bool stored = std::find(keys.begin(), keys.end(), std::vector<std::string>{one.key}) != keys.end();
        if (one.status == 200) {
          EXPECT_TRUE(stored) << one.key << " was answered but not kept";
          continue;
        }
        EXPECT_FALSE(stored) << one.key << " was kept without its answer: " << one.status << " " << one.body;
        if (one.connected) EXPECT_EQ(one.body, kClosing) << one.key << ": " << one.status << " " << one.error;
      }
      done += int(std::count_if(calls.begin(), calls.end(), [](const Sent& one) { return one.status == 200; }));
      told_closing += int(std::count_if(calls.begin(), calls.end(), [](const Sent& one) { return one.body == kClosing; }));
      not_taken += int(std::count_if(calls.begin(), calls.end(), [](const Sent& one) { return !one.connected; }));
    }
  }
  std::printf("[stop] calls at %d stops: %d done, %d told that Voxmere is closing, %d not taken\n", rounds, done,
              told_closing, not_taken);
}

// Calls waiting for a store that another program holds (the sqlite3 program, BEGIN EXCLUSIVE) when the stop
// comes: they once waited their whole 5 s, the stop gave up on them after its 3 s ("stopped waiting") and their
// connections closed without an answer; once the stop cut their wait, they were told that another part of Voxmere
// was writing. Each is now answered with its result or "Voxmere is closing.", and nothing refused is kept.
// Interrupts running work.
TEST(Stop, CallsWaitingForAStoreAnotherProgramHoldsAreAnsweredAtAStop) {
  struct Writer {
    const char* command;
    std::function<json(const std::string& key)> args;
    const char* store;
    const char* stored_keys;
    bool keeps_each;  // each answered call's key stays (not the one name that the last call gives)
  };
  const Writer writers[] = {
      {"task_create", [](const std::string& key) { return json{{"input", {{"title", key}}}, {"tzOffsetMinutes", 0}}; },
       "voxmere-tasks.sqlite", "SELECT title FROM task", true},
      {"conversation_rename",
       [](const std::string& key) { return json{{"conversationId", 1}, {"title", key}}; }, "voxmere-assistant.sqlite",
       "SELECT title FROM conversation", false},
  };
  constexpr int kCallers = 10;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.command);
    test_support::TempDir dir;
    std::ofstream(dir.path() / "settings.json") << json{{"tasks_enabled", true}}.dump();
    using Sent = test_support::SentCall;
    std::vector<Sent> sent(kCallers);
    {
      test_support::BridgeProcess bridge(dir.path());
      ASSERT_EQ(bridge.invoke("conversation_new").status, 200);
      ASSERT_EQ(bridge.invoke("task_create", R"({"input":{"title":"A first task"},"tzOffsetMinutes":0})").status, 200);
      test_support::OutsideHold hold(dir.path() / writer.store);
      ASSERT_TRUE(hold.take());
      std::vector<std::thread> callers;
      for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
          const std::string key = "Caller " + std::to_string(c);
          sent[c] = test_support::send_call(bridge, writer.command, key, writer.args(key).dump());
        });
      std::this_thread::sleep_for(milliseconds(2000));  // every call is waiting for the file
      EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");
      for (auto& caller : callers) caller.join();
    }
    const std::string log = read_file(dir.path() / "debug.log");
    EXPECT_EQ(log.find("stopped waiting for"), std::string::npos) << log;
    const auto keys = rows(dir.path() / writer.store, writer.stored_keys);
    for (const Sent& one : sent) {
      const bool stored = std::find(keys.begin(), keys.end(), std::vector<std::string>{one.key}) != keys.end();
      EXPECT_NE(one.status, 0) << one.key << " got no answer";
      if (one.status == 200) {
        if (writer.keeps_each) EXPECT_TRUE(stored) << one.key << " was answered but not kept";
      } else {
        EXPECT_FALSE(stored) << one.key << " was kept without its answer: " << one.status << " " << one.body;
        EXPECT_EQ(one.body, kClosing) << one.key << ": " << one.status;
      }
    }
  }
}

// A second SIGTERM soon after the first once ended the process by the signal, and the reply being written lost
// its words. It is the same stop: the reply keeps what it had, as "partial", and the process ends with 0.
// Interrupts running work.
TEST(Stop, ASecondSignalDuringTheStopIsTheSameStop) {
  for (int gap_ms : {0, 10, 20}) {
    SCOPED_TRACE("signals " + std::to_string(gap_ms) + " ms apart");
    test_support::TempDir dir;
    prepare_folder(dir.path(), {{"tasks_enabled", false}});  // a plain chat answer, with no tool to choose
    setenv("VOXMERE_LLAMA_SERVER", (dir.path() / "llama.sh").c_str(), 1);
    {
      test_support::BridgeProcess bridge(dir.path());
      ASSERT_EQ(bridge.invoke("assistant_first_run_done").status, 200);
      test_support::EventStream events(bridge);
      send(bridge, {});
      ASSERT_TRUE(eventually([&] {
        for (const auto& event : events.events())
          if (event.name == "assistant-token") return true;
        return false;
      })) << [&] { std::string names; for (const auto& e : events.events()) names += e.name + " "; return names; }();
      ::kill(bridge.pid(), SIGTERM);
      std::this_thread::sleep_for(milliseconds(gap_ms));
      EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");
    }
    unsetenv("VOXMERE_LLAMA_SERVER");
    const auto replies = rows(dir.path() / "voxmere-assistant.sqlite",
                              "SELECT status, length(text) > 0 FROM message WHERE role = 'assistant'");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], (std::vector<std::string>{"partial", "1"}));
  }
}

// Whether the process hears the stop signals yet: catches them, or holds them back for its handler, both of them as
// the program does (a library loaded with it may catch SIGINT alone before the program runs, and end the process on
// it; before either, in the loader's first moments, a signal ends it as it ends any program). A mask that holds
// every signal is not the program's: the C library holds them all for the moment it makes a thread, as a library
// does while it loads, before the program runs; a signal then arrives once the moment is over, and ends the process.
bool hears(pid_t pid) {
  constexpr std::uint64_t kEveryStandardSignal = (std::uint64_t(1) << 31) - 1;
  const std::uint64_t unblockable = std::uint64_t(1) << (SIGKILL - 1) | std::uint64_t(1) << (SIGSTOP - 1);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  bool heard = false;
  for (std::string line; std::getline(status, line);) {
    const bool caught = line.rfind("SigCgt:", 0) == 0, held = line.rfind("SigBlk:", 0) == 0;
    if (!caught && !held) continue;
    const std::uint64_t bits = std::stoull(line.substr(7), nullptr, 16);
    if (held && ((bits | unblockable) & kEveryStandardSignal) == kEveryStandardSignal) continue;
    heard = heard || ((bits >> (SIGINT - 1) & 1) && (bits >> (SIGTERM - 1) & 1));
  }
  return heard;
}

// Whether the process runs `binary` yet (the fork of the test before it, whose signal handlers are the test's).
bool runs(pid_t pid, const fs::path& binary) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::weakly_canonical(binary, error);
}

// Whether the process runs as the program started again with the thread runtime's spin setting (its own first
// step), in the loader of the new image or after it.
bool starts_again(pid_t pid) {
  std::ifstream environ("/proc/" + std::to_string(pid) + "/environ");
  const std::string all((std::istreambuf_iterator<char>(environ)), {});
  return all.rfind("GOMP_SPINCOUNT=", 0) == 0 || all.find(std::string("\0GOMP_SPINCOUNT=", 16)) != std::string::npos;
}

// A stop signal at any moment of the start, from the moment the process can hear it: while it checks the
// processor, starts itself again, takes its folder and builds its context, before the bridge listens, while it
// prints its address, during the set-up. Once a signal that came before the handlers were set (while the program
// started itself again, or took its data folder) ended the process by the signal (status 143 to a shell). The run ends in order, with status 0, and its stores
// are whole.
// Interrupts running work.
TEST(Stop, AStopSignalDuringTheStartEndsTheRunInOrder) {
  struct Moment {
    const char* label;
    std::function<bool(pid_t, int, const fs::path&)> came;
  };
  const Moment moments[] = {
      {"after it hears the signal", [](pid_t pid, int, const fs::path&) { return hears(pid); }},
      {"after it started itself again with its thread runtime's settings",
       [](pid_t pid, int, const fs::path&) { return starts_again(pid); }},
      {"after it has taken its data folder",
       [](pid_t, int, const fs::path& dir) { return fs::exists(dir / one_copy::kLockFile); }},
  };
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 24; ++round) {
    const int signal = round % 2 ? SIGINT : SIGTERM;
    const Moment& moment = moments[(round / 2) % std::size(moments)];
    const int after_ms = std::uniform_int_distribution<int>(0, round < 12 ? 30 : 300)(random);
    SCOPED_TRACE("round " + std::to_string(round + 1) + ", " + (signal == SIGINT ? "SIGINT" : "SIGTERM") + " " +
                 std::to_string(after_ms) + " ms " + moment.label);
    test_support::TempDir dir;
    std::ofstream(dir.path() / "settings.json") << json{{"tasks_enabled", true}}.dump();
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      test_support::exec_bridge(VX_BINARY, dir.path(), {});
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool came = false, gone = false;
    for (const auto until = std::chrono::steady_clock::now() + milliseconds(20000);
         !came && !gone && std::chrono::steady_clock::now() < until;) {
      came = runs(pid, VX_BINARY) && moment.came(pid, signal, dir.path());
      gone = !came && waitpid(pid, &status, WNOHANG) == pid;
      if (!came && !gone) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(milliseconds(after_ms));
    kill(pid, signal);
    // The stop's own limit counts from the end of the start, which on a busy machine may take seconds after the
    // signal: this bound only keeps a run that never ends from hanging.
    const bool ended = gone || eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, milliseconds(60000));
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(came) << "the moment never came";
    ASSERT_TRUE(ended) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status)));
    expect_stores_intact(dir.path());
  }
}

// A model host that never finishes: a long announced length, sent a little at a time until the reader goes.
class SlowModelHost {
 public:
  SlowModelHost() {
    server_.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(std::size_t(1) << 30, "application/octet-stream",
                               [](size_t, size_t, httplib::DataSink& sink) {
                                 static const std::string piece(16 * 1024, 'm');
                                 std::this_thread::sleep_for(milliseconds(20));
                                 return sink.write(piece.data(), piece.size());
                               });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~SlowModelHost() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

std::uintmax_t size_or_zero(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

using Events = std::vector<test_support::EventStream::Event>;

bool sent(const Events& events, const std::string& name) {
  return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.name == name; });
}

// One kind of work that the person starts and that runs for long: what its folder needs, the call that starts
// it, when it is under way (by the folder and the events so far), and what is left after the stop.
struct LongWork {
  const char* label;
  std::function<void(const fs::path& dir, const fs::path& files)> prepare;
  std::function<test_support::BridgeProcess::Reply(test_support::BridgeProcess&, const fs::path& files)> start;
  std::function<bool(const fs::path& dir, const Events&)> under_way;
  std::function<void(const fs::path& dir, const Events&)> check;
};

// Each of these once waited the stop's whole limit out, and the process ended through "stopped waiting": the
// dictation's live loop listened until a release that never came, the whisper pass and the download ran on to
// their end, the download writing to its partial file until the process was gone (which left it behind); and on a
// starved CPU the pass's spectrogram of two minutes of audio, which heard no stop, outlasted the stop's wait. Now
// each ends as a stop: nothing reported as failed, nothing half kept.
// Interrupts running work.
TEST(Stop, SigtermDuringADictationAnImportOrADownloadEndsItAtOnce) {
  SlowModelHost host;
  const fs::path part = fs::path("models") / "ggml-tiny.en.bin.part";
  auto accept_terms = [](const fs::path& dir) {
    std::ofstream(dir / "agreement.json") << R"({"version":"1.0","acceptedAt":1})";
  };
  auto no_history_row = [](const fs::path& dir) {
    const fs::path history = dir / "voxmere-history.sqlite";
    if (fs::exists(history))
      EXPECT_EQ(rows(history, "SELECT count(*) FROM History"), (std::vector<std::vector<std::string>>{{"0"}}));
  };
  const LongWork kinds[] = {
      {"a dictation of the test microphone",
       [&](const fs::path& dir, const fs::path& files) {
         accept_terms(dir);
         ASSERT_TRUE(test_support::write_with_encoder(files / "long talk.wav", "wav", "pcm_s16le", 60));
         setenv("VOXMERE_TEST_MICROPHONE", (files / "long talk.wav").c_str(), 1);
       },
       [](test_support::BridgeProcess& bridge, const fs::path&) { return bridge.invoke("toggle_dictation_click"); },
       [](const fs::path& dir, const Events&) {
         return read_file(dir / "debug.log").find("[mode] final text from") != std::string::npos;
       },
       [&](const fs::path& dir, const Events& events) {
         EXPECT_FALSE(sent(events, "transcript-error"));
         no_history_row(dir);
       }},
      {"an audio import into a random-weight model",
       [&](const fs::path& dir, const fs::path& files) {
         accept_terms(dir);
         fs::create_directories(dir / "models");
         test_support::write_random_whisper_model(dir / "models" / "ggml-tiny.en.bin", test_support::tiny_dims());
         std::ofstream(dir / "settings.json") << R"({"model":"tiny"})";
         ASSERT_TRUE(test_support::write_with_encoder(files / "voice memo.wav", "wav", "pcm_s16le", 120));
       },
       [](test_support::BridgeProcess& bridge, const fs::path& files) {
         return bridge.invoke("import_audio_file", json{{"path", (files / "voice memo.wav").string()}}.dump());
       },
       [](const fs::path& dir, const Events& events) {  // the pass takes its thread count as it begins
         return sent(events, "import-start") && read_file(dir / "debug.log").find("[threads]") != std::string::npos;
       },
       [&](const fs::path& dir, const Events& events) {
         EXPECT_FALSE(sent(events, "import-error"));
         EXPECT_FALSE(sent(events, "import-done"));
         no_history_row(dir);
       }},
      {"a model download from a slow host",
       [&](const fs::path&, const fs::path&) { setenv("VOXMERE_MODELS_URL", host.url().c_str(), 1); },
       [](test_support::BridgeProcess& bridge, const fs::path&) {
         return bridge.invoke("download_ai_model", json{{"id", "whisper-tiny"}}.dump());
       },
       [&](const fs::path& dir, const Events&) { return size_or_zero(dir / part) > 0; },
       [&](const fs::path& dir, const Events& events) {
         EXPECT_FALSE(sent(events, "model-error"));
         EXPECT_FALSE(fs::exists(dir / part)) << "the cut download left its partial file";
         EXPECT_FALSE(fs::exists(dir / "models" / "ggml-tiny.en.bin"));
       }},
  };
  for (const LongWork& kind : kinds) {
    SCOPED_TRACE(kind.label);
    test_support::TempDir dir, files;
    kind.prepare(dir.path(), files.path());
    Events events;
    {
      // On one CPU beside busy processes, as a busy machine leaves it: minutes of audio then take seconds before the
      // model's first step.
      test_support::BusyCpu load(8);
      test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY, {.one_cpu = true});
      unsetenv("VOXMERE_TEST_MICROPHONE");
      unsetenv("VOXMERE_MODELS_URL");
      test_support::EventStream stream(bridge);
      auto started = kind.start(bridge, files.path());
      ASSERT_EQ(started.status, 200) << started.body;
      ASSERT_TRUE(eventually([&] { return kind.under_way(dir.path(), stream.events()); }))
          << read_file(dir.path() / "debug.log");
      EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");
      events = stream.events();
    }
    const std::string log = read_file(dir.path() / "debug.log");
    EXPECT_EQ(log.find("stopped waiting for"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not finish"), std::string::npos) << log;
    kind.check(dir.path(), events);
    expect_stores_intact(dir.path());
  }
}

// A history of another app whose every dictation carries its recording, 100 MB in all.
fs::path history_with_audio(const fs::path& dir) {
  const fs::path source = dir / "flow.sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(source.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE History (transcriptEntityId TEXT, timestamp TEXT, asrText TEXT, formattedText TEXT, "
               "editedText TEXT, app TEXT, numWords INTEGER, duration REAL, audio BLOB);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 100) INSERT INTO History "
               "SELECT 'id' || i, '2024-03-01 09:00:00.000 +00:00', 'words ' || i, NULL, NULL, NULL, NULL, 60, "
               "randomblob(1000000) FROM n",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return source;
}

std::string import_args(const fs::path& source) {
  return json{{"sourceApp", "wispr"}, {"path", source.string()}, {"withAudio", true}}.dump();
}

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file(error)) total += size_or_zero(it->path());
  return total;
}

// A restore past its first rows: its stores are open (in a new folder their making takes a while) and rows go in.
bool restore_adding(const Events& events) {
  auto adding = std::find_if(events.begin(), events.end(), [](const auto& event) {
    return event.name == "restore-phase" && event.data.find("adding") != std::string::npos;
  });
  return std::any_of(adding, events.end(), [](const auto& event) {
    return event.name == "restore-progress" && json::parse(event.data).value("done", 0) > 0;
  });
}

// Work the person starts that runs for seconds: the stop once let it run on to its end or through the stop's
// limit (an audio import's encoding could not be cut, a history import with recordings never heard the stop,
// a large restore once). Each now ends as a stop ends it, before the stop's own wait for work runs out (no
// "stopped waiting" line): nothing reported as failed, nothing half kept. How long the stops took is printed,
// not bounded: on a loaded machine it measures the machine.
// Interrupts running work.
TEST(Stop, SigtermDuringAnImportOrALargeRestoreEndsItAsAStop) {
  test_support::TempDir shared;
  const fs::path source = history_with_audio(shared.path());
  ASSERT_TRUE(test_support::write_with_encoder(shared.path() / "voice memo.wav", "wav", "pcm_s16le", 120));
  fs::path backup;
  {  // a backup of those recordings, 100 MB, for the restores
    test_support::TempDir dir;
    test_support::BridgeProcess bridge(dir.path());
    ASSERT_EQ(bridge.invoke("import_history", import_args(source)).status, 200);
    fs::create_directories(shared.path() / "backups");
    auto started = bridge.invoke("backup_start", json{{"folder", (shared.path() / "backups").string()}, {"includeAudio", true}}.dump());
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_TRUE(eventually([&] { return !only_backup(shared.path() / "backups").empty(); }, milliseconds(120000)));
    backup = only_backup(shared.path() / "backups");
    EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0);
  }
  ASSERT_GT(size_or_zero(backup), 90'000'000u);

  struct Cut {
    const char* label;
    std::function<void(const fs::path& dir)> prepare;
    std::function<test_support::BridgeProcess::Reply(test_support::BridgeProcess&)> start;
    std::function<bool(const fs::path& dir, const Events&)> under_way;
    std::function<void(const fs::path& dir, const Events&, const test_support::BridgeProcess::Reply&)> check;
  };
  const Cut cuts[] = {
      {"an audio-file import",
       [](const fs::path& dir) {
         std::ofstream(dir / "agreement.json") << R"({"version":"1.0","acceptedAt":1})";
         fs::create_directories(dir / "models");
         test_support::write_random_whisper_model(dir / "models" / "ggml-tiny.en.bin", test_support::tiny_dims());
         std::ofstream(dir / "settings.json") << R"({"model":"tiny"})";
       },
       [&](test_support::BridgeProcess& bridge) {
         return bridge.invoke("import_audio_file", json{{"path", (shared.path() / "voice memo.wav").string()}}.dump());
       },
       [](const fs::path& dir, const Events&) { return read_file(dir / "debug.log").find("[threads]") != std::string::npos; },
       [](const fs::path& dir, const Events& events, const auto& started) {
         EXPECT_EQ(started.status, 200) << started.body;
         EXPECT_FALSE(sent(events, "import-error"));
         EXPECT_FALSE(sent(events, "import-done"));
         const fs::path history = dir / "voxmere-history.sqlite";
         if (fs::exists(history))
           EXPECT_EQ(rows(history, "SELECT count(*) FROM History"), (std::vector<std::vector<std::string>>{{"0"}}));
       }},
      {"a history import with recordings", [](const fs::path&) {},
       [&](test_support::BridgeProcess& bridge) { return bridge.invoke("import_history", import_args(source)); },
       [](const fs::path& dir, const Events&) { return folder_bytes(dir / "archive") > 10'000'000; },
       [](const fs::path& dir, const Events&, const auto& imported) {
         // A stop that comes during the final commit lets the commit end whole: the import is then done, every row
         // with its recording kept. Otherwise it is cut and keeps nothing.
         const auto kept =
             rows(dir / "archive" / "imported-history.sqlite", "SELECT COUNT(*), COUNT(audio) FROM History");
         if (imported.status == 200) {
           EXPECT_EQ(json::parse(imported.body).at("added"), 100) << imported.body;
           EXPECT_EQ(kept, (std::vector<std::vector<std::string>>{{"100", "100"}}));
         } else {
           EXPECT_EQ(imported.status, 400) << imported.body;
           EXPECT_EQ(imported.body, kImportStopped);
           EXPECT_TRUE(kept == (std::vector<std::vector<std::string>>{{"0", "0"}}) || kept[0][0] == "no such table: History")
               << kept[0][0];
         }
       }},
      {"a large restore", [](const fs::path&) {},
       [&](test_support::BridgeProcess& bridge) {
         return bridge.invoke("backup_restore_start", json{{"paths", {backup.string()}}, {"history", true}, {"notes", true},
                                                           {"prompts", true}, {"words", true}, {"audio", true}}
                                                          .dump());
       },
       [](const fs::path&, const Events& events) { return restore_adding(events); },
       [](const fs::path&, const Events& events, const auto& started) {
         EXPECT_EQ(started.status, 200) << started.body;
         EXPECT_FALSE(sent(events, "restore-finished"));
         for (const auto& event : events)
           if (event.name == "restore-failed") EXPECT_NE(event.data.find(R"("cancelled":true)"), std::string::npos) << event.data;
       }},
  };
  for (const Cut& cut : cuts) {
    milliseconds slowest{0};
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(cut.label) + ", round " + std::to_string(round + 1));
      test_support::TempDir dir;
      cut.prepare(dir.path());
      Events events;
      test_support::BridgeProcess::Reply reply;
      {
        test_support::BridgeProcess bridge(dir.path());
        test_support::EventStream stream(bridge);
        auto started = std::async(std::launch::async, [&] { return cut.start(bridge); });
        ASSERT_TRUE(eventually([&] { return cut.under_way(dir.path(), stream.events()); }, milliseconds(60000)))
            << read_file(dir.path() / "debug.log");
        std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<int>(0, 100)(random_rounds())));
        const auto signalled = std::chrono::steady_clock::now();
        EXPECT_EQ(bridge.signal_and_wait(SIGTERM, kStopLimit), 0) << read_file(dir.path() / "debug.log");
        const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - signalled);
        slowest = std::max(slowest, took);
        reply = started.get();
        events = stream.events();
      }
      const std::string log = read_file(dir.path() / "debug.log");
      EXPECT_EQ(log.find("stopped waiting for"), std::string::npos) << log;
      EXPECT_EQ(log.find("the orderly stop did not finish"), std::string::npos) << log;
      cut.check(dir.path(), events, reply);
      expect_stores_intact(dir.path());
    }
    std::printf("[stop] %s: the slowest of 10 stops took %lld ms\n", cut.label, static_cast<long long>(slowest.count()));
  }
}

}  // namespace
