// Plan rows and the weekly target: the checks of a save in their order, the upsert, and the JSON forms.
#include <gtest/gtest.h>

#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_plan.hpp"

namespace {

using tasks_fixture::failure_of;
using tasks_fixture::kNow;

// A time after kNow (2024-05-06 14:02:30), so a test can tell the stamp of the first save from the
// stamp of the second.
constexpr const char* kLater = "2024-05-07 09:00:00";

// Tests start from one task of each sort that a plan slot treats differently, with no plan or goal
// saved by the fixture. The ids are fixed because the cases name them directly.
class PlanStore : public tasks_fixture::TasksDb {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so the base one has to be called by hand, before the
    // insert.
    TasksDb::SetUp();
    // 1 open, 2 done, 3 removed, 4 a reminder item, 5 a sub-task of 1.
    exec("INSERT INTO task (id, uid, title, status, kind, parent_id, created_at, updated_at, done_at, removed_at) "
         "VALUES (1, 'a', 'Open', 'todo', 'task', NULL, 'c', 'u', NULL, NULL),"
         "(2, 'b', 'Done', 'done', 'task', NULL, 'c', 'u', 'd', NULL),"
         "(3, 'c', 'Gone', 'removed', 'task', NULL, 'c', 'u', NULL, 'r'),"
         "(4, 'd', 'Pills', 'todo', 'reminder', NULL, 'c', 'u', NULL, NULL),"
         "(5, 'e', 'Part', 'todo', 'task', 1, 'c', 'u', NULL, NULL)");
  }
  tasks::PlanInput day(std::optional<std::int64_t> a, std::optional<std::int64_t> b = {},
                       std::optional<std::int64_t> c = {}) {
    return {"day", "2024-05-06", a, b, c, "", ""};
  }
  std::string rows() { return scalar("SELECT COUNT(*) FROM plan"); }
};

// Most inputs here break more than one rule, so the message shows which check ran first. A
// duplicate, for example, is reported before a missing if-then half, and task 99 named twice is
// reported as missing, not as a duplicate.
TEST_F(PlanStore, RefusalsComeInTheirOrderAndWriteNothing) {
  // One letter over the limit; the next test saves a half of exactly 200 letters.
  const std::string two_hundred_and_one(201, 'x');
  struct Case {
    const char* name;
    tasks::PlanInput input;
    // A parameter of the save, so the first case can pass a date without a time and show that the
    // clock is checked before the kind, the date and the halves.
    const char* now;
    const char* failure;
  } const cases[] = {
      {"clock first", {"month", "", 1, 1, {}, "x", ""}, "2024-05-06", "The computer's clock reading was not understood."},
      {"kind", {"month", "", 1, 1, {}, "x", ""}, kNow, "A plan is for a week or a day."},
      {"kind's case counts", {"Week", "2024-05-06", {}, {}, {}, "", ""}, kNow, "A plan is for a week or a day."},
      {"blank date", {"day", "  ", 1, 1, {}, "x", ""}, kNow, "That date is not a real date."},
      {"no such day", {"day", "2026-02-30", {}, {}, {}, "", ""}, kNow, "That date is not a real date."},
      {"twice, first exists", {"day", "2024-05-06", 1, {}, 1, "x", ""}, kNow, "Each of the three is a different task."},
      {"twice, first missing", {"day", "2024-05-06", 99, {}, 99, "", ""}, kNow, "That task no longer exists."},
      {"removed", {"day", "2024-05-06", 1, 3, {}, "", ""}, kNow, "That task was removed. Restore it first."},
      {"reminder item", {"week", "2024-05-06", {}, {}, 4, "", ""}, kNow, "A reminder cannot be one of today's three."},
      {"one half", {"day", "2024-05-06", 1, {}, {}, "rain", "  "}, kNow, "An if-then plan needs both halves."},
      {"other half", {"day", "2024-05-06", 1, {}, {}, "", "walk"}, kNow, "An if-then plan needs both halves."},
      {"long half", {"day", "2024-05-06", 1, {}, {}, "rain", two_hundred_and_one}, kNow,
       "That is too long to keep with one task."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { tasks::set_plan(db.get(), c.input, c.now); }), c.failure) << c.name;
  }
  // One count after the loop covers all the cases: a refusal that had already written its row
  // would show up here.
  EXPECT_EQ(rows(), "0");
}

// Kind and date together identify a row, so a second save with the same pair updates that row
// instead of adding one.
TEST_F(PlanStore, ASecondSaveOfTheSameDayReplacesAllButItsFirstStamp) {
  // The last letter takes two bytes in UTF-8, so the trimmed text is 201 bytes but 200 letters.
  // Its acceptance shows that the limit counts letters, after trimming.
  const std::string half = "  " + std::string(199, 'x') + "\u00e9  ";  // 200 letters once trimmed
  auto first = tasks::set_plan(db.get(), {"day", " 2024-05-06 ", 1, 2, 5, half, "walk"}, kNow);
  EXPECT_EQ(first.ifthen_when, std::string(199, 'x') + "\u00e9");
  EXPECT_EQ(first.starts_on, "2024-05-06");
  EXPECT_EQ(first.created_at, kNow);

  // The empty first slot stays where it is; the missing third clears the stored one; blank halves mean none.
  auto second = tasks::set_plan(db.get(), {" day", "2024-05-06", {}, 1, {}, "   ", ""}, kLater);
  // The kind was passed as " day" and still reached the stored row, so it is trimmed before the
  // lookup. created_at keeps kNow from the first save, while updated_at moves to kLater.
  EXPECT_EQ(second, (tasks::Plan{"day", "2024-05-06", {}, 1, {}, "", "", kNow, kLater}));
  EXPECT_EQ(rows(), "1");
  EXPECT_EQ(tasks::get_plan(db.get(), " day ", "2024-05-06"), second);

  // A week plan may share the date, and need not start on a Monday.
  tasks::set_plan(db.get(), {"week", "2024-05-06", 2, {}, {}, "", ""}, kNow);
  // A plan with all three slots and both halves empty is accepted as well.
  tasks::set_plan(db.get(), {"week", "2024-05-08", {}, {}, {}, "", ""}, kNow);
  // The day plan and the two week plans: the same date under another kind is a separate row, and
  // so is the same kind on another date.
  EXPECT_EQ(rows(), "3");
  // Reading is milder than saving about dates: an impossible date simply has no plan, while an
  // unknown kind is still refused.
  EXPECT_EQ(tasks::get_plan(db.get(), "week", "2026-02-30"), std::nullopt);
  EXPECT_EQ(failure_of([&] { tasks::get_plan(db.get(), "Week", "2024-05-06"); }), "A plan is for a week or a day.");
}

// Saving replaces the single goal row, and switching the goal off stores active as false instead
// of deleting it.
TEST_F(PlanStore, TheWeeklyTargetIsOneRowKeptWhenSwitchedOff) {
  EXPECT_EQ(tasks::get_goal(db.get()), std::nullopt);
  // 0 and 1001 lie just outside the accepted range; its two ends, 1000 and 1, are saved below.
  for (std::int64_t bad : {0, 1001, -5})
    EXPECT_EQ(failure_of([&] { tasks::set_goal(db.get(), bad, true, kNow); }),
              "A weekly goal is between 1 and 1000 tasks.")
        << bad;
  EXPECT_EQ(tasks::set_goal(db.get(), 1000, true, kNow).target, 1000);
  EXPECT_EQ(tasks::set_goal(db.get(), 1, false, kLater), (tasks::Goal{"weekly_count", 1, false, kLater}));
  EXPECT_EQ(tasks::get_goal(db.get()), (tasks::Goal{"weekly_count", 1, false, kLater}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM goal"), "1");
}

TEST(PlanJson, WrittenInOrderAndReadBackStrictly) {
  // The second slot is left empty between two filled ones, so the text has to show it as null in
  // its own place.
  const tasks::Plan plan{"week", "2024-05-06", 7, {}, 9, "it rains", "I walk inside", kNow, kLater};
  const std::string text =
      R"({"kind":"week","startsOn":"2024-05-06","top1":7,"top2":null,"top3":9,"ifthenWhen":"it rains",)"
      R"("ifthenThen":"I walk inside","createdAt":"2024-05-06 14:02:30","updatedAt":"2024-05-07 09:00:00"})";
  // Comparing the dumped text, not parsed values, makes the order of the keys part of the check.
  EXPECT_EQ(tasks::plan_to_json(plan).dump(), text);
  EXPECT_EQ(tasks::plan_to_json(std::optional<tasks::Plan>()).dump(), "null");
  EXPECT_EQ(tasks::plan_from_json(json_read::parse_strict(text)), plan);
  EXPECT_EQ(tasks::goal_to_json(tasks::Goal{"weekly_count", 5, true, kNow}).dump(),
            R"({"kind":"weekly_count","target":5,"active":true,"updatedAt":"2024-05-06 14:02:30"})");

  // Unknown keys are ignored and absent slots read as empty, but both halves must be strings.
  // Fields are read in order: a text top1 is reported although later required fields are missing
  // too. An array gives the fields by position and may stop early, but an eighth element is too
  // many for the seven fields. The large top2 is the highest unsigned 64-bit number, beyond what a
  // signed one can hold.
  struct Case {
    const char* reader;
    const char* text;
    const char* failure;  // "" reads
  } const cases[] = {
      {"Plan", R"({"kind":"day","startsOn":"d","ifthenWhen":"","ifthenThen":"","createdAt":"c","updatedAt":"u","x":1})",
       ""},
      {"Plan", R"({"kind":"day","startsOn":"d","ifthenWhen":"","ifthenThen":"","createdAt":"c"})",
       "missing field `updatedAt`"},
      {"Plan", R"({"kind":"day","startsOn":"d","top1":"7"})", "invalid type: string \"7\", expected i64"},
      {"Plan", R"("day")", "invalid type: string \"day\", expected struct Plan"},
      {"PlanInput", R"(["day","2024-05-06"])", ""},
      {"PlanInput", R"(["day","2024-05-06",1,2,3,"a","b",4])", "invalid length 8, expected fewer elements in array"},
      {"PlanInput", R"({"startsOn":"2024-05-06"})", "missing field `kind`"},
      {"PlanInput", R"({"kind":"day","startsOn":"2024-05-06","ifthenWhen":null})",
       "invalid type: null, expected a string"},
      {"PlanInput", R"({"kind":"day","startsOn":"d","top2":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
  };
  for (const auto& c : cases) {
    // Parsed outside failure_of, so a refusal compared below comes from the reader and not from
    // broken JSON.
    const vx::json value = json_read::parse_strict(c.text);
    const std::string got = failure_of([&] {
      if (std::string(c.reader) == "Plan")
        tasks::plan_from_json(value);
      else
        tasks::plan_input_from_json(value);
    });
    EXPECT_EQ(got, c.failure) << c.text;
  }
}

}  // namespace
