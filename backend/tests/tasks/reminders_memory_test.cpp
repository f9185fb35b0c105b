// The follow-up memory in the tasks database, and the asked check-in list.
#include "tasks/reminders_memory.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tasks/tasks_fixture.hpp"

namespace {

using coach::Character;
using coach::Kind;

// Day 19782 counted from 1970-01-01 is 2024-02-29. The rows of the slot candidate test write that
// date out, and the golden text below writes the day numbers out, so a new value here must be
// carried to both.
constexpr std::int64_t kToday = 19782;

// Gives each stored field a value other than its default, so a field that the writer or the reader
// skips shows up as a difference. The two shown entries cover a line with a task and a line
// without one.
reminders::Memory sample() {
  reminders::Memory m;
  m.history.shown = {{7, "boss-push2-10", kToday, coach::push(2), Character::Boss},
                     {std::nullopt, "fallback-eod", kToday - 1, {Kind::Eod}, Character::Friend90s}};
  m.history.not_now = {{7, kToday + 7}};
  m.history.let_go_offered = {3};
  m.history.keep_tips_asked_on = kToday - 2;
  m.dismissals_in_row = 2;
  m.last_dismissed_event = 12;
  return m;
}

// Compared character by character, so key order, spacing and the null for a missing task id are
// all part of the check. The days are those of sample() worked out: 19782 + 7 = 19789 for the
// not-now entry, 19782 - 2 = 19780 for the tips.
constexpr const char* kGolden =
    R"({"shown":[{"line_id":"boss-push2-10","day":19782,"situation":"push2","task_id":7,"character":"boss"},)"
    R"({"line_id":"fallback-eod","day":19781,"situation":"eod","task_id":null,"character":"friend_90s_en"}],)"
    R"("not_now":[[7,19789]],"let_go_offered":[3],"keep_tips_asked_on":19780,"dismissals_in_row":2,)"
    R"("last_dismissed_event":12})";

// Writing and reading are each held against the same literal. A round trip alone would still pass
// if both sides changed their format together, and texts already stored would then stop loading.
TEST(FollowUpMemoryText, StoredFormIsExactAndReadsBack) {
  EXPECT_EQ(reminders::stored_text(sample()), kGolden);
  EXPECT_EQ(reminders::memory_from_text(kGolden), sample());
  EXPECT_EQ(reminders::stored_text({}),
            R"({"shown":[],"not_now":[],"let_go_offered":[],"keep_tips_asked_on":null,"dismissals_in_row":0,)"
            R"("last_dismissed_event":0})");
  // The array forms, an old voice word, missing keys and unknown keys.
  const auto arrays = reminders::memory_from_text(
      R"([[["a-remind-01",5,"remind",null,"friend_90s"]],[],[],null,1,0] )");
  // ASSERT ends the test here on a wrong size, because the next line indexes the first entry.
  ASSERT_EQ(arrays.history.shown.size(), 1u);
  EXPECT_EQ(arrays.history.shown[0].character, Character::Friend90s);
  EXPECT_EQ(arrays.dismissals_in_row, 1u);
  const auto sparse = reminders::memory_from_text(R"({"shown":[{"line_id":"x"}],"extra":{"a":[1,2]}})");
  EXPECT_TRUE(sparse.history.shown.empty());  // no situation: the entry is dropped
  // An unknown word costs just its own entry, not the whole memory. "push4", "Morning" and "Boss"
  // are refused, so the words are matched with their case; "d" survives, and its absent day and
  // task id read as 0 and as no task.
  const auto dropped = reminders::memory_from_text(
      R"({"shown":[{"line_id":"a","situation":"push4","character":"boss"},{"line_id":"b","situation":"Morning","character":"boss"},)"
      R"({"line_id":"c","situation":"morning","character":"Boss"},{"line_id":"d","situation":"morning","character":"boss"}]})");
  ASSERT_EQ(dropped.history.shown.size(), 1u);
  EXPECT_EQ(dropped.history.shown[0].line_id, "d");
  EXPECT_EQ(dropped.history.shown[0].day, 0);
  EXPECT_EQ(dropped.history.shown[0].task_id, std::nullopt);
}

// Unlike an unknown word inside an entry, a wrong type, a repeated key, text after the end or an
// array of the wrong length voids the whole memory, even where the rest could be read.
TEST(FollowUpMemoryText, BrokenTextsReadAsEmpty) {
  for (const char* text : {
           "not json", "", R"({"shown":null})", R"({} x)", R"({"shown":[],"shown":[]})",
           R"({"shown":[{"line_id":"a","line_id":"b"}]})", R"({"dismissals_in_row":4294967296})",
           R"({"dismissals_in_row":-1})", R"({"not_now":[[1]]})", R"({"not_now":[[1,2,3]]})", R"({"not_now":[[1,"2"]]})",
           R"({"last_dismissed_event":1.5})", R"({"let_go_offered":[null]})", R"({"shown":[{"day":"5"}]})",
           R"([[],[],[],null,0,0,7])", R"("text")", R"({"keep_tips_asked_on":"x"})"}) {
    EXPECT_EQ(reminders::memory_from_text(text), reminders::Memory{}) << text;
  }
  // The largest value that 32 unsigned bits hold is still accepted; one more, in the list above,
  // voids the text.
  EXPECT_EQ(reminders::memory_from_text(R"({"dismissals_in_row":4294967295})").dismissals_in_row, 4294967295u);
  EXPECT_EQ(reminders::memory_from_text(" {} \n").history.shown.size(), 0u);
}

class FollowUpMemory : public tasks_fixture::TasksDb {
 protected:
  // Task, situation and voice are fixed, so that entries differ just in the day and the id that
  // the pruning tests look at.
  coach::Shown line(std::int64_t day, std::string id = "x") {
    return {1, std::move(id), day, {Kind::Remind}, Character::Plain};
  }
};

TEST_F(FollowUpMemory, SavePrunesOldLinesExpiredNotNowAndCapsAt400) {
  EXPECT_EQ(reminders::Memory::load(db.get()), reminders::Memory{});  // no row yet
  reminders::Memory m;
  // The edges of the window: 30 days old is kept, 31 is dropped, and a day ahead of today stays. A
  // not-now entry ends on its own day, so the one dated today goes and the one dated tomorrow
  // remains.
  m.history.shown = {line(kToday - 31, "old"), line(kToday - 30, "kept"), line(kToday + 1, "ahead")};
  m.history.not_now = {{1, kToday}, {2, kToday + 1}};
  m.save(db.get(), kToday);
  auto loaded = reminders::Memory::load(db.get());
  ASSERT_EQ(loaded.history.shown.size(), 2u);
  EXPECT_EQ(loaded.history.shown[0].line_id, "kept");
  EXPECT_EQ(loaded.history.not_now, (std::vector<std::pair<std::int64_t, std::int64_t>>{{2, kToday + 1}}));
  EXPECT_EQ(loaded, m);  // the caller's memory is pruned too

  m.history.shown.clear();
  // One entry over the cap, all of the same day, so age cannot decide. The front of the list gives
  // way: line-0 is dropped and line-1 becomes the first.
  for (int i = 0; i < 401; ++i) m.history.shown.push_back(line(kToday, "line-" + std::to_string(i)));
  m.save(db.get(), kToday);
  loaded = reminders::Memory::load(db.get());
  ASSERT_EQ(loaded.history.shown.size(), 400u);
  EXPECT_EQ(loaded.history.shown.front().line_id, "line-1");
  // Two saves leave one row, so a save replaces the stored text.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key = 'coach_history'"), "1");
}

TEST_F(FollowUpMemory, BrokenStoredTextLoadsEmptyAndIsReplacedByTheNextSave) {
  tasks::meta_set(db.get(), "coach_history", "{broken");
  auto m = reminders::Memory::load(db.get());
  EXPECT_EQ(m, reminders::Memory{});
  m.history.shown.push_back(line(kToday));
  m.save(db.get(), kToday);
  EXPECT_EQ(reminders::Memory::load(db.get()).history.shown.size(), 1u);
}

TEST_F(FollowUpMemory, ACompletionAfterTheLastDismissalEndsTheStreak) {
  exec("INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (1, 'u1', 'Pay rent', 's', 's');");
  // These rows take event ids 1 to 14, which puts the completion below at 15 and leaves room for a
  // dismissal mark before it.
  for (int i = 0; i < 14; ++i)
    exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, '2024-02-29 10:00:00', 'edited');");
  exec("INSERT INTO task_event (task_id, at, kind) VALUES (1, '2024-02-29 10:00:00', 'done');");  // id 15
  auto stored = sample();
  // The mark equals the completion's own id. A completion must come strictly after the mark to end
  // the streak, so the count of 2 stands.
  stored.last_dismissed_event = 15;
  tasks::meta_set(db.get(), "coach_history", reminders::stored_text(stored));
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 2u);
  // Now 15 lies after 12: the load sets both the count and the mark back to 0 and leaves the
  // history as stored.
  stored.last_dismissed_event = 12;
  tasks::meta_set(db.get(), "coach_history", reminders::stored_text(stored));
  const auto reset = reminders::Memory::load(db.get());
  EXPECT_EQ(reset.dismissals_in_row, 0u);
  EXPECT_EQ(reset.last_dismissed_event, 0);
  EXPECT_EQ(reset.history, stored.history);
}

// Two answers at once: each change loads, edits and saves inside its own write transaction, so neither is lost.
TEST_F(FollowUpMemory, TwoThreadsChangingItAtOnceAreBothKept) {
  constexpr int kEach = 25;
  auto worker = [this](std::int64_t task_id) {
    // Each thread opens its own connection, so the two meet at the database's write lock as
    // separate writers would.
    auto own = tasks::open_tasks_db();
    for (int i = 0; i < kEach; ++i)
      reminders::Memory::change(own.get(), kToday, [&](reminders::Memory& m) {
        m.history.shown.push_back({task_id, "line", kToday, {Kind::Remind}, Character::Plain});
        ++m.dismissals_in_row;
      });
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  const auto m = reminders::Memory::load(db.get());
  // 2 × 25 = 50 entries, well under the cap of 400, so pruning cannot be what removes one. A
  // change that loaded before the other's save and wrote after it would leave fewer.
  EXPECT_EQ(m.history.shown.size(), 2u * kEach);
  EXPECT_EQ(m.dismissals_in_row, 2u * kEach);
}

TEST_F(FollowUpMemory, ChangeJoinsAnOpenTransaction) {
  {
    // The outer transaction is left without a commit. If change() committed on its own, the 9
    // would outlive this block.
    sql::WriteTransaction outer(db.get());
    reminders::Memory::change(db.get(), kToday, [](reminders::Memory& m) { m.dismissals_in_row = 9; });
  }  // rolled back with the caller's work
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 0u);
}

TEST_F(FollowUpMemory, AskedSlotsAndTheirPruning) {
  EXPECT_TRUE(reminders::asked_slots(db.get()).empty());
  tasks::meta_set(db.get(), "slot_checkins", R"(["1@5","2@6"])");
  EXPECT_EQ(reminders::asked_slots(db.get()), (std::vector<std::string>{"1@5", "2@6"}));
  // One element that is not a string empties the whole list, as does a value that is not an array.
  for (const char* bad : {R"(["1@5",2])", R"({"a":1})", "nope"}) {
    tasks::meta_set(db.get(), "slot_checkins", bad);
    EXPECT_TRUE(reminders::asked_slots(db.get()).empty()) << bad;
  }
  const std::int64_t now = 30'000'000;
  // The number after "@" is compared with now: 4320 back is kept, 4321 back is dropped, and a
  // later moment stays. A leading plus is read as a number. The rest are malformed: no digits, a
  // bare minus, a letter inside, no "@", two of them, or a number too large for 64 bits.
  std::vector<std::string> keys = {"1@" + std::to_string(now - 4320), "2@" + std::to_string(now - 4321),
                                   "3@+" + std::to_string(now), "4@" + std::to_string(now + 60),
                                   "5@", "6@-", "7@12a4", "8", "9@1@2", "10@99999999999999999999"};
  reminders::prune_asked(keys, now);
  EXPECT_EQ(keys, (std::vector<std::string>{"1@" + std::to_string(now - 4320), "3@+" + std::to_string(now),
                                            "4@" + std::to_string(now + 60)}));
}

// Tasks 3 to 7 each miss one condition: the day, the check-in, the time box, the open status or
// the kind. Task 1 shows that a NULL end_checkin still counts as wanting the check-in, where 0
// refuses it.
TEST_F(FollowUpMemory, SlotCandidatesAreTimedOpenTasksOfYesterdayAndToday) {
  exec("INSERT INTO task (id, uid, title, status, due_date, timebox_min, end_checkin, kind, done_at, created_at, "
       "updated_at) VALUES "
       "(1, 'u1', 'today', 'todo', '2024-02-29', 30, NULL, 'task', NULL, 's', 's'),"
       "(2, 'u2', 'yesterday', 'in_progress', '2024-02-28', 30, 1, 'task', NULL, 's', 's'),"
       "(3, 'u3', 'day before', 'todo', '2024-02-27', 30, 1, 'task', NULL, 's', 's'),"
       "(4, 'u4', 'no check-in', 'todo', '2024-02-29', 30, 0, 'task', NULL, 's', 's'),"
       "(5, 'u5', 'untimed', 'todo', '2024-02-29', NULL, 1, 'task', NULL, 's', 's'),"
       "(6, 'u6', 'done', 'done', '2024-02-29', 30, 1, 'task', 's', 's', 's'),"
       "(7, 'u7', 'item', 'todo', '2024-02-29', 30, 1, 'reminder', NULL, 's', 's');");
  EXPECT_EQ(reminders::slot_candidates(db.get(), kToday), (std::vector<std::int64_t>{1, 2}));
}

}  // namespace
