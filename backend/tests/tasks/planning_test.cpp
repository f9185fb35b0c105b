// Planning cards: the card choice as one table, the stored memory, a day through `state`, answers and settings.
#include <gtest/gtest.h>

#include <thread>

#include "tasks/planning.hpp"
#include "support/computer_zone.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_plan.hpp"

namespace {

using planning::Card;
using planning::CardFacts;
using planning::Memory;
using planning::Style;
using tasks_fixture::failure_of;

// Monday 6 May 2024 and the days around it.
const std::int64_t kMonday = *tasks::day_number("2024-05-06");

// Base facts for the table: a day number, a minute counted from local midnight (540 is 09:00, 1020
// is 17:00) and two open tasks. The rest keeps its CardFacts default, and rows without a change of
// their own rely on that: nothing planned, no quiet hours, evening off.
CardFacts facts_on(std::int64_t day, std::int64_t minute) {
  CardFacts facts;
  facts.day = day;
  facts.minute = minute;
  // Must be above zero: with no open task decide gives Card::none and stamps nothing, which would
  // hide the rules under test.
  facts.open_count = 2;
  return facts;
}

// Runs decide on plain values, without a database. It takes a stored memory and the day's facts
// and gives back a card together with the memory to keep, so both halves are checked. Some rows
// let two rules compete to pin their order: month before week, week before morning, the switch
// offer before the week.
TEST(PlanningDecide, ChoosesTheCardAndTheMemoryToKeep) {
  const std::int64_t tuesday = kMonday + 1, thursday = kMonday + 3;
  // Shown on Monday and left open: on Tuesday this makes one skip, taking both counters from 0 to
  // 1 while day_shown moves to 2024-05-07. answered_monday differs in its answer date alone and
  // adds no skip.
  Memory shown_monday;
  shown_monday.day_shown = "2024-05-06";
  Memory answered_monday = shown_monday;
  answered_monday.day_answered = "2024-05-06";
  Memory three_in_row;
  three_in_row.skips_in_row = 3;
  three_in_row.skips_total = 3;
  // Leaves skips_in_row at 0, so the switch offer has to come from the total alone.
  Memory five_total;
  five_total.skips_total = 5;
  Memory week_done;
  week_done.week_answered = "2024-05-06";

  // A null change keeps the base facts and a null expected means the memory stays as it was.
  // Minutes 1019 and 1020 sit on either side of 17:00, where a planned day goes from no card to
  // the evening card. In the flow row the open morning of a week before still counts as a skip,
  // and day_shown is then cleared, which leaves no open morning to count again.
  struct Row {
    const char* name;
    Memory memory;
    std::function<void(CardFacts&)> change;
    std::int64_t day, minute;
    Card card;
    std::function<void(Memory&)> expected;  // the memory's change
  } const rows[] = {
      {"morning stamps the day", {}, nullptr, tuesday, 540, Card::morning,
       [](Memory& m) { m.day_shown = "2024-05-07"; }},
      {"unanswered morning of an earlier day is one skip", shown_monday, nullptr, tuesday, 540, Card::morning,
       [](Memory& m) { m.skips_in_row = m.skips_total = 1, m.day_shown = "2024-05-07"; }},
      {"an answered morning is no skip", answered_monday, nullptr, tuesday, 540, Card::morning,
       [](Memory& m) { m.day_shown = "2024-05-07"; }},
      {"the same day adds nothing", shown_monday, nullptr, kMonday, 540, Card::week, nullptr},
      {"Monday: the week card first", {}, nullptr, kMonday, 540, Card::week, nullptr},
      {"Monday, week answered", week_done, nullptr, kMonday, 540, Card::morning,
       [](Memory& m) { m.day_shown = "2024-05-06"; }},
      {"Monday, week planned", {}, [](CardFacts& f) { f.week_planned = true; }, kMonday, 540, Card::morning,
       [](Memory& m) { m.day_shown = "2024-05-06"; }},
      {"no week card on a Tuesday", {}, [](CardFacts& f) { f.day_planned = true; }, tuesday, 540, Card::none, nullptr},
      {"day planned at 16:59, evening on", {}, [](CardFacts& f) { f.day_planned = true, f.evening_on = true; },
       tuesday, 1019, Card::none, nullptr},
      {"17:00, evening on", {}, [](CardFacts& f) { f.day_planned = true, f.evening_on = true; }, tuesday, 1020,
       Card::evening, nullptr},
      {"17:00, evening off, never planned", {}, nullptr, tuesday, 1020, Card::button, nullptr},
      {"nothing open: none, no stamp", {}, [](CardFacts& f) { f.open_count = 0; }, tuesday, 540, Card::none, nullptr},
      {"flow: the button, also on Mondays", shown_monday, [](CardFacts& f) { f.style = Style::flow; }, kMonday + 7,
       540, Card::button, [](Memory& m) { m.skips_in_row = m.skips_total = 1, m.day_shown.reset(); }},
      {"quiet: the fallback", {}, [](CardFacts& f) { f.quiet_now = true; }, kMonday, 540, Card::button, nullptr},
      {"boxes chooses as top3", {}, [](CardFacts& f) { f.style = Style::boxes; }, tuesday, 540, Card::morning,
       [](Memory& m) { m.day_shown = "2024-05-07"; }},
      {"three in a row: switch before 17:00", three_in_row, nullptr, tuesday, 540, Card::switch_style, nullptr},
      {"three in a row: the evening still comes", three_in_row, [](CardFacts& f) { f.evening_on = true; }, tuesday,
       1100, Card::evening, nullptr},
      {"five in all: switch ahead of the week", five_total, nullptr, kMonday, 1100, Card::switch_style, nullptr},
      {"switch asked: the button", [] { Memory m; m.skips_in_row = 3, m.switch_asked = true; return m; }(), nullptr,
       tuesday, 540, Card::button, nullptr},
      {"month due before the week card", {},
       [](CardFacts& f) { f.previous_month = "2024-04", f.month_review_due = true; }, kMonday, 540, Card::month,
       nullptr},
      {"month answered", [] { Memory m; m.month_answered = "2024-04"; return m; }(),
       [](CardFacts& f) { f.previous_month = "2024-04", f.month_review_due = true; }, thursday, 540, Card::morning,
       [](Memory& m) { m.day_shown = "2024-05-09"; }},
      {"morning already answered today", [] { Memory m; m.day_answered = "2024-05-07"; return m; }(), nullptr, tuesday,
       540, Card::button, nullptr},
  };
  for (const auto& row : rows) {
    CardFacts facts = facts_on(row.day, row.minute);
    // Calling an empty std::function throws, so both edits are tested before use.
    if (row.change) row.change(facts);
    // Starting from the row's own memory lets a row name just its differences; an unexpected
    // change to another key then makes the two texts differ.
    Memory expected = row.memory;
    if (row.expected) row.expected(expected);
    const auto [card, memory] = planning::decide(row.memory, facts);
    EXPECT_EQ(planning::card_word(card), planning::card_word(row.card)) << row.name;
    EXPECT_EQ(memory.to_text(), expected.to_text()) << row.name;
  }
}

// The written form is compared as exact text, so a renamed, missing or moved key fails here.
// Reading forgives absent and unknown keys but not a wrong value.
TEST(PlanningMemory, WritesEveryKeyInOrderAndReadsStrictly) {
  Memory memory;
  memory.day_shown = "2024-05-06";
  // The largest 32-bit unsigned value has to survive the round trip, while 4294967296 in the
  // broken list must be refused and not wrap to 0.
  memory.skips_total = 4294967295u;
  memory.tomorrow_first = 12;
  const std::string text =
      R"({"week_answered":null,"day_shown":"2024-05-06","day_answered":null,"evening_answered":null,)"
      R"("month_answered":null,"skips_in_row":0,"skips_total":4294967295,"switch_asked":false,"tomorrow_first":12,)"
      R"("tomorrow_for":null})";
  EXPECT_EQ(memory.to_text(), text);
  EXPECT_EQ(Memory::from_text(text), memory);
  EXPECT_EQ(Memory::from_text(" {} "), Memory{});
  EXPECT_EQ(Memory::from_text(R"({"skips_total":3,"later":[1]})").skips_total, 3u);

  // Null is what an unset date is written as, yet a counter or the flag must not be null. The list
  // also has a negative, a fraction, a number in quotes, a key given twice, text after the object,
  // a cut-off object and an array in its place.
  for (const char* broken : {R"({"skips_in_row":-1})", R"({"skips_in_row":4294967296})", R"({"skips_total":1.5})",
                             R"({"skips_total":null})", R"({"switch_asked":null})", R"({"tomorrow_first":"7"})",
                             R"({"day_shown":"a","day_shown":"b"})", R"({} x)", R"({"day_shown":)", "[]"}) {
    EXPECT_NE(failure_of([&] { Memory::from_text(broken); }), "") << broken;
  }
}

class PlanningDb : public tasks_fixture::TasksDb {
 protected:
  // The reading is UTC and the offset is in minutes east of it, so a test picks its local day and
  // minute without the real clock.
  reminders::Ctx at(const char* now, std::int64_t offset = 0) { return reminders::Ctx::create(now, offset); }
  // Asking for the card is more than a read: state also stores the changed memory, so the order
  // and number of these calls matter. The first call of a day may stamp it or count a skip.
  std::string card_at(const char* now, std::int64_t offset = 0) {
    return std::string(planning::card_word(planning::state(db.get(), at(now, offset)).card));
  }
  // A missing row makes the inner SELECT NULL and COALESCE turns that into empty text, so "" tells
  // that no memory was written.
  std::string stored_memory() { return scalar("SELECT COALESCE((SELECT value FROM meta WHERE key = 'planning_memory'), '')"); }
  // Status is left to the column's default, which counts as open. The id is repeated in the uid to
  // keep uids distinct.
  void add_open_task(int id) {
    exec("INSERT INTO task (id, uid, title, created_at, updated_at) VALUES (" + std::to_string(id) + ", 'u" +
         std::to_string(id) + "', 'Task', 'c', 'u')");
  }
};

// Each step starts from the memory left by the one before, so moving or dropping a call changes
// the later counts.
TEST_F(PlanningDb, ADayThroughTheStateWithItsMemory) {
  // No open task: nothing to plan, and a choice that changes nothing writes no memory.
  EXPECT_EQ(card_at("2024-05-07 08:00:00"), "none");
  EXPECT_EQ(stored_memory(), "");
  add_open_task(1);
  // The spaces are part of the test: ' on ' has to read as on, and the name has to come out as
  // Ada.
  exec("INSERT INTO profile (key, value) VALUES ('planning_evening', ' on '), ('name', '  Ada  ')");
  // Monday 6 May: the week card, 23:30 UTC on Sunday being Monday at UTC+1.
  EXPECT_EQ(card_at("2024-05-05 23:30:00", 60), "week");
  // Card and outcome are trimmed as well. Skipping the week card makes room for the morning card
  // but adds no skip, which is why Tuesday's total below is 1 and not 2.
  planning::answer(db.get(), at("2024-05-06 08:00:00"), " week ", " skipped ");
  EXPECT_EQ(card_at("2024-05-06 08:00:00"), "morning");
  EXPECT_EQ(card_at("2024-05-06 09:00:00"), "morning");
  // Left unanswered: Tuesday's first call counts one skip, a second call nothing more.
  EXPECT_EQ(card_at("2024-05-07 08:00:00"), "morning");
  EXPECT_EQ(card_at("2024-05-07 08:30:00"), "morning");
  EXPECT_EQ(planning::Memory::load(db.get()).skips_total, 1u);
  planning::answer(db.get(), at("2024-05-07 09:00:00"), "morning", "skipped");
  // A repeated answer for the same day must not count twice: 1 for Monday plus 1 for Tuesday gives
  // 2 in both counters, one short of the three in a row that bring the switch offer.
  planning::answer(db.get(), at("2024-05-07 09:10:00"), "morning", "skipped");
  const Memory after = planning::Memory::load(db.get());
  EXPECT_EQ(after.skips_total, 2u);
  EXPECT_EQ(after.skips_in_row, 2u);
  EXPECT_EQ(card_at("2024-05-07 10:00:00"), "button");
  EXPECT_EQ(card_at("2024-05-07 17:00:00"), "evening");
  planning::answer(db.get(), at("2024-05-07 17:05:00"), "evening", "skipped");
  EXPECT_EQ(card_at("2024-05-07 17:10:00"), "button");

  // The same moment seen five hours further west: 17:10 less 300 minutes is 12:10, minute 730 of
  // the same day. The evening field carries the setting, so it is true although the card is the
  // button.
  const auto state = planning::state(db.get(), at("2024-05-07 17:10:00", -300));
  EXPECT_EQ(planning::state_to_json(state).dump(),
            R"({"style":"top3","evening":true,"name":"Ada","card":"button","today":"2024-05-07",)"
            R"("weekStart":"2024-05-06","weekEnd":"2024-05-12","minute":730,"tomorrowFirst":null,"month":null})");
}

TEST_F(PlanningDb, TheMonthReviewComesInTheFirstWeekAfterTwoPlannedWeeks) {
  add_open_task(1);
  exec("INSERT INTO category (id, name, colour, sort) VALUES (1, 'Beta', 'teal', 0), (2, 'alpha', '', 1);"
       "INSERT INTO plan (kind, starts_on, created_at, updated_at) VALUES ('week', '2024-04-08', 'c', 'u'),"
       "('day', '2024-04-31', 'c', 'u');"
       // Finished in April at UTC+2: 23:30 local on the 30th counts, 00:10 local on 1 May does not.
       "INSERT INTO task (id, uid, title, status, category_id, created_at, updated_at, done_at) VALUES "
       "(2, 'b', 'x', 'done', 1, 'c', 'u', '2024-04-30 21:30:00'), (3, 'c', 'x', 'done', 2, 'c', 'u', "
       "'2024-04-10 10:00:00'), (4, 'd', 'x', 'done', NULL, 'c', 'u', '2024-04-11 10:00:00'),"
       "(5, 'e', 'x', 'done', 1, 'c', 'u', '2024-04-30 22:10:00');"
       // Finished in April (its tasks counted as they stand now, however old), and one finished in May.
       "INSERT INTO goal_tag (id, uid, name, colour, status, created_at, updated_at, finished_at) VALUES "
       "(7, 'g7', 'Move house', 'plum', 'done', 'c', 'u', '2024-04-20 10:00:00'),"
       "(8, 'g8', 'Later', '', 'done', 'c', 'u', '2024-05-01 10:00:00');"
       "UPDATE task SET goal_id = 7 WHERE id IN (3, 5)");
  // Finish stamps are stored in UTC, so the computer's zone is set to agree with the offset of 120
  // passed below. April then ends at 22:00 UTC on the 30th.
  const test_support::ComputerZone zone(120);
  // Thursday 2 May 2024: one planned week in April (a row that is no real date does not count) is not enough.
  EXPECT_EQ(card_at("2024-05-02 08:00:00", 120), "morning");
  // Two day plans of the week of the 15th make it two.
  exec("INSERT INTO plan (kind, starts_on, created_at, updated_at) VALUES ('day', '2024-04-18', 'c', 'u'),"
       "('day', '2024-04-19', 'c', 'u')");
  // The 18th and 19th share a week, so together with the week plan of the 8th they make two
  // planned weeks, not three.
  const auto state = planning::state(db.get(), at("2024-05-02 08:00:00", 120));
  // Has to stop the test on another card, because state.month is dereferenced next.
  ASSERT_EQ(planning::card_word(state.card), "month");
  // Tasks 2, 3 and 4 make the total; task 5 ended on 1 May and is out, yet it still counts towards
  // goal 7, whose two done tasks are 3 and 5. With equal counts alpha precedes Beta despite its
  // higher sort number and small letter, and the tasks without a category come last.
  EXPECT_EQ(planning::month_review_to_json(*state.month).dump(),
            R"({"month":"2024-04","total":3,"byCategory":[{"name":"alpha","colour":"","count":1},)"
            R"({"name":"Beta","colour":"teal","count":1},{"name":null,"colour":null,"count":1}],"weeksPlanned":2,)"
            R"("goal":null,"goalsFinished":[{"id":7,"name":"Move house","colour":"plum","finishedAt":"2024-04-20 10:00:00",)"
            R"("tasksDone":2}]})");
  planning::answer(db.get(), at("2024-05-02 08:00:00", 120), "month", "done");
  // The month stored is the one reviewed, not the one in which the answer was given.
  EXPECT_EQ(planning::Memory::load(db.get()).month_answered, "2024-04");
  // From the 8th no month card, answered or not.
  exec("UPDATE meta SET value = '{}' WHERE key = 'planning_memory'");
  // The emptied memory no longer holds the April answer, so the date alone keeps the month card
  // away. The 8th is a Wednesday, so no week card takes its place.
  EXPECT_EQ(card_at("2024-05-08 08:00:00"), "morning");
}

TEST_F(PlanningDb, AnswersAreRefusedBeforeAnythingIsWritten) {
  // The button is a card that state can give but that takes no answer. Outcomes belong to their
  // card: done fits month but not switch. Capitals matter in both words, although spaces around
  // them do not.
  struct Case {
    const char* card;
    const char* outcome;
    const char* failure;
  } const cases[] = {
      {"Week", "skipped", "That card is not one the app knows."},
      {"button", "skipped", "That card is not one the app knows."},
      {"month", "skipped", "That answer is not one the app knows."},
      {"switch", "done", "That answer is not one the app knows."},
      {"morning", "Skipped", "That answer is not one the app knows."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { planning::answer(db.get(), at("2024-05-06 08:00:00"), c.card, c.outcome); }),
              c.failure)
        << c.card << " " << c.outcome;
  }
  EXPECT_EQ(stored_memory(), "");

  exec("INSERT INTO meta (key, value) VALUES ('planning_memory', '{\"skips_in_row\":3,\"skips_total\":5}')");
  planning::answer(db.get(), at("2024-05-06 08:00:00"), "switch", "kept");
  Memory kept = Memory::load(db.get());
  // Keeping the style clears the total but leaves three in a row, so switch_asked is what stops
  // the offer from coming straight back.
  EXPECT_EQ(kept.skips_in_row, 3u);
  EXPECT_EQ(kept.skips_total, 0u);
  EXPECT_TRUE(kept.switch_asked);
  planning::answer(db.get(), at("2024-05-06 08:00:00"), "switch", "switched");
  EXPECT_EQ(planning::style_word(planning::style(db.get())), "flow");
  EXPECT_EQ(Memory::load(db.get()).skips_in_row, 0u);
  // 3 January reviews the December before.
  planning::answer(db.get(), at("2026-01-03 08:00:00"), "month", "done");
  EXPECT_EQ(Memory::load(db.get()).month_answered, "2025-12");
}

TEST_F(PlanningDb, SettingsChangeTheStyleOnlyWhenItDiffers) {
  EXPECT_EQ(planning::settings_to_json(planning::settings(db.get())).dump(), R"({"style":"top3","evening":false})");
  // Blank text is refused as well; nullopt is the way to leave the style alone. Top3 fails as
  // input even though the same spelling is accepted below when it is already stored.
  for (const char* bad : {"Top3", "off", "", "  "})
    EXPECT_EQ(failure_of([&] { planning::set_settings(db.get(), std::string(bad), std::nullopt); }),
              "That planning style is not one the app knows.")
        << bad;
  // Counters above zero and a set flag make a needless reset visible, and the capital in the
  // stored style shows whether that row was rewritten.
  exec("INSERT INTO meta (key, value) VALUES ('planning_memory', '{\"skips_in_row\":2,\"skips_total\":4,"
       "\"switch_asked\":true}'); INSERT INTO profile (key, value) VALUES ('planning_style', 'Top3')");
  planning::set_settings(db.get(), std::string("top3"), std::nullopt);  // equal as read: nothing written
  EXPECT_EQ(scalar("SELECT value FROM profile WHERE key = 'planning_style'"), "Top3");
  EXPECT_EQ(Memory::load(db.get()).skips_total, 4u);
  // A real change stores the trimmed word and drops the skips gathered under the old style along
  // with the asked flag.
  planning::set_settings(db.get(), std::string(" boxes "), true);
  EXPECT_EQ(scalar("SELECT value FROM profile WHERE key = 'planning_style'"), "boxes");
  const Memory reset = Memory::load(db.get());
  EXPECT_EQ(std::tuple(reset.skips_in_row, reset.skips_total, reset.switch_asked), std::tuple(0u, 0u, false));
  EXPECT_EQ(planning::settings_to_json(planning::settings(db.get())).dump(), R"({"style":"boxes","evening":true})");
  // Unlike the stored style, this value is read with its case, so On does not switch the evening
  // card on.
  exec("UPDATE profile SET value = 'On' WHERE key = 'planning_evening'");
  EXPECT_FALSE(planning::evening_on(db.get()));
}

TEST_F(PlanningDb, WeekProgressCountsBetweenLocalMidnights) {
  // Task 3 is a subtask and task 4 a reminder, both finished on Tuesday inside the week in either
  // zone. The 0 expected at UTC-5 therefore shows that neither is counted.
  exec("INSERT INTO task (id, uid, title, status, kind, parent_id, created_at, updated_at, done_at) VALUES "
       // 02:00 UTC Monday 6 May is Sunday 21:00 at UTC-5; 22:30 UTC Sunday 5 May is Monday 00:30 at UTC+2.
       "(1, 'a', 'x', 'done', 'task', NULL, 'c', 'u', '2024-05-06 02:00:00'),"
       "(2, 'b', 'x', 'done', 'task', NULL, 'c', 'u', '2024-05-05 22:30:00'),"
       "(3, 'c', 'x', 'done', 'task', 1, 'c', 'u', '2024-05-07 10:00:00'),"
       "(4, 'd', 'x', 'done', 'reminder', NULL, 'c', 'u', '2024-05-07 10:00:00'),"
       "(5, 'e', 'x', 'todo', 'task', NULL, 'c', 'u', NULL)");
  // An optional lets emplace end the first zone object before the next one is made, so the two
  // never overlap.
  std::optional<test_support::ComputerZone> zone(std::in_place, -300);
  const auto minus_five = planning::week_progress(db.get(), at("2024-05-08 12:00:00", -300));
  EXPECT_EQ(minus_five.done, 0u);
  EXPECT_EQ(minus_five.last_week_done, 2u);
  zone.emplace(120);
  const auto plus_two = planning::week_progress(db.get(), at("2024-05-08 12:00:00", 120));
  // Task 1 is now Monday 04:00 and task 2 Monday 00:30, so both move from last week into this one
  // with the rows unchanged.
  EXPECT_EQ(plus_two.done, 2u);
  EXPECT_EQ(plus_two.last_week_done, 0u);

  // A target set last Friday held last week too; one set this Wednesday did not. An inactive one is none.
  tasks::set_goal(db.get(), 10, true, "2024-05-03 09:00:00");
  // On Sunday 10 less 2 leaves 8. Today still counts as a day left, giving 1, but not yet as
  // elapsed, giving 6 of 7.
  EXPECT_EQ(planning::week_progress_to_json(planning::week_progress(db.get(), at("2024-05-12 12:00:00", 120))).dump(),
            R"({"weekStart":"2024-05-06","weekEnd":"2024-05-12","goal":10,"done":2,"left":8,"daysLeft":1,)"
            R"("workingDaysInWeek":7,"workingDaysElapsed":6,"lastWeekDone":0,"lastWeekGoal":10})");
  tasks::set_goal(db.get(), 1, true, "2024-05-08 09:00:00");
  // Two done against a target of 1: left stops at 0 and must not wrap around in its unsigned type.
  const auto changed = planning::week_progress(db.get(), at("2024-05-06 12:00:00", 120));
  EXPECT_EQ(std::tuple(changed.goal, changed.left, changed.last_week_goal, changed.days_left),
            std::tuple(std::optional<std::uint32_t>(1), 0u, std::optional<std::uint32_t>(), 7u));
  tasks::set_goal(db.get(), 10, false, "2024-05-03 09:00:00");
  const auto off = planning::week_progress(db.get(), at("2024-05-06 12:00:00", 120));
  EXPECT_EQ(std::tuple(off.goal, off.left, off.last_week_goal), std::tuple(std::optional<std::uint32_t>(), 0u,
                                                                          std::optional<std::uint32_t>()));
  // Across a year's end.
  const auto new_year = planning::week_progress(db.get(), at("2025-01-01 12:00:00"));
  EXPECT_EQ(std::pair(new_year.week_start, new_year.week_end), std::pair(std::string("2024-12-30"),
                                                                        std::string("2025-01-05")));
}

TEST_F(PlanningDb, QuietHoursPastMidnightGiveOnlyTheFallback) {
  add_open_task(1);
  exec("INSERT INTO profile (key, value) VALUES ('quiet_start', '22:00'), ('quiet_end', '07:00')");
  // The range wraps past midnight: 06:59 is still quiet, while the end minute 07:00 is already
  // outside.
  EXPECT_EQ(card_at("2024-05-07 06:59:00"), "button");
  EXPECT_EQ(card_at("2024-05-07 23:30:00"), "button");
  EXPECT_EQ(card_at("2024-05-07 07:00:00"), "morning");
  exec("UPDATE profile SET value = '22:00' WHERE key = 'quiet_end'");  // equal ends are never quiet
  exec("DELETE FROM meta");
  EXPECT_EQ(card_at("2024-05-08 06:00:00"), "morning");
}

TEST(PlanningMonth, PreviousMonthAcrossTheYear) {
  // The last value is the first day after the month, so the range runs from 1 December up to but
  // not including 1 January.
  EXPECT_EQ(planning::previous_month(*tasks::day_number("2026-01-03")),
            (planning::MonthRange{"2025-12", *tasks::day_number("2025-12-01"), *tasks::day_number("2026-01-01")}));
  // February has no 31st, so stepping back must not keep the day of the month.
  EXPECT_EQ(planning::previous_month(*tasks::day_number("2024-03-31")).month, "2024-02");
}

// Guards against a lost update: both threads work on the one stored memory, so a card choice that
// wrote back text read before an answer would erase that answer.
TEST_F(PlanningDb, CardChoicesAndAnswersOnTheirOwnConnectionsLoseNoAnswer) {
  add_open_task(1);
  constexpr int kRounds = 20;
  std::thread chooser([&] {
    // Each thread opens its own connection, so the two meet in the database and not on a shared
    // handle.
    auto own = tasks::open_tasks_db();
    for (int i = 0; i < kRounds; ++i) planning::state(own.get(), at("2024-05-07 08:00:00"));
  });
  std::thread answerer([&] {
    auto own = tasks::open_tasks_db();
    for (int i = 0; i < kRounds; ++i) planning::answer(own.get(), at("2024-05-06 08:00:00"), "evening", "skipped");
    // Given once and last: if the chooser overwrote it, no later answer would put it back.
    planning::answer(own.get(), at("2024-05-06 08:00:00"), "week", "skipped");
  });
  // Both threads must have ended before the memory is read, and destroying a std::thread that was
  // not joined ends the program.
  chooser.join();
  answerer.join();
  const Memory memory = Memory::load(db.get());
  EXPECT_EQ(memory.evening_answered, "2024-05-06");
  EXPECT_EQ(memory.week_answered, "2024-05-06");
  EXPECT_EQ(memory.skips_total, 0u);  // Monday's morning card was never shown, so Tuesday counts no skip
}

}  // namespace
