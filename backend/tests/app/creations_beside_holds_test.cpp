// Thirty-two callers create tasks, goals and conversations through the real executable while another program
// holds one store BEGIN EXCLUSIVE for seven seconds (past the 5 s the application waits for it), or while one
// index page of the task store is damaged: each creation answered 200 is stored, and none that was refused is.
// Once these answered "Another part of Voxmere was writing to the database at that moment, so nothing was
// changed." for an item that stood (its row was read back after the write had committed), and trying again made it
// twice.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "protection/sql.hpp"
#include "support/bridge_process.hpp"
#include "support/outside_hold.hpp"
#include "support/sentence_check.hpp"
#include "support/store_pages.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::BridgeProcess;

constexpr int kCallers = 32;
constexpr auto kHeldFor = std::chrono::seconds(7);
constexpr int kTakeWithinMs = 30000;  // the program takes the file between the callers' writes
constexpr auto kBeforeAndAfter = std::chrono::milliseconds(700);  // callers run this long around a hold
constexpr auto kBesideDamage = std::chrono::milliseconds(300);    // and this long beside each damaged page
constexpr const char* kTasks = "voxmere-tasks.sqlite";
constexpr const char* kAssistant = "voxmere-assistant.sqlite";

// The three creations, each caller's items named by caller and number.
struct Creation {
  std::string command;
  std::function<std::string(const std::string& name)> args;
  std::string store, names_sql;  // where the names made are read back
};

const std::vector<Creation>& creations() {
  static const std::vector<Creation> all = {
      {"task_create",
       [](const std::string& name) { return vx::json{{"input", {{"title", name}}}, {"tzOffsetMinutes", 0}}.dump(); },
       kTasks, "SELECT title FROM task"},
      {"goal_create",
       [](const std::string& name) {
         return vx::json{{"input", {{"name", name}}}, {"today", "2026-03-02"}, {"tzOffsetMinutes", 0}}.dump();
       },
       kTasks, "SELECT name FROM goal_tag"},
      {"conversation_new", [](const std::string&) { return std::string("{}"); }, kAssistant,
       "SELECT 'conversation ' || id FROM conversation"},
  };
  return all;
}

std::set<std::string> names_in(const fs::path& store, const std::string& select) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::set<std::string> names;
  {
    sql::Statement rows(db, select);
    while (rows.step()) names.insert(rows.text(0));
  }
  sqlite3_close(db);
  return names;
}

struct Tally {
  int calls = 0, answered = 0, refused = 0, refused_but_stored = 0, answered_but_missing = 0;
  std::map<std::string, int> sentences;
};

// What each call made or was refused: the name it stands for (a conversation's by the id it was answered).
struct Outcome {
  const Creation* creation;
  std::string name, refusal;  // the refusal's body
  bool ok = false;
};

// The callers, each creating one item after another, until `stop`.
std::vector<Outcome> call_until(const BridgeProcess& bridge, const std::atomic<bool>& stop, const std::string& round) {
  std::vector<std::future<std::vector<Outcome>>> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.push_back(std::async(std::launch::async, [&, c] {
      std::vector<Outcome> mine;
      for (int i = 0; !stop; ++i) {
        const Creation& creation = creations()[std::size_t(c + i) % creations().size()];
        Outcome o{&creation, round + " caller " + std::to_string(c) + " item " + std::to_string(i), "", false};
        const auto reply = bridge.invoke(creation.command, creation.args(o.name));
        o.ok = reply.status == 200;
        if (o.ok && creation.command == "conversation_new")
          o.name = "conversation " + std::to_string(vx::json::parse(reply.body).at("id").get<std::int64_t>());
        if (!o.ok) o.refusal = reply.body;
        mine.push_back(std::move(o));
      }
      return mine;
    }));
  std::vector<Outcome> all;
  for (auto& c : callers)
    for (auto& o : c.get()) all.push_back(std::move(o));
  return all;
}

// Counts, per command, and fails for a refusal that was stored or an answer that was not.
void check(const fs::path& dir, const std::vector<Outcome>& outcomes, const std::vector<std::string>& conversations_before,
           std::map<std::string, Tally>& tallies) {
  std::map<std::string, std::set<std::string>> stored;
  for (const auto& creation : creations()) stored[creation.command] = names_in(dir / creation.store, creation.names_sql);
  int refused_conversations = 0;
  for (const auto& o : outcomes) {
    Tally& t = tallies[o.creation->command];
    ++t.calls;
    const bool there = stored[o.creation->command].count(o.name) > 0;
    if (o.ok) {
      ++t.answered;
      if (!there) ++t.answered_but_missing;
      EXPECT_TRUE(there) << o.creation->command << " answered 200 for " << o.name << ", which is not stored";
      continue;
    }
    ++t.refused;
    ++t.sentences[o.refusal];
    const vx::json body = vx::json::parse(o.refusal, nullptr, false);
    const std::string sentence = body.is_object() ? body.value("error", "") : "";
    if (auto problem = test_support::sentence_fault(sentence, {"SQLite", "database is locked", "malformed"}))
      ADD_FAILURE() << o.creation->command << " refused with " << o.refusal << ": " << *problem;
    if (o.creation->command == "conversation_new") {
      ++refused_conversations;
      continue;
    }
    if (there) ++t.refused_but_stored;
    EXPECT_FALSE(there) << o.creation->command << " refused " << o.name << " with " << o.refusal << ", yet it stands";
  }
  // A refused conversation has no name: every conversation stored was answered, or stood before.
  std::set<std::string> answered_conversations(conversations_before.begin(), conversations_before.end());
  for (const auto& o : outcomes)
    if (o.ok && o.creation->command == "conversation_new") answered_conversations.insert(o.name);
  int stored_unanswered = 0;
  for (const auto& name : stored["conversation_new"]) stored_unanswered += answered_conversations.count(name) ? 0 : 1;
  tallies["conversation_new"].refused_but_stored += stored_unanswered;
  EXPECT_EQ(stored_unanswered, 0) << "of " << refused_conversations << " refused conversations, these were stored";
}

void report(const std::string& fault, const std::map<std::string, Tally>& tallies) {
  for (const auto& [command, t] : tallies) {
    std::cout << "[creations] " << fault << ", " << command << ": " << t.calls << " calls, " << t.answered
              << " answered 200 (" << t.answered_but_missing << " not stored), " << t.refused << " refused ("
              << t.refused_but_stored << " stored)\n";
    for (const auto& [sentence, n] : t.sentences) std::cout << "[creations]   " << n << " x " << sentence << "\n";
  }
}

// A folder with every store made, then the bridge on it.
class CreationsBesideFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    BridgeProcess first(dir.path());
    for (const auto& creation : creations()) EXPECT_EQ(first.invoke(creation.command, creation.args("Seed")).status, 200);
    EXPECT_EQ(first.terminate(), 0);
  }
  std::vector<std::string> conversations() {
    const auto names = names_in(dir.path() / kAssistant, "SELECT 'conversation ' || id FROM conversation");
    return {names.begin(), names.end()};
  }
  test_support::TempDir dir;
};

TEST_F(CreationsBesideFaults, NoRefusedCreationIsStoredAndEveryAnsweredOneIsWhileAnotherProgramHoldsEachStore) {
  std::map<std::string, Tally> tallies;
  for (const char* store : {kTasks, kAssistant}) {
    SCOPED_TRACE(store);
    const auto before = conversations();
    std::vector<Outcome> outcomes;
    {
      BridgeProcess bridge(dir.path());
      std::atomic<bool> stop{false};
      auto calls = std::async(std::launch::async, [&] { return call_until(bridge, stop, store); });
      std::this_thread::sleep_for(kBeforeAndAfter);
      {
        test_support::OutsideHold hold(dir.path() / store, kTakeWithinMs);
        EXPECT_TRUE(hold.take());
        std::this_thread::sleep_for(kHeldFor);
      }
      std::this_thread::sleep_for(kBeforeAndAfter);
      stop = true;
      outcomes = calls.get();
      EXPECT_EQ(bridge.terminate(), 0);
    }
    check(dir.path(), outcomes, before, tallies);
  }
  report("the sqlite3 program holding each store 7 s", tallies);
}

TEST_F(CreationsBesideFaults, NoRefusedCreationIsStoredWithADamagedIndexPageOfTheTaskStore) {
  const fs::path pristine = dir.path().parent_path() / (dir.path().filename().string() + ".pristine");
  fs::copy(dir.path(), pristine, fs::copy_options::recursive);
  std::map<std::string, Tally> tallies;
  for (int page : test_support::index_pages(pristine / kTasks)) {
    SCOPED_TRACE("index page " + std::to_string(page));
    fs::remove_all(dir.path());
    fs::copy(pristine, dir.path(), fs::copy_options::recursive);
    test_support::damage_page(dir.path() / kTasks, page);
    const auto before = conversations();
    std::vector<Outcome> outcomes;
    {
      BridgeProcess bridge(dir.path());
      std::atomic<bool> stop{false};
      auto calls = std::async(std::launch::async, [&] { return call_until(bridge, stop, "page " + std::to_string(page)); });
      std::this_thread::sleep_for(kBesideDamage);
      stop = true;
      outcomes = calls.get();
      EXPECT_EQ(bridge.terminate(), 0);
    }
    // The damaged page goes back before the store is read: what is stored is then what the calls left.
    test_support::copy_page(pristine / kTasks, dir.path() / kTasks, page);
    check(dir.path(), outcomes, before, tallies);
  }
  fs::remove_all(pristine);
  report("one damaged index page of the task store", tallies);
}

}  // namespace
