// The follow-up context, the quiet hours and the voices as text.
#include <gtest/gtest.h>

#include "tasks/reminders.hpp"
#include "tasks/task_safety.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

// Both limits are inclusive at 960 minutes, 16 hours either way, and one minute more is refused.
TEST(ReminderCtx, OffsetsAndStampsAreCheckedStampFirst) {
  EXPECT_EQ(reminders::Ctx::create("2024-03-01 10:00:00", 960).offset_min, 960);
  EXPECT_EQ(reminders::Ctx::create("2024-03-01 10:00:00", -960).offset_min, -960);
  EXPECT_EQ(failure_of([] { reminders::Ctx::create("2024-03-01 10:00:00", 961); }),
            "The computer's time zone was not understood.");
  // Stamp and offset are both wrong here, so the clock message proves which check comes first.
  EXPECT_EQ(failure_of([] { reminders::Ctx::create("2024-03-01T10:00:00", 961); }),
            "The computer's clock reading was not understood.");
  // Day and minute are local: 00:30 less 60 minutes is 23:30 on the day before, minute 1410, and
  // that day is the 29th because 2024 is a leap year.
  const auto ctx = reminders::Ctx::create("2024-03-01 00:30:00", -60);
  EXPECT_EQ(tasks::date_text(ctx.day), "2024-02-29");
  EXPECT_EQ(ctx.minute, 1410);
}

TEST(ReminderCtx, PausedOnlyWhileTheStampIsLaterThanNow) {
  auto ctx = reminders::Ctx::create("2024-03-01 10:00:00", 0);
  // None of these may pause: empty, not a stamp, equal to now, a second earlier, and one with 61
  // seconds. The last would sort after now as plain text, so it shows that the stamp has to be
  // valid too.
  for (const char* until : {"", "tomorrow", "2024-03-01 10:00:00", "2024-03-01 09:59:59", "2024-03-01 10:00:61"}) {
    ctx.paused_until = until;
    EXPECT_FALSE(ctx.paused()) << until;
  }
  ctx.paused_until = "2024-03-01 10:00:01";
  EXPECT_TRUE(ctx.paused());
}

class ReminderCtxHooks : public tasks_fixture::TasksDb {
 protected:
  // install takes no database or fixture, so its hooks would outlast this test. They are cleared
  // first, then the base fixture takes down its own part.
  void TearDown() override {
    reminders::install({});
    TasksDb::TearDown();
  }
};

TEST_F(ReminderCtxHooks, LiveFlagsAreReadOnlyWhenAskedAndSignalsAlways) {
  reminders::Hooks hooks;
  hooks.dictation_live = [] { return true; };
  hooks.full_screen = [] { return std::optional<bool>(true); };
  // One second after the start of 1970, so the time since then, measured by the real clock, is far
  // above the billion seconds expected below.
  hooks.last_dictation_at = [] { return std::int64_t(1); };
  hooks.assistant_signals = [](std::int64_t) { return vx::DayFlags{true, false, false}; };
  reminders::install(hooks);

  // With false the three live hooks are left out although they would all report something. The
  // assistant's signals still arrive: the first of the day flags comes out as stress.
  const auto quiet = reminders::reminder_ctx(60, false);
  EXPECT_FALSE(quiet.dictation_live);
  EXPECT_FALSE(quiet.full_screen);
  EXPECT_FALSE(quiet.since_dictation_secs.has_value());
  EXPECT_TRUE(quiet.stress);
  EXPECT_FALSE(quiet.crisis);
  EXPECT_EQ(quiet.main_person, "");

  const auto live = reminders::reminder_ctx(60, true);
  EXPECT_TRUE(live.dictation_live);
  EXPECT_TRUE(live.full_screen);
  // Asserted because the value is dereferenced on the next line.
  ASSERT_TRUE(live.since_dictation_secs.has_value());
  EXPECT_GT(*live.since_dictation_secs, 1'000'000'000u);

  hooks.full_screen = [] { return std::optional<bool>(); };  // cannot tell
  hooks.last_dictation_at = [] { return std::int64_t(0); };  // none since start
  // Installed again with the two changed answers: an unknown full screen state counts as not full
  // screen, and a last dictation at 0 gives no duration instead of a huge one.
  reminders::install(hooks);
  const auto unknown = reminders::reminder_ctx(0, true);
  EXPECT_FALSE(unknown.full_screen);
  EXPECT_FALSE(unknown.since_dictation_secs.has_value());
  EXPECT_EQ(failure_of([] { reminders::reminder_ctx(-961, true); }), "The computer's time zone was not understood.");
}


}  // namespace

namespace {

// Shares its short name with reminders::QuietHours, so the tests spell out the namespace when they
// mean the pair of times.
class QuietHours : public tasks_fixture::TasksDb {};

TEST_F(QuietHours, StoredValuesReadAsAPairOrNotAtAll) {
  struct Case {
    const char* start;
    const char* end;
    std::optional<std::string> read_start, read_end;
  };
  // One bad half drops the good one too: 21:00 is valid, but next to 8:00 without its leading zero
  // both read as unset. 24:00 and 21:60 have the right shape and fail on their range.
  for (const Case& c : {Case{" 21:00 ", "08:00", "21:00", "08:00"}, Case{"21:00", "8:00", {}, {}},
                        Case{"21:00", "", {}, {}}, Case{"24:00", "08:00", {}, {}}, Case{"21:60", "08:00", {}, {}}}) {
    // Written straight to the profile, because set_quiet_hours would refuse the malformed pairs
    // before they could be read.
    tasks::set_profile(db.get(), "quiet_start", c.start);
    tasks::set_profile(db.get(), "quiet_end", c.end);
    const auto hours = reminders::quiet_hours(db.get());
    EXPECT_EQ(hours.start, c.read_start) << c.start << " " << c.end;
    EXPECT_EQ(hours.end, c.read_end) << c.start << " " << c.end;
  }
}

TEST_F(QuietHours, InsideFromStartUpToEndAcrossMidnight) {
  // The night pair starts later than it ends and so wraps: 23:30 and 06:59 are inside, 07:00 is
  // not. Equal times make an empty range, not a whole day.
  const reminders::QuietHours night{"22:00", "07:00"}, day{"09:00", "17:00"}, same{"09:00", "09:00"};
  EXPECT_TRUE(reminders::in_quiet_hours(night, 23 * 60 + 30));
  EXPECT_TRUE(reminders::in_quiet_hours(night, 6 * 60 + 59));
  EXPECT_FALSE(reminders::in_quiet_hours(night, 7 * 60));
  EXPECT_TRUE(reminders::in_quiet_hours(day, 9 * 60));
  EXPECT_FALSE(reminders::in_quiet_hours(day, 17 * 60));
  for (std::int64_t m : {0, 540, 1439}) EXPECT_FALSE(reminders::in_quiet_hours(same, m));
  EXPECT_FALSE(reminders::in_quiet_hours({}, 600));
}

// A refused pair writes nothing, even when the first value alone would have been a valid write.
TEST_F(QuietHours, SetWritesBothOrNeither) {
  // A known pair to compare with: after each refusal below it must still be stored unchanged.
  reminders::set_quiet_hours(db.get(), "22:00", "06:00");
  for (auto [start, end] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {"21:00", std::nullopt}, {std::nullopt, "08:00"}, {"9:00", "08:00"}, {"21:00", "08:0"}}) {
    EXPECT_EQ(failure_of([&] { reminders::set_quiet_hours(db.get(), start, end); }),
              "Quiet hours need a start time and an end time, like 21:00 and 08:00.");
    EXPECT_EQ(reminders::quiet_hours(db.get()), (reminders::QuietHours{"22:00", "06:00"}));
  }
  // Two blanks are no error but the way to clear the hours, and the space is not kept in the
  // stored start.
  EXPECT_EQ(reminders::set_quiet_hours(db.get(), " ", ""), reminders::QuietHours{});
  EXPECT_EQ(scalar("SELECT value FROM profile WHERE key = 'quiet_start'"), "");
}

// parse_person trims, ignores case and also knows words such as gently; character_of takes exact
// ids, so a capital or a leading space gives nothing.
TEST(FollowUpVoices, IdsAndWordsReadAsTheVoices) {
  using coach::Character;
  EXPECT_EQ(reminders::parse_person("  GENTLY "), Character::Mother);
  EXPECT_EQ(reminders::parse_person("Boss"), Character::Boss);
  EXPECT_EQ(reminders::parse_person("just_remind_me"), Character::Plain);
  EXPECT_EQ(reminders::parse_person("loudly"), std::nullopt);
  EXPECT_EQ(reminders::character_of("Mother"), std::nullopt);
  EXPECT_EQ(reminders::character_of(" mother"), std::nullopt);
  EXPECT_EQ(reminders::character_of("friend_90s"), Character::Friend90s);
  // Two ids lead to this voice, and writing gives the longer one. The loop below checks that each
  // written id reads back as its own voice.
  EXPECT_EQ(reminders::person_id(*reminders::character_of("friend_90s")), "friend_90s_en");
  for (Character c : coach::kCharacters) EXPECT_EQ(reminders::character_of(reminders::person_id(c)), c);
}

}  // namespace
