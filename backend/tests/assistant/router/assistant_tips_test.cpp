// Tips over a real assistant store: which tip comes next, what is kept as shown and used, and the offer of the
// command with its day's signals and offset; and the follow-up pause's card applied and undone.
#include <gtest/gtest.h>

#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/router/assistant_pause.hpp"
#include "assistant/router/assistant_tips.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_days.hpp"
#include "common/civil_days.hpp"
#include "support/temp_dir.hpp"

namespace {

class Tips : public ::testing::Test {
 protected:
  // The folder override comes first because open_store is given no path: opened before it, the
  // store would not lie in this test's own temporary folder.
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    db = backend.open_store();
  }
  void TearDown() override {
    // The connection is closed while its folder still exists and is still the one in force; the
    // override ends only after that.
    db.reset();
    data_folder::set_data_dir_override({});
  }
  std::optional<std::string> stored(const char* key) { return assistant_store::profile_value(db.get(), key); }
  // Asks with no signals set, and turns "no tip left" into the word "none", so that one string
  // comparison covers both outcomes.
  std::string next_id() {
    const auto tip = assistant_tips::next(db.get(), {});
    return tip ? std::string(tip->id) : "none";
  }

  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  assistant_chat::AppBackend backend{shell};
  data_lock::Connection db;
};

TEST_F(Tips, TheCatalogueOrderSkipsWhatWasShownOrUsed) {
  EXPECT_EQ(next_id(), "move");
  assistant_tips::mark_shown(db.get(), "move");
  // Marking the same tip twice must leave one entry in the stored list, not "move" repeated.
  assistant_tips::mark_shown(db.get(), "move");
  EXPECT_EQ(stored("tips_shown"), "move");
  EXPECT_EQ(next_id(), "plan");
  // A use is noted by the feature's name, not the tip's id: using plan_day retires the tip "plan"
  // although it was never shown.
  assistant_tips::note_used(db.get(), "plan_day");
  EXPECT_EQ(next_id(), "week");
  // With each feature in the catalogue noted as used, what is left are tips that name no feature.
  // "draft" still comes up, so only showing it can retire it.
  for (const auto& tip : assistant_tips::catalogue())
    if (tip.feature) assistant_tips::note_used(db.get(), *tip.feature);
  EXPECT_EQ(next_id(), "draft");
  assistant_tips::mark_shown(db.get(), "draft");
  EXPECT_EQ(next_id(), "none");
  // An id outside the catalogue is refused with a failure instead of being stored as shown.
  EXPECT_THROW(assistant_tips::mark_shown(db.get(), "dance"), vx::Failure);
}

TEST_F(Tips, NoTipOnADayWithASafetySignal) {
  // The first flag alone and the third alone each hold the tip back. The same store gives one when
  // no flag is set, so it is the flag that decides and not an empty catalogue.
  EXPECT_FALSE(assistant_tips::next(db.get(), {true, false, false}));
  EXPECT_FALSE(assistant_tips::next(db.get(), {false, false, true}));
  EXPECT_TRUE(assistant_tips::next(db.get(), {}));
}

TEST_F(Tips, UsesAreCountedAndBrokenValuesReplaced) {
  assistant_tips::note_used(db.get(), "dictated");
  assistant_tips::note_used(db.get(), "dictated");
  assistant_tips::note_used(db.get(), "file");
  // "file" was noted too but is not in the stored value: a name that is not counted is dropped
  // without a failure.
  EXPECT_EQ(stored("tips_used"), "{\"dictated\":2}");
  // A value that does not parse reads as no uses at all, and the next note starts a new count over
  // it, so the earlier dictated count is gone.
  assistant_store::set_value(db.get(), "tips_used", "{not json");
  EXPECT_TRUE(assistant_tips::read_used(db.get()).empty());
  assistant_tips::note_used(db.get(), "create_task");
  EXPECT_EQ(stored("tips_used"), "{\"create_task\":1}");
}

// All counts sit in one stored value, so a note has to read, add and write as one step. If two
// threads could read the same old value, one addition would be lost and the total would fall below
// 16 * 5 = 80.
TEST_F(Tips, SixteenThreadsNotingAtOnceKeepEveryCount) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([this] {
      // Each thread opens a connection of its own, so the notes meet in the store and not on one
      // shared handle.
      data_lock::Connection own = backend.open_store();
      for (int i = 0; i < 5; ++i) assistant_tips::note_used(own.get(), "move_task");
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(assistant_tips::read_used(db.get()).at("move_task"), 80u);
}

TEST_F(Tips, TheOfferUsesAnOffsetOnlyWithinBounds) {
  // A signal on today's UTC day (the computer's own offset here): an offset that reaches another day gets a tip,
  // one beyond 960 minutes is not used.
  const std::int64_t seconds = *assistant_store::stamp_secs(retention::now_utc());
  const std::int64_t utc_day = seconds / 86400;
  assistant_chat::note_signal(utc_day, assistant_safety::Concern::Stress);
  EXPECT_TRUE(assistant_tips::offer(backend, 1000).is_null());
  // Sixteen hours forward reach the next UTC day from 08:00 on, and sixteen hours back reach the
  // day before until 16:00. At 10:00, +960 gives 02:00 tomorrow; at 05:00 it gives only 21:00
  // today, so -960 is taken, which gives 13:00 yesterday.
  const std::int64_t offset = (seconds + 960 * 60) / 86400 != utc_day ? 960 : -960;  // one always does
  EXPECT_EQ(assistant_tips::offer(backend, offset)["id"], "move");
}

TEST_F(Tips, APauseCardIsAppliedAndUndoneOnlyWhileUntouched) {
  reminders::Ctx ctx = reminders::Ctx::create("2026-12-15 14:00:00", 0);
  const vx::json undo = assistant_pause::apply(backend, {{"untilLocal", "2026-12-16 09:00"}}, ctx);
  // The undo value carries both the pause before the card and the one the card set. The second is
  // what a later undo can compare with the settings. The end gains its seconds when it is stored.
  EXPECT_EQ(undo, (vx::json{{"pause", {{"before", ""}, {"set", "2026-12-16 09:00:00"}}}}));
  EXPECT_EQ(settings::load_settings().followups_paused_until, "2026-12-16 09:00:00");
  assistant_pause::undo(backend, undo, ctx);
  EXPECT_EQ(settings::load_settings().followups_paused_until, "");

  const vx::json again = assistant_pause::apply(backend, {{"untilLocal", "2026-12-16 09:00"}}, ctx);
  // The person resumes follow-ups from the settings screen; the card's undo leaves that alone.
  ASSERT_FALSE(settings::update([](settings::AppSettings& s) { s.followups_paused_until = ""; }));
  // Caught by hand and not with EXPECT_THROW because the sentence the person reads is part of what
  // is checked.
  try {
    assistant_pause::undo(backend, again, ctx);
    ADD_FAILURE() << "a changed pause was undone";
  } catch (const vx::Failure& failure) {
    EXPECT_STREQ(failure.what(), "Follow-ups were changed since, so they were left as they are.");
  }
  EXPECT_EQ(settings::load_settings().followups_paused_until, "");
  // Neither an object whose resume is false nor a value that is no object names a change, and both
  // get the same sentence.
  for (const vx::json& bad : {vx::json{{"resume", false}}, vx::json::array()}) {
    try {
      assistant_pause::apply(backend, bad, ctx);
      ADD_FAILURE() << bad.dump();
    } catch (const vx::Failure& failure) {
      EXPECT_STREQ(failure.what(), "That is not a card that can change anything.");
    }
  }
  EXPECT_THROW(assistant_pause::undo(backend, vx::json::object(), ctx), vx::Failure);
}

TEST_F(Tips, APauseCardTellsTheWindowsThePauseStateItMade) {
  // The windows read "followups-paused" as the pause state the settings screen also sends: the local end and
  // whether it is in force, in that order.
  const std::int64_t offset = 90;
  const reminders::Ctx ctx = reminders::Ctx::create(retention::now_utc(), offset);
  // The end is counted in local minutes, two hours ahead of now, so the pause is in force whenever
  // the test runs. Splitting it by 1440 carries the day: 23:10 plus 120 minutes becomes 01:10 on
  // the next date.
  const std::int64_t end = ctx.now_min + offset + 120;
  const std::string local = tasks::date_text(vx::floor_div(end, 1440)) + " " +
                            tasks::clock_of_minute(end - vx::floor_div(end, 1440) * 1440);
  const vx::json undo = assistant_pause::apply(backend, {{"untilLocal", local}}, ctx);
  assistant_pause::undo(backend, undo, ctx);
  std::vector<std::string> sent;
  for (const auto& event : shell.events())
    if (event.name == "followups-paused") sent.push_back(event.text);
  // The texts are compared as strings, so the order of the keys counts. The end is sent without
  // seconds, and lifting the pause sends null, not an empty string.
  EXPECT_EQ(sent, (std::vector<std::string>{"{\"until\":\"" + local + "\",\"active\":true}",
                                            "{\"until\":null,\"active\":false}"}));
}

}  // namespace
