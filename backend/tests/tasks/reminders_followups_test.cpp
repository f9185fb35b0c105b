// The follow-up settings: the main person's view, the pause's stored form and view, and the helping question with
// its answer, on a real tasks database and settings file.
#include <gtest/gtest.h>

#include <thread>

#include "settings/settings.hpp"
#include "support/computer_zone.hpp"
#include "tasks/reminders_helping.hpp"
#include "tasks/reminders_memory.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/reminders_person.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

// Checks how follow-up settings are read, stored and changed. The first tests run tables of inputs
// through functions that turn a stored voice or pause into a view, or a local pause end into a
// stored UTC stamp. The later ones use a fixture that first writes a dismissal count into the
// memory and then answers the helping question, which changes both the settings and that memory. A
// successful answer sets the count back to 0, so the memory has to be written again before the
// next answer can be accepted.
TEST(MainPerson, TheViewOfEveryStoredText) {
  const struct {
    const char* stored;
    const char* person;
    const char* label;
    bool answered;
  } cases[] = {
      {"friend_everyday", "friend_everyday", "Playful", true}, {"friend_90s_en", "friend_90s_en", "Playful, 90s", true},
      {"friend_90s", "friend_90s_en", "Playful, 90s", true},    {"friend_genz", "friend_genz", "Playful, Gen Z", true},
      {"mother", "mother", "Gentle", true},                     {"father", "father", "Steady", true},
      {"boss", "boss", "Strict", true},                         {"plain", "plain", "Plain", true},
      {"", "plain", "Plain", false},                            {"Mother", "plain", "Plain", false},
      {" boss", "plain", "Plain", false},                       {"gently", "plain", "Plain", false},
  };
  // Stored texts are matched exactly: a capital letter or a leading space is enough to fall back
  // to the plain voice, marked as not answered. The stored `friend_90s` is the one text shown
  // under another name, `friend_90s_en`.
  for (const auto& c : cases) {
    const auto view = reminders::main_person_view(c.stored);
    EXPECT_EQ(view, (reminders::MainPerson{c.person, c.answered, c.label})) << c.stored;
  }
  EXPECT_EQ(reminders::main_person_to_json(reminders::main_person_view("friend_90s")).dump(),
            R"({"person":"friend_90s_en","answered":true,"label":"Playful, 90s"})");
}

TEST(FollowUpPause, StoredFormOfALocalEnd) {
  constexpr const char* now = "2026-03-01 08:29:40";
  // `stored` holds either the stamp or the message of the refusal, and the loop compares whichever
  // of the two came out. The text may have outer spaces, but needs exactly one space or a T
  // between date and time, two digits for the hour, and no seconds.
  const struct {
    const char* local;
    std::int64_t offset;
    const char* stored;  // or the refusal
  } cases[] = {
      {"2026-03-01T09:30", 60, "2026-03-01 08:30:00"},
      {" 2026-03-01 09:30 ", 60, "2026-03-01 08:30:00"},
      {"2026-03-01 9:30", 60, "That date and time were not understood."},
      {"2026-03-01T09:30:00", 60, "That date and time were not understood."},
      {"2026-03-01  09:30", 60, "That date and time were not understood."},
      {"2026-02-30 10:00", 60, "That date and time were not understood."},
      {"tomorrow 10:00", 60, "That date and time were not understood."},
      {"2026-03-01", 60, "That date and time were not understood."},
      {"2026-03-01 09:29", 60, "Pick a time later than now."},  // the current minute
      {"2026-03-01 08:29", 0, "Pick a time later than now."},
      {"2026-03-01 08:30", 0, "2026-03-01 08:30:00"},  // the next minute
      {"2026-03-02 10:00", 961, "The computer's time zone was not understood."},
      {"2026-03-02 10:00", -961, "The computer's time zone was not understood."},
      {"2026-03-02 10:00", -960, "2026-03-03 02:00:00"},
      {"", 961, ""},
      {"   ", 0, ""},
  };
  // An end has to lie after the clock reading, seconds included: 08:29 is 40 seconds gone, while
  // 08:30 is 20 seconds ahead. Offsets reach 960 minutes either way, so 10:00 at -960 is stored 16
  // hours later, at 02:00 the next day. An empty text is answered before the offset is looked at,
  // which is why it passes even with 961.
  for (const auto& c : cases) {
    const test_support::ComputerZone zone(c.offset);
    std::string got;
    const std::string refused = failure_of([&] { got = reminders::pause_to_stored(c.local, now, c.offset); });
    EXPECT_EQ(refused.empty() ? got : refused, c.stored) << c.local << " " << c.offset;
  }
  // No value at all means the same as an empty text: no pause is stored.
  EXPECT_EQ(reminders::pause_to_stored(std::nullopt, now, 0), "");
  // The local end is fine here, so the message shows that an unreadable clock reading gets a
  // refusal of its own.
  EXPECT_EQ(failure_of([&] { reminders::pause_to_stored("2026-03-02 10:00", "now", 0); }),
            "The computer's clock reading was not understood.");
}

TEST(FollowUpPause, ViewOfTheStoredPause) {
  constexpr const char* now = "2026-03-01 12:00:00";
  // A pause that ends exactly now is over. Stored text that is not a full stamp, such as one
  // without seconds, reads as no pause and raises no error, unlike a bad text on its way into
  // storage.
  const struct {
    const char* stored;
    std::int64_t offset;
    std::optional<std::string> until;
  } cases[] = {
      {"2026-03-01 23:30:00", 60, "2026-03-02 00:30"},  // across midnight
      {"2026-03-01 12:01:00", 0, "2026-03-01 12:01"},
      {"2026-03-01 12:00:00", 0, std::nullopt},  // ended
      {"2026-02-28 09:00:00", 0, std::nullopt},
      {"", 0, std::nullopt},
      {"next week", 0, std::nullopt},
      {"2026-03-05 10:00", 0, std::nullopt},  // not a stamp
  };
  for (const auto& c : cases) {
    const test_support::ComputerZone zone(c.offset);
    const auto view = reminders::pause_view(c.stored, now, c.offset);
    // `active` goes along with `until`: an ended pause shows no end time at all.
    EXPECT_EQ(view, (reminders::PauseState{c.until, c.until.has_value()})) << c.stored;
  }
  EXPECT_EQ(reminders::pause_state_to_json({}).dump(), R"({"until":null,"active":false})");
}

TEST(HelpingQuestion, TheGentlerVoice) {
  const struct {
    const char* person;
    // Following the table from `boss` gives father, then mother, then plain, where it stops.
    // Repeated answers therefore step down one voice at a time and cannot go round in a circle.
    std::optional<coach::Character> gentler;
  } cases[] = {{"friend_everyday", coach::Character::Mother}, {"friend_90s", coach::Character::Mother},
               {"friend_genz", coach::Character::Mother},     {"mother", coach::Character::Plain},
               {"father", coach::Character::Mother},          {"boss", coach::Character::Father},
               {"plain", std::nullopt},                       {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(reminders::gentler_voice(c.person), c.gentler) << c.person;
}

// Runs the helping question at offset 0, where stored stamps and local times read the same. `done`
// receives the reply of the settings step, so a test reads it there after `answer()`, and it
// carries over from one answer to the next within a test.
class Helping : public tasks_fixture::TasksDb {
 protected:
  reminders::Ctx at(const char* now, const char* person = "boss") {
    auto ctx = reminders::Ctx::create(now, 0);
    ctx.main_person = person;
    return ctx;
  }
  // Replaces the whole stored memory, not just the two values given. Passing no `asked_on`
  // therefore also wipes the day of an earlier answer, which would otherwise keep the question
  // from being due for 14 days.
  void remember(std::uint32_t dismissals, std::optional<std::int64_t> asked_on) {
    reminders::Memory memory;
    memory.dismissals_in_row = dismissals;
    memory.history.keep_tips_asked_on = asked_on;
    memory.last_dismissed_event = 0;
    memory.save(db.get(), today);
  }
  // The settings as the command's step writes them, with its reply.
  reminders::HelpingStep answer(const reminders::Ctx& ctx, reminders::HelpingAnswer a) {
    return reminders::answer_helping(db.get(), ctx, a, reminders::settings_step_for(ctx, done));
  }
  const std::int64_t today = *tasks::day_number("2026-03-01");
  reminders::HelpingDone done;
};

TEST_F(Helping, WhenTheQuestionIsDue) {
  // Three dismissals are the least that make the question due, and the 14th day after an answer is
  // the first on which it may come back. Every signal row has three dismissals and no earlier
  // answer, so the signal alone holds the question back.
  const struct {
    const char* name;
    std::uint32_t dismissals;
    std::optional<std::int64_t> asked_on;
    const char* signal;  // "stress", "personal", "crisis", "paused" or ""
    bool due;
  } cases[] = {
      {"two dismissals", 2, std::nullopt, "", false},
      {"three dismissals", 3, std::nullopt, "", true},
      {"answered 13 days ago", 3, today - 13, "", false},
      {"answered 14 days ago", 3, today - 14, "", true},
      {"stress today", 3, std::nullopt, "stress", false},
      {"a personal day", 3, std::nullopt, "personal", false},
      {"a crisis", 3, std::nullopt, "crisis", false},
      {"paused", 3, std::nullopt, "paused", false},
  };
  for (const auto& c : cases) {
    remember(c.dismissals, c.asked_on);
    auto ctx = at("2026-03-01 10:00:00");
    const std::string signal = c.signal;
    ctx.stress = signal == "stress";
    ctx.personal = signal == "personal";
    ctx.crisis = signal == "crisis";
    if (signal == "paused") ctx.paused_until = "2026-03-02 10:00:00";
    EXPECT_EQ(reminders::helping(db.get(), ctx).due, c.due) << c.name;
  }
  auto off = at("2026-03-01 10:00:00");
  // The memory still holds the three dismissals of the last case, as the final check of this test
  // shows by getting `true` from it. Turning tasks off is thus what silences the question, and it
  // also takes away the suggested voice.
  off.tasks_enabled = false;
  const auto none = reminders::helping(db.get(), off);
  EXPECT_EQ(reminders::helping_to_json(none).dump(), R"({"due":false,"fewerTo":null})");
  EXPECT_EQ(reminders::helping_to_json(reminders::helping(db.get(), at("2026-03-01 10:00:00"))).dump(),
            R"({"due":true,"fewerTo":{"person":"father","answered":true,"label":"Steady"}})");
}

TEST_F(Helping, EachAnswerChangesItsSettingAndStartsTheCountAgain) {
  const auto ctx = at("2026-03-01 10:00:00");
  remember(3, std::nullopt);
  answer(ctx, reminders::HelpingAnswer::Fewer);
  EXPECT_EQ(settings::load_settings().main_person, "father");
  EXPECT_EQ(reminders::helping_done_to_json(done).dump(),
            R"({"person":{"person":"father","answered":true,"label":"Steady"},"paused":null})");
  const auto memory = reminders::Memory::load(db.get());
  EXPECT_EQ(memory.dismissals_in_row, 0u);
  EXPECT_EQ(memory.history.keep_tips_asked_on, today);
  // The first answer set the count to 0, so a second one finds no question open and is refused.
  EXPECT_EQ(failure_of([&] { answer(ctx, reminders::HelpingAnswer::Keep); }), "That question was already answered.");

  remember(3, std::nullopt);
  answer(ctx, reminders::HelpingAnswer::Pause);
  // The pause runs 14 days from the clock reading, from 1 March 10:00 to 15 March 10:00.
  EXPECT_EQ(settings::load_settings().followups_paused_until, "2026-03-15 10:00:00");
  // `done` still held the person from the answer before. Its null here shows that the step
  // replaces the whole reply and does not just add to it.
  EXPECT_EQ(reminders::helping_done_to_json(done).dump(),
            R"({"person":null,"paused":{"until":"2026-03-15 10:00","active":true}})");

  remember(3, std::nullopt);
  answer(ctx, reminders::HelpingAnswer::Keep);
  EXPECT_EQ(reminders::helping_done_to_json(done).dump(), R"({"person":null,"paused":null})");

  remember(3, std::nullopt);
  EXPECT_EQ(failure_of([&] { answer(at("2026-03-01 10:00:00", "plain"), reminders::HelpingAnswer::Fewer); }),
            "There is nothing gentler to choose.");
  // The refused answer left the count at 3, so the question stays open for one of the other
  // choices.
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 3u);
}

// Two windows answer at once, each on its own connection: one answer counts, the other is told it came too late.
TEST_F(Helping, TwoAnswersAtOnceCountOnce) {
  remember(3, std::nullopt);
  const auto ctx = at("2026-03-01 10:00:00");
  // Each thread writes its own slot, and the slots are read after both joins, so the strings need
  // no lock.
  std::string failures[2];
  std::thread answers[2];
  for (int i = 0; i < 2; ++i)
    answers[i] = std::thread([&, i] {
      // A connection and a reply of its own for each thread leave the database and the settings as
      // the places where the two answers meet.
      auto own = tasks::open_tasks_db();
      reminders::HelpingDone reply;
      failures[i] = failure_of([&] {
        reminders::answer_helping(own.get(), ctx, reminders::HelpingAnswer::Keep,
                                  reminders::settings_step_for(ctx, reply));
      });
    });
  for (auto& t : answers) t.join();
  // The two truth values add up as integers, so 1 means that exactly one answer succeeded. The
  // joined text below then equals the other one's message.
  EXPECT_EQ(failures[0].empty() + failures[1].empty(), 1) << failures[0] << " / " << failures[1];
  EXPECT_EQ(failures[0] + failures[1], "That question was already answered.");
}

// The memory cannot be saved: the earlier settings come back and the question can be answered again.
TEST_F(Helping, AFailedMemorySaveTakesTheSettingsBack) {
  // "boss" is written to the file first, so finding it again after the failure shows that the file
  // still holds, or got back, the stored voice.
  ASSERT_EQ(settings::update([](settings::AppSettings& s) { s.main_person = "boss"; }), std::nullopt);
  remember(3, std::nullopt);
  // The trigger stops every update of the row that holds the coach's history. It comes after
  // `remember()`, which saves that same memory, and being temporary it exists only on this
  // connection, the one `answer()` uses.
  exec("CREATE TEMP TRIGGER no_memory BEFORE UPDATE ON meta WHEN NEW.key = 'coach_history' BEGIN "
       "SELECT RAISE(ABORT, 'disk is full'); END;");
  const auto ctx = at("2026-03-01 10:00:00");
  EXPECT_NE(failure_of([&] { answer(ctx, reminders::HelpingAnswer::Fewer); }), "");
  EXPECT_EQ(settings::load_settings().main_person, "boss");
  EXPECT_EQ(reminders::Memory::load(db.get()).dismissals_in_row, 3u);
  exec("DROP TRIGGER no_memory;");
  // With the trigger gone the same answer goes through without another `remember()`, because the
  // failed attempt left the count at 3.
  answer(ctx, reminders::HelpingAnswer::Fewer);
  EXPECT_EQ(settings::load_settings().main_person, "father");
}

}  // namespace
