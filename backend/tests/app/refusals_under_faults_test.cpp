// A refusal tells the truth of what is stored, and an answer of 200 means the change is stored, also when a fault
// comes before or while the command is writing. Every command of the table runs through the real dispatch on a
// seeded data folder (the planning saves with plans of the seeded tasks); the ones that change a store there with
// room and time are its writers. Each writer then runs again on a fresh copy of the folder once for every fault of
// the table below, brought on before the call and right after each commit it made to every store it wrote (the
// encrypting file layer tells of each commit once the connection has let the file go): another program holding
// that store BEGIN EXCLUSIVE past the 5 s every store waits, one index page of that store damaged, the history
// turned to encryption, another program removing the store's journal as soon as it appears, the disk filled. For
// each call: 200 means the stores and files are those of the run with room; a refusal is one finished sentence of
// the person's words, and the stores decide which: when the call changed nothing, the sentence never says that a
// part stands or was saved; when it changed a store, the sentence says what may stand. Every other file is left
// byte for byte as before a refusal. The commands of the table are shared among a few runs that go at once, each on
// a folder of its own.
//
// Creating a task, a goal or a conversation once read the new row back after its write had committed: with the
// store held they answered "Another part of Voxmere was writing to the database at that moment, so nothing was
// changed." while the item stood, and a second try made it twice; a dozen status changes, snoozes, goal edits
// and renames did the same. With the journal removed, each commit ended in an error after its new pages were in,
// and the person heard "Voxmere could not read or write its data on the disk." of a change that stood.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_dispatch.hpp"
#include "app/encryption_jobs.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "common/json.hpp"
#include "platform/keychain.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_folder_privacy.hpp"
#include "protection/data_lock.hpp"
#include "protection/data_lock_convert.hpp"
#include "tasks/planning.hpp"
#include "support/command_harness.hpp"
#include "support/full_disk.hpp"
#include "support/journal_remover.hpp"
#include "support/locked_backup.hpp"
#include "support/log_watch.hpp"
#include "support/outside_hold.hpp"
#include "support/sentence_check.hpp"
#include "support/store_pages.hpp"
#include "support/store_dump.hpp"
#include "support/table_arguments.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Command;

constexpr int kShards = 6;
constexpr int kHoldWaitMs = 7000;  // what the outside program waits for the file: past the store's own 5 s
constexpr auto kLongestHold = std::chrono::seconds(7);
constexpr std::size_t kDiskBytes = 24 << 20;
constexpr int kFirstCommits = 2;  // a call's commits to one store that get faults after them: these and the last

// Commands this check leaves out beside those every walk of the table leaves out, by the reason.
const std::map<std::string, std::string> kAlsoNotRun = {
    {"encryption_turn_on", "converts every store on a thread of its own: the long jobs are checked apart"},
    {"backup_start", "a long job on a thread of its own, answered before it writes"},
};

// The values of records the table's own values leave empty, so that these commands write.
const std::map<std::string, vx::json>& records_here() {
  static const std::map<std::string, vx::json> all = {
      {"GoalInput", {{"name", "Learn the cello"}}},
      {"GoalPatch", {{"name", "Play the cello"}}},
      {"ProfilePatch", {{"about", "I teach music"}}},
      {"TaskPatch", {{"title", "Pay the rent on time"}}},
      // The seeded tasks are 1 "Pay the rent" and 2 "Call the bank".
      {"DaySave", {{"carried", {{{"taskId", 2}, {"action", "move"}, {"to", "2030-03-04"}}}},
                   {"three", {{{"taskId", 1}, {"start", "10:00"}, {"minutes", 30}}}}}},
      {"WeekSave", {{"items", {{{"taskId", 1}, {"bucket", "week"}}, {{"title", "Paint the shed"}, {"bucket", "week"}}}},
                    {"top", {1}}}},
      {"EveningSave", {{"done", {2}}, {"note", "A good day"}, {"firstTomorrow", 1}}},
  };
  return all;
}

// `seeded`: the values of records that only the seeded folder can give (a receipt it issued).
std::vector<Command> commands_of_shard(int shard, const fs::path& backups, const std::map<std::string, vx::json>& seeded) {
  command_table::CommandTable table;
  command_bodies::install_all(table);
  std::vector<Command> out;
  int index = 0;
  for (Command c : test_support::commands_run_here(backups)) {
    if (kAlsoNotRun.count(c.name) || index++ % kShards != shard) continue;
    vx::json args = vx::json::parse(c.args);
    for (const auto& param : table.find(c.name)->params)
      if (auto record = seeded.find(param.kind.named); record != seeded.end()) args[param.key] = record->second;
      else if (auto record = records_here().find(param.kind.named); record != records_here().end())
        args[param.key] = record->second;
    out.push_back({c.name, args.dump()});
  }
  return out;
}

// ---- What the folder holds ----------------------------------------------------------------------------------

struct Contents {
  std::vector<std::string> stores;  // every row of every store
  std::map<std::string, std::string> files;  // every other file: its size and fingerprint
  std::vector<std::string> stands;  // the rows without what is kept only when it can be (below)
  bool operator==(const Contents&) const = default;
};

bool is_store_part(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.ends_with(".sqlite") || name.ends_with(".sqlite-journal") || name == "debug.log";
}

// Rows kept only when they can be, by design: a call stands without them. The coach's memory of the lines it said
// (a line said and not remembered may come again sooner).
const std::vector<std::string> kKeptWhenTheyCanBe = {"voxmere-tasks.sqlite meta | coach_history |"};

bool kept_when_it_can_be(const std::string& line) {
  for (const auto& start : kKeptWhenTheyCanBe)
    if (line.starts_with(start)) return true;
  return false;
}

// Columns kept only when they can be: a prompt is given whether or not its use count and moment of last use could
// be written.
const std::set<std::string> kColumnsKeptWhenTheyCanBe = {"voxmere-prompts.sqlite prompts.use_count",
                                                         "voxmere-prompts.sqlite prompts.last_used_at"};

Contents contents_of(const fs::path& dir) {
  Contents c{test_support::stores_of(dir), {}, test_support::stores_leaving_out(dir, kColumnsKeptWhenTheyCanBe)};
  std::erase_if(c.stands, kept_when_it_can_be);
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && !is_store_part(entry.path()))
      c.files[fs::relative(entry.path(), dir).string()] =
          std::to_string(entry.file_size()) + ":" + std::to_string(test_support::fingerprint_of(entry.path()));
  return c;
}

std::string differences(const Contents& was, const Contents& is) {
  std::string out;
  std::multiset<std::string> a(was.stores.begin(), was.stores.end()), b(is.stores.begin(), is.stores.end());
  for (const auto& line : a)
    if (!b.count(line)) out += "  - " + line.substr(0, 200) + "\n";
  for (const auto& line : b)
    if (!a.count(line)) out += "  + " + line.substr(0, 200) + "\n";
  std::set<std::string> names;
  for (const auto* side : {&was.files, &is.files})
    for (const auto& [name, _] : *side) names.insert(name);
  for (const auto& name : names) {
    auto x = was.files.find(name), y = is.files.find(name);
    const std::string p = x == was.files.end() ? "none" : x->second, q = y == is.files.end() ? "none" : y->second;
    if (p != q) out += "  " + name + ": " + p + " -> " + q + "\n";
  }
  return out;
}

// The stores whose rows the call changed, by file name.
std::set<std::string> stores_changed(const Contents& was, const Contents& is) {
  std::set<std::string> out;
  std::multiset<std::string> a(was.stores.begin(), was.stores.end()), b(is.stores.begin(), is.stores.end());
  for (const auto* side : {&a, &b})
    for (const auto& line : *side)
      if ((side == &a ? b : a).count(line) == 0) out.insert(line.substr(0, line.find(' ')));
  return out;
}

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

// What the run with room stored and this run lacks or adds, leaving out what is kept only when it can be.
std::string not_stored(const Contents& with_room, const Contents& is) {
  return differences({with_room.stands, with_room.files, {}}, {is.stands, is.files, {}});
}

// The sentences that say a part of the call stands, each as the person hears it.
const std::set<std::string> kSaysWhatStands = {command_dispatch::kMayStandSentence, planning::kPartlySaved};

// What is wrong with a refusal, by what the stores hold after it: none, or the fault.
std::optional<std::string> refusal_fault(const std::string& text, const Contents& before, const Contents& after) {
  const bool says_it_stands = kSaysWhatStands.contains(text);
  Contents files_before = before, files_after = after;
  files_before.stores.clear();
  files_after.stores.clear();
  if (const std::string changed = differences(files_before, files_after); !changed.empty())
    return "refused, yet files changed:\n" + changed;
  const std::string stored = not_stored(before, after);
  if (stored.empty() && says_it_stands) return "says a part stands, yet nothing of it was stored";
  if (!stored.empty() && !says_it_stands) return "refused as if nothing stood, yet this was stored:\n" + stored;
  return std::nullopt;
}

// ---- Faults -------------------------------------------------------------------------------------------------

// One fault: brought on in the committing thread right after a commit to `store`, and ended once the call has
// been answered.
struct Fault {
  std::string name;
  std::function<void(const fs::path& store)> begin;
  std::function<void()> end;
};

// Another program takes the store the moment the commit has let it go and holds it until the call is answered,
// at most seven seconds: longer than any one wait of the application for the file.
struct HoldFault {
  std::unique_ptr<test_support::OutsideHold> hold;
  std::mutex mutex;
  std::condition_variable answered;
  bool over = false;
  std::thread timer;
  Fault fault() {
    return {"outside hold",
            [this](const fs::path& store) {
              hold = std::make_unique<test_support::OutsideHold>(store, kHoldWaitMs);
              EXPECT_TRUE(hold->take()) << "the sqlite3 program could not take " << store;
              over = false;
              timer = std::thread([this] {
                std::unique_lock lock(mutex);
                answered.wait_for(lock, kLongestHold, [this] { return over; });
                hold->let_go();
              });
            },
            [this] {
              {
                std::lock_guard lock(mutex);
                over = true;
              }
              answered.notify_all();
              if (timer.joinable()) timer.join();
              hold.reset();
            }};
  }
};

// One page of the store overwritten with noise by another program, and put back after the call.
struct DamageFault {
  int nth_index = 0;  // which index's root page
  fs::path damaged, saved;  // the store, and a file holding its page as it was
  int page = 0;
  Fault fault(const fs::path& scratch) {
    return {"damaged index page",
            [this, scratch](const fs::path& store) {
              const auto pages = test_support::index_pages(store);
              if (pages.empty()) return;
              page = pages[std::size_t(nth_index) % pages.size()];
              damaged = store;
              saved = scratch / "saved.page";
              test_support::copy_page(store, saved, page);
              test_support::damage_page(store, page);
            },
            [this] {
              if (damaged.empty()) return;
              test_support::copy_page(saved, damaged, page);
              damaged.clear();
            }};
  }
};

// The history turned to encryption the moment the commit has let the store go, while the call goes on writing;
// once the call has been answered and the conversion has ended, the history is turned back to plain, so that the
// folder reads row for row and byte for byte as the other runs do. A write the conversion lost stays lost.
struct ConversionFault {
  app_handle::AppHandle* app = nullptr;
  fs::path dir;
  std::string refused;  // why turning encryption on was refused, if it was
  static void wait_for_the_job() {
    for (int i = 0; i < 600 && backup_run::held_by(backup_run::JobKind::Encrypt); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Fault fault() {
    return {"history conversion",
            [this](const fs::path& store) {
              dir = store.parent_path();
              refused.clear();
              try {
                encryption_jobs::turn_on(*app, kPassphrase);
              } catch (const std::exception& error) {
                refused = error.what();
              }
              EXPECT_EQ(refused, "") << "turning encryption on was refused";
              // The call goes on once the conversion has begun (or has already ended).
              for (int i = 0; i < 500 && data_lock::CONVERTING.load() == 0 &&
                              backup_run::held_by(backup_run::JobKind::Encrypt);
                   ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            },
            [this] {
              wait_for_the_job();
              if (data_lock::tally(data_folder_privacy::lock_files(dir)).first > 0) {
                encryption_jobs::turn_off(*app);
                wait_for_the_job();
              }
              EXPECT_EQ(data_lock::tally(data_folder_privacy::lock_files(dir)).first, 0u)
                  << "the history could not be turned back to plain";
              data_lock::set_state({});
            }};
  }
  static constexpr const char* kPassphrase = "a passphrase";
};

// Another program removes the store's journal as soon as it appears, until the call has been answered: each
// later commit of that store puts its pages in and then finds no journal to remove.
struct JournalFault {
  std::unique_ptr<test_support::JournalRemover> remover;
  Fault fault() {
    return {"journal removed",
            [this](const fs::path& store) {
              remover = std::make_unique<test_support::JournalRemover>(store.parent_path());
            },
            [this] { remover.reset(); }};
  }
};

// ---- The commit watch ---------------------------------------------------------------------------------------

// Counts the commits to each store of the folder while a call is open, and brings the fault on after the n-th
// commit to one store.
class Watch {
 public:
  explicit Watch(fs::path dir) : dir_(fs::weakly_canonical(dir)) {
    crypt_vfs::watch_commits([this](const std::string& store) { heard(store); });
  }
  ~Watch() { crypt_vfs::watch_commits({}); }

  void open_call(const Fault* fault = nullptr, const std::string& store = {}, int nth = 0) {
    std::lock_guard lock(mutex_);
    counts_.clear();
    fault_ = fault;
    target_ = store;
    nth_ = nth;
    open_ = true;
    fired_ = false;
  }
  std::map<std::string, int> close_call() {
    std::lock_guard lock(mutex_);
    open_ = false;
    return counts_;
  }
  bool fired() const { return fired_; }

 private:
  void heard(const std::string& store) {
    const fs::path path(store);
    const Fault* fault = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!open_ || path.parent_path() != dir_) return;
      const int n = ++counts_[path.filename().string()];
      if (fault_ && !fired_ && path.filename() == target_ && n == nth_) {
        fired_ = true;
        fault = fault_;
      }
    }
    if (fault) fault->begin(path);
  }

  fs::path dir_;
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  const Fault* fault_ = nullptr;
  std::string target_;
  int nth_ = 0;
  bool open_ = false;
  std::atomic<bool> fired_{false};
};

// ---- The answers --------------------------------------------------------------------------------------------

// The raw words that must not reach a person.
const std::initializer_list<const char*> kRawWords = {"os error", "SQLite", "sqlite", "database is locked",
                                                          "malformed", "disk I/O", "No space", "or disk is full"};

struct Seeded {
  test_support::TempDir place;
  fs::path seed = place.path() / "seed", backups = place.path() / "backups", locked = place.path() / "locked";
};

class RefusalsUnderFaults : public test_support::CommandHarness, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    keychain::set_client(keys);
    data_lock::set_state({});
    fs::create_directories(seeded.backups);
    fs::create_directories(seeded.seed);
    data_folder::set_data_dir_override(seeded.seed);
    CommandHarness::SetUp();
    seed();
  }
  void TearDown() override {
    CommandHarness::TearDown();
    data_folder::set_data_dir_override({});
    data_lock::set_state({});
    keychain::set_client(nullptr);
  }

  // Offline Lock on, setup done, snippets, vocabulary, two tasks (one due with a reminder), a category, a goal
  // with a task, a conversation, a note and the starter prompts (the first look at the prompts adds them), and a
  // week's plan whose receipt the undo takes back.
  void seed() {
    for (const auto& [name, args] : std::vector<std::pair<std::string, vx::json>>{
             {"set_offline_lock", {{"on", true}}},
             {"complete_setup", vx::json::object()},
             {"accept_agreement", {{"version", "1.0"}}},
             {"save_snippets", {{"snippets", {{{"trigger", "brb"}, {"expansion", "Be right back"}}}}}},
             {"save_vocabulary", {{"terms", {"Tollanvik"}}}},
             {"task_create", {{"input", {{"title", "Pay the rent"}}}, {"tzOffsetMinutes", 0}}},
             {"task_create",
              {{"input", {{"title", "Call the bank"}, {"dueDate", "2030-03-02"}, {"dueTime", "09:00"}}},
               {"tzOffsetMinutes", 0}}},
             {"category_create", {{"name", "Home"}}},
             {"goal_create",
              {{"input", {{"name", "Garden"}, {"tasks", {{{"title", "Dig the beds"}}}}}},
               {"today", "2026-03-02"},
               {"tzOffsetMinutes", 0}}},
             {"conversation_new", vx::json::object()},
             {"create_note", {{"body", "tea at four"}}},
             {"get_prompt", {{"id", 1}}}}) {
      const auto answer = call(name, args);
      EXPECT_NE(answer.kind, window_shell::Answer::Kind::Failure) << name << ": " << answer.failure;
    }
    const auto week = call("planning_save_week", {{"input", records_here().at("WeekSave")}, {"tzOffsetMinutes", 0}});
    EXPECT_NE(week.kind, window_shell::Answer::Kind::Failure) << week.failure;
    seeded_records["Receipt"] = week.value;
    // A fresh locked backup, which turning encryption on asks for, in a folder of its own.
    test_support::write_locked_backup(seeded.locked / "b.vxbackup", ConversionFault::kPassphrase);
    EXPECT_EQ(test_support::point_backups_at(seeded.seed, seeded.locked), std::nullopt);
    settle();
  }

  // Waits until a long job a call started has ended, at most a minute.
  void settle() {
    for (int i = 0; i < 600 && !call("backup_job").value.is_null(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Runs one call on a fresh copy of the seeded folder in `dir` (the data folder throughout), with the fault
  // brought on after the `nth` commit to `store`, or before the call when `nth` is 0.
  struct Run {
    window_shell::Answer answer;
    Contents before, after;
    std::map<std::string, int> commits;
    bool fault_came = false;
  };
  Run run(const fs::path& dir, const Command& c, const Fault* fault = nullptr, const std::string& store = {},
          int nth = 0) {
    copy_folder(seeded.seed, dir);
    Run r;
    r.before = contents_of(dir);
    {
      Watch watch(dir);
      if (fault && nth == 0) fault->begin(dir / store);
      watch.open_call(nth == 0 ? nullptr : fault, store, nth);
      r.answer = call(c.name, vx::json::parse(c.args));
      r.commits = watch.close_call();
      r.fault_came = (fault && nth == 0) || watch.fired();
    }
    if (fault && r.fault_came) fault->end();
    settle();
    r.after = contents_of(dir);
    return r;
  }

  Seeded seeded;
  std::map<std::string, vx::json> seeded_records;
  std::shared_ptr<keychain::MemoryClient> keys = std::make_shared<keychain::MemoryClient>();
};

TEST_P(RefusalsUnderFaults, ARefusalUnderAFaultSaysWhatTheStoresHold) {
  test_support::FullDisk disk(kDiskBytes);
  const std::vector<Command> commands = commands_of_shard(GetParam(), seeded.backups, seeded_records);
  const fs::path work = seeded.place.path() / "work";
  data_folder::set_data_dir_override(work);

  // With room and time: the writers, the stores each wrote and how many commits each took.
  struct Writer {
    Command command;
    Contents stored;
    std::map<std::string, int> commits;
  };
  std::vector<Writer> writers;
  for (const auto& c : commands) {
    Run r = run(work, c);
    if (r.answer.kind == window_shell::Answer::Kind::Failure || r.before == r.after) continue;
    std::map<std::string, int> commits;
    for (const auto& store : stores_changed(r.before, r.after)) commits[store] = r.commits[store];
    writers.push_back({c, r.after, commits});
  }
  std::cout << "[faults] shard " << GetParam() << ": " << writers.size() << " writers of " << commands.size()
            << " commands:";
  for (const auto& w : writers) std::cout << " " << w.command.name;
  std::cout << "\n";

  HoldFault hold;
  DamageFault damage;
  ConversionFault conversion{&app};
  JournalFault journal;
  const Fault held = hold.fault(), damaged = damage.fault(seeded.place.path()), converted = conversion.fault(),
              removed = journal.fault();
  const Fault filled{"full disk", [&disk](const fs::path&) { disk.fill(); }, [&disk] { disk.free_space(); }};
  struct Case {
    const Fault* fault;
    fs::path dir;
    int variants;  // runs of each commit
  };
  std::vector<Case> cases = {{&held, work, 1}, {&damaged, work, 3}, {&converted, work, 1}, {&removed, work, 1}};
  if (disk.mounted()) cases.push_back({&filled, disk / "data", 1});
  else std::cout << "[faults] no tmpfs of the test's own (" << disk.why_not_mounted() << "): no full disk here\n";

  int runs = 0, refusals = 0;
  std::map<std::string, int> came;  // the runs each fault came in
  for (const auto& w : writers) {
    for (const auto& [store, commits] : w.commits) {
      for (int nth = 0; nth <= commits; nth = nth < kFirstCommits || nth == commits ? nth + 1 : commits) {
        for (const auto& k : cases) {
          for (int variant = 0; variant < k.variants; ++variant) {
            damage.nth_index = variant;
            SCOPED_TRACE(w.command.name + " " + w.command.args.substr(0, 160) + ", " + k.fault->name + " after commit " +
                         std::to_string(nth) + " to " + store);
            data_folder::set_data_dir_override(k.dir);
            const Run r = run(k.dir, w.command, k.fault, store, nth);
            data_folder::set_data_dir_override(work);
            ++runs;
            if (!r.fault_came) continue;  // the commit did not come again this time
            ++came[k.fault->name];
            if (r.answer.kind != window_shell::Answer::Kind::Failure) {
              EXPECT_EQ(not_stored(w.stored, r.after), "") << "answered 200, yet not stored as with room";
              continue;
            }
            ++refusals;
            const std::string text = r.answer.failure;
            std::cout << "[faults] " << w.command.name << ", " << k.fault->name << " on " << store << ": " << text
                      << "\n";
            if (auto problem = test_support::sentence_fault(text, kRawWords)) ADD_FAILURE() << *problem << ": " << text;
            if (auto problem = refusal_fault(text, r.before, r.after))
              ADD_FAILURE() << "refused with \"" << text << "\": " << *problem;
          }
        }
      }
    }
  }
  std::cout << "[faults] shard " << GetParam() << ": " << runs << " runs, " << refusals << " refusals; faults came:";
  for (const auto& [name, n] : came) std::cout << " " << name << " " << n;
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Shards, RefusalsUnderFaults, ::testing::Range(0, kShards));

TEST(RefusalsUnderFaultsTable, TheCommandsLeftOutAreCommandsOfTheTable) {
  command_table::CommandTable table;
  command_bodies::install_all(table);
  for (const auto& [name, reason] : kAlsoNotRun) EXPECT_NE(table.find(name), nullptr) << name << " (" << reason << ")";
}


// ---- Faults before any write, and a folder whose journals vanish ---------------------------------------------

// The number of rows of a store that a query counts, read by a connection of the test's own.
int count_in(const fs::path& store, const std::string& query, const std::string& value = {}) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_busy_timeout(db, 20000);
  sqlite3_stmt* statement = nullptr;
  int n = -1;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    if (!value.empty()) sqlite3_bind_text(statement, 1, value.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) n = sqlite3_column_int(statement, 0);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return n;
}

class StoresDecideTheRefusal : public test_support::CommandHarnessOnPlainHistory {
 protected:
  void expect_ok(const std::string& name, const vx::json& args) {
    const auto answer = call(name, args);
    EXPECT_NE(answer.kind, window_shell::Answer::Kind::Failure) << name << ": " << answer.failure;
  }
};

// What a creation makes, and how the test finds it in the stores by its one text.
struct Creation {
  std::string command;
  std::function<vx::json(const std::string& text)> args;
  std::string store, count;  // the store's file and the query that counts the rows of a text (none: all rows)
};

const std::vector<Creation>& creations() {
  static const std::vector<Creation> all = {
      {"task_create", [](const std::string& t) { return vx::json{{"input", {{"title", t}}}, {"tzOffsetMinutes", 0}}; },
       "voxmere-tasks.sqlite", "SELECT COUNT(*) FROM task WHERE title = ?1"},
      {"goal_create",
       [](const std::string& t) {
         return vx::json{{"input", {{"name", t}}}, {"today", "2026-03-02"}, {"tzOffsetMinutes", 0}};
       },
       "voxmere-tasks.sqlite", "SELECT COUNT(*) FROM goal_tag WHERE name = ?1"},
      {"create_note", [](const std::string& t) { return vx::json{{"body", t}}; }, "voxmere-history.sqlite",
       "SELECT COUNT(*) FROM Notes WHERE body = ?1"},
      {"save_prompt", [](const std::string& t) { return vx::json{{"input", {{"title", t}, {"body", "Say " + t}}}}; },
       "voxmere-prompts.sqlite", "SELECT COUNT(*) FROM prompts WHERE title = ?1"},
      // A conversation has no text of its own when it is made: one caller makes them, and counts them all.
      {"conversation_new", [](const std::string&) { return vx::json::object(); }, "voxmere-assistant.sqlite",
       "SELECT COUNT(*) FROM conversation"},
  };
  return all;
}

// Sixteen callers create tasks, goals, notes, prompts and conversations for half a minute while another program
// removes the journal of every store as soon as it appears. A creation whose commit went through is answered as
// done, though its journal was gone when the commit came to remove it, so that a caller who tries a refused
// creation again, without looking, never stores an item twice; a refusal finds nothing stored. Each such commit
// was once answered that a part may stand, and a second try made a second item.
TEST_F(StoresDecideTheRefusal, CreationsWhileEveryJournalIsRemovedHearWhatStands) {
  test_support::TempDir place;
  const fs::path dir = place.path() / "data";
  fs::create_directories(dir);
  data_folder::set_data_dir_override(dir);
  for (const char* read : {"task_list", "list_notes", "page_prompts", "conversation_list"})
    expect_ok(read, {{"filter", vx::json::object()}, {"today", "2026-03-02"}, {"search", ""}, {"query", vx::json::object()}});
  for (const auto& c : creations()) ASSERT_TRUE(fs::exists(dir / c.store)) << c.store;

  constexpr int kCallers = 16;
  constexpr auto kFor = std::chrono::seconds(30);
  constexpr int kMostTries = 50;  // of one item
  const test_support::LogWatch log;
  test_support::JournalRemover remover(dir);
  std::mutex mutex;
  std::map<std::string, int> figures;
  std::vector<std::pair<std::string, std::string>> made;  // the creation's store query, and the text
  const auto until = std::chrono::steady_clock::now() + kFor;
  std::vector<std::thread> callers;
  for (int caller = 0; caller < kCallers; ++caller) {
    callers.emplace_back([&, caller] {
      const std::size_t kinds = creations().size();
      const bool conversations = caller == int(kinds) - 1;
      const Creation& c = creations()[conversations ? kinds - 1 : std::size_t(caller) % (kinds - 1)];
      const fs::path store = dir / c.store;
      std::map<std::string, int> mine;
      for (int item = 0; std::chrono::steady_clock::now() < until; ++item) {
        const std::string text = "Caller " + std::to_string(caller) + " item " + std::to_string(item);
        for (int tries = 0; tries < kMostTries; ++tries) {
          const int before = conversations ? count_in(store, c.count) : 0;
          const auto answer = call(c.command, c.args(text));
          ++mine["calls"];
          if (answer.kind != window_shell::Answer::Kind::Failure) break;
          ++mine["refusals"];
          const int stored = count_in(store, c.count, conversations ? "" : text) - before;
          const std::string& sentence = answer.failure;
          if (auto problem = test_support::sentence_fault(sentence, kRawWords))
            ADD_FAILURE() << c.command << ": " << *problem << ": " << sentence;
          ++mine[stored > 0 ? "refused, stored" : "refused, not stored"];
          EXPECT_EQ(stored, 0) << c.command << " refused with \"" << sentence
                               << "\", yet it was stored: trying again makes it twice";
          if (stored > 0) break;
        }
        if (!conversations) {
          std::lock_guard lock(mutex);
          made.emplace_back(c.store + "|" + c.count, text);
        }
      }
      std::lock_guard lock(mutex);
      for (const auto& [name, n] : mine) figures[name] += n;
    });
  }
  for (auto& t : callers) t.join();
  remover.stop();
  for (const auto& [where, text] : made) {
    const std::string store = where.substr(0, where.find('|')), query = where.substr(where.find('|') + 1);
    EXPECT_LE(count_in(dir / store, query, text), 1) << text << " was stored twice";
  }
  std::cout << "[journals] " << made.size() << " items with a text:";
  for (const auto& [name, n] : figures) std::cout << " " << name << " " << n << ";";
  std::cout << "\n";
  const int gone = log.count("a journal was already gone when its commit removed it");
  std::cout << "[journals] commits that found their journal gone: " << gone << "\n";
  EXPECT_GT(gone, 0) << "the journal was never removed in time: the check saw no fault";
}

// A read that first sets up its store on a new folder commits only set-up work: with each store held by another
// program after its first commit, it is refused with the sentence of the hold and never told that a part of it may
// stand.
TEST_F(StoresDecideTheRefusal, AReadThatSetsUpItsStoreNeverSaysAPartMayStand) {
  const std::map<std::string, vx::json> reads = {
      {"task_list", {{"filter", vx::json::object()}, {"today", "2026-03-02"}}},
      {"page_prompts", {{"query", vx::json::object()}}},
      {"conversation_list", vx::json::object()},
  };
  for (const auto& [name, args] : reads) {
    SCOPED_TRACE(name);
    test_support::TempDir place;
    const fs::path dir = place.path() / "data";
    fs::create_directories(dir);
    data_folder::set_data_dir_override(dir);
    std::map<std::string, std::unique_ptr<HoldFault>> holds;  // each store, once its first commit is in
    std::map<std::string, Fault> held;
    std::atomic<int> commits{0};
    crypt_vfs::watch_commits([&](const std::string& store) {
      ++commits;
      if (holds.count(store)) return;
      holds[store] = std::make_unique<HoldFault>();
      held.emplace(store, holds[store]->fault()).first->second.begin(store);
    });
    const auto answer = call(name, args);
    crypt_vfs::watch_commits({});
    for (auto& [store, fault] : held) fault.end();
    std::cout << "[set-up] " << name << " after " << commits << " commits: "
              << (answer.kind == window_shell::Answer::Kind::Failure ? answer.failure : "answered") << "\n";
    EXPECT_GT(commits.load(), 0) << "set up nothing: the check saw no commit";
    if (answer.kind == window_shell::Answer::Kind::Failure)
      EXPECT_FALSE(kSaysWhatStands.contains(answer.failure)) << answer.failure;
  }
}

// The three planning saves on a folder that can only be read and on a full disk: nothing of the plan can be
// written, so the answer is the failure's own sentence, never that the plan was partly saved, and no row changed.
TEST_F(StoresDecideTheRefusal, APlanThatCouldNotBeWrittenAtAllIsNeverPartlySaved) {
  test_support::FullDisk disk(kDiskBytes);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs of the test's own (" << disk.why_not_mounted() << ")";
  const fs::path dir = disk / "data";
  fs::create_directories(dir);
  data_folder::set_data_dir_override(dir);
  for (const char* title : {"Pay the rent", "Call the bank"})
    expect_ok("task_create", {{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}});
  expect_ok("planning_get", {{"tzOffsetMinutes", 0}});
  const auto read_only = [&](bool on) {
    const unsigned long flags = MS_REMOUNT | (on ? MS_RDONLY : 0);
    return ::mount("none", disk.path().c_str(), nullptr, flags, nullptr) == 0;
  };
  struct State {
    const char* name;
    std::function<bool()> begin;
    std::function<void()> end;
  } const states[] = {
      {"a folder that can only be read", [&] { return read_only(true); }, [&] { read_only(false); }},
      {"a full disk", [&] { disk.fill(); return true; }, [&] { disk.free_space(); }},
  };
  for (const auto& state : states) {
    for (const char* save : {"planning_save_day", "planning_save_week", "planning_save_evening"}) {
      SCOPED_TRACE(std::string(save) + " on " + state.name);
      const std::string record = std::string(save) == "planning_save_day"    ? "DaySave"
                                 : std::string(save) == "planning_save_week" ? "WeekSave"
                                                                             : "EveningSave";
      const std::vector<std::string> before = test_support::stores_of(dir);
      ASSERT_TRUE(state.begin()) << "the state could not be brought on";
      const auto answer = call(save, {{"input", records_here().at(record)}, {"tzOffsetMinutes", 0}});
      state.end();
      ASSERT_EQ(answer.kind, window_shell::Answer::Kind::Failure) << "saved on " << state.name;
      std::cout << "[plans] " << save << " on " << state.name << ": " << answer.failure << "\n";
      EXPECT_EQ(test_support::stores_of(dir), before) << "refused, yet a row changed";
      EXPECT_FALSE(kSaysWhatStands.contains(answer.failure)) << answer.failure;
      if (auto problem = test_support::sentence_fault(answer.failure, kRawWords))
        ADD_FAILURE() << *problem << ": " << answer.failure;
    }
  }
}

}  // namespace
