// The result cards of a finished job and the fresh rows of a card, over a real tasks database.
#include <gtest/gtest.h>

#include "assistant/answers/assistant_cards.hpp"
#include "tasks/goals_store.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_fixture.hpp"
#include "tasks/tasks_removal.hpp"

namespace {

using assistant_tools2::Seen;
using Ids = std::vector<std::int64_t>;

// A fixed moment instead of the real clock, so dates in the expected cards hold on whatever day
// the tests run. The reminder in GoalAndReminderCards falls due the morning after it, so moving
// this stamp means moving that due date too.
constexpr const char* kNow = "2026-12-15 14:07:00";

// Tests here fill the fixture's database through add or many, hand assistant_cards the ids they
// got back, and compare the JSON that comes out. Expected rows are written with the returned ids,
// so no test depends on what number the database gives a task.
class ResultCards : public tasks_fixture::TasksDb {
 protected:
  reminders::Ctx ctx = reminders::Ctx::create(kNow, 0);

  // Creates one task and returns its id. The defaults go in first and fill runs after them, so a
  // test can override any of them, as the "Stretch" reminder does with t.reminder. An empty fill
  // is skipped, because calling an empty std::function throws.
  std::int64_t add(const std::string& title, std::function<void(tasks::NewTask&)> fill = {}) {
    tasks::NewTask t;
    t.title = title;
    t.source = "typed";
    t.reminder = "none";
    if (fill) fill(t);
    return tasks::create_task_with(db.get(), t, "2026-12-10 09:00:00", 0, false).id;
  }
  // Titles count from zero and ids come back in creation order, so many(3, "Task")[1] is the task
  // titled "Task 1".
  Ids many(int n, const std::string& stem) {
    Ids ids;
    for (int i = 0; i < n; ++i) ids.push_back(add(stem + " " + std::to_string(i)));
    return ids;
  }
  // Keeps the order of the rows, so comparisons made with it check order as well as membership.
  static std::vector<std::int64_t> ids_of(const vx::ordered_json& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& row : rows) ids.push_back(row["id"]);
    return ids;
  }
};

TEST_F(ResultCards, ReadAndChangedCardsSplitTheJobsTasks) {
  const Ids t = many(3, "Task");
  // Three tasks were read and the middle one was also changed. A task goes on one card, with
  // changed winning: the read card keeps t[0] and t[2], and t[1] moves to the other card.
  const auto both = assistant_cards::results(db.get(), ctx, Seen::tasks(t, {}, "all"), {t[1]});
  ASSERT_TRUE(both);
  EXPECT_EQ(ids_of((*both)["read"]["rows"]), (Ids{t[0], t[2]}));
  EXPECT_EQ((*both)["read"]["heading"], "What I found");
  EXPECT_EQ(ids_of((*both)["changed"]["rows"]), (Ids{t[1]}));
  EXPECT_EQ((*both)["changed"]["heading"], "Made or changed");
  EXPECT_EQ((*both)["changed"]["view"], "all");
  const auto& card = (*both)["changed"];
  EXPECT_EQ(card["tool"], "cards");
  EXPECT_FALSE(card["empty"].get<bool>());
  EXPECT_EQ(card["earlier"], vx::ordered_json::array());
  // Fields that belong to other kinds of card are null here, while a list this card does use, such
  // as earlier, is an empty array when it has nothing.
  for (const char* key : {"goal", "goals", "info", "query", "reminders", "slots", "week"}) EXPECT_TRUE(card[key].is_null()) << key;
  EXPECT_EQ(card["rows"][0]["title"], "Task 1");
  EXPECT_FALSE(card["rows"][0]["starred"].get<bool>());
  EXPECT_TRUE(card["rows"][0].contains("parentTitle"));

  // The one task read is also the one changed, so nothing is left for the read card. That side
  // turns null while the result itself still exists.
  const auto changed_only = assistant_cards::results(db.get(), ctx, Seen::tasks({t[1]}, {}, "today"), {t[1]});
  ASSERT_TRUE(changed_only);
  EXPECT_TRUE((*changed_only)["read"].is_null());
  // With nothing read and nothing changed there is no result at all, rather than one with two null
  // cards.
  EXPECT_FALSE(assistant_cards::results(db.get(), ctx, std::nullopt, {}));
  EXPECT_FALSE(assistant_cards::results(db.get(), ctx, std::nullopt, {9999}));  // a changed task since erased
}

TEST_F(ResultCards, ATasksCardHoldsTwentyRowsAndCountsTheRest) {
  // The twenty places cover both lists together: 25 read and 4 earlier make 29, the read ones take
  // all 20, earlier stays empty, and more is 29 - 20 = 9.
  const Ids read = many(25, "Read"), earlier = many(4, "Earlier");
  const auto out = assistant_cards::results(db.get(), ctx, Seen::tasks(read, earlier, "overdue"), {});
  const auto& card = (*out)["read"];
  EXPECT_EQ(card["rows"].size(), 20u);
  EXPECT_EQ(card["earlier"], vx::ordered_json::array());
  EXPECT_EQ(card["more"], 9);
  EXPECT_EQ(card["heading"], "From earlier days");
  EXPECT_TRUE((*out)["changed"].is_null());

  // Earlier rows fill what the rows leave; a read whose task went away leaves it out without counting it.
  const auto small = assistant_cards::results(db.get(), ctx, Seen::tasks({read[0], 424242}, earlier, "week"), {});
  EXPECT_EQ(ids_of((*small)["read"]["rows"]), (Ids{read[0]}));
  EXPECT_EQ((*small)["read"]["earlier"].size(), 4u);
  // One row and four earlier ones make 5, under the limit of twenty; the id with no task behind it
  // does not turn up as one more.
  EXPECT_EQ((*small)["read"]["more"], 0);
}

TEST_F(ResultCards, HeadingsByView) {
  const Ids one = many(1, "Task");
  // Days count from 1 January 1970, so day 0 is that Thursday and 20151 is 4 March 2025. Views
  // match by exact case: "Today" is not "today" and falls back to the general heading.
  const struct {
    const char* view;
    std::int64_t day;
    const char* heading;
  } cases[] = {{"today", 20151, "Today, Tuesday 4 March"},
               {"today", 0, "Today, Thursday 1 January"},
               {"overview", 20151, "Your tasks"},
               {"week", 20151, "This week"},
               {"done", 20151, "Finished"},
               {"Today", 20151, "What I found"}};
  for (const auto& c : cases) {
    // Copies the context and moves just its day. As kNow lies in December 2026, a heading that
    // says 4 March shows that the date is taken from day.
    reminders::Ctx at = ctx;
    at.day = c.day;
    const auto out = assistant_cards::results(db.get(), at, Seen::tasks(one, {}, c.view), {});
    EXPECT_EQ((*out)["read"]["heading"], c.heading) << c.view << " " << c.day;
    EXPECT_EQ((*out)["read"]["view"], c.view);
  }
}

TEST_F(ResultCards, GoalAndReminderCards) {
  // These two kinds carry no ids, so their cards are filled from the database. That is why the
  // same values give no card now and a full one once goals and a reminder exist.
  const Seen goals_read{Seen::Kind::Goals, {}, {}, "all"}, reminders_read{Seen::Kind::Reminders, {}, {}, "all"};
  EXPECT_FALSE(assistant_cards::results(db.get(), ctx, goals_read, {}));
  EXPECT_FALSE(assistant_cards::results(db.get(), ctx, reminders_read, {}));

  for (int i = 0; i < 23; ++i) {
    goals::GoalInput input;
    input.name = "Goal " + std::to_string(i);
    goals::create(db.get(), input, kNow, "2026-12-15", 0, false);
  }
  // Held by value: the optional is a temporary that ends with this statement, so a reference into
  // it would dangle. Of the 23 goals, 20 are shown and 3 are counted in more.
  const auto goal_card = (*assistant_cards::results(db.get(), ctx, goals_read, {}))["read"];
  EXPECT_EQ(goal_card["heading"], "Your goals");
  EXPECT_EQ(goal_card["view"], "goals");
  EXPECT_EQ(goal_card["goals"].size(), 20u);
  EXPECT_EQ(goal_card["more"], 3);
  EXPECT_EQ(goal_card["rows"], vx::ordered_json::array());
  const auto& goal = goal_card["goals"][0];
  // The goals were made with just a name, and without a finish date there are no days left to
  // count, so both are null instead of zero.
  EXPECT_TRUE(goal["finishBy"].is_null());
  EXPECT_TRUE(goal["daysLeft"].is_null());
  for (const char* key : {"id", "name", "colour", "status", "done", "total", "open"}) EXPECT_TRUE(goal.contains(key)) << key;

  // Replaces add's "none" with a reminder at the due time itself, so the next date and time on the
  // card equal the due ones.
  add("Stretch", [](tasks::NewTask& t) {
    t.kind = "reminder";
    t.due_date = "2026-12-16";
    t.due_time = "09:00";
    t.reminder = "at_time";
  });
  const auto reminder_card = (*assistant_cards::results(db.get(), ctx, reminders_read, {}))["read"];
  EXPECT_EQ(reminder_card["heading"], "Your reminders");
  EXPECT_EQ(reminder_card["view"], "reminders");
  EXPECT_EQ(reminder_card["more"], 0);
  const auto& item = reminder_card["reminders"][0];
  EXPECT_EQ(item["title"], "Stretch");
  EXPECT_EQ(item["nextDate"], "2026-12-16");
  EXPECT_EQ(item["nextTime"], "09:00");
  EXPECT_FALSE(item["paused"].get<bool>());
  EXPECT_FALSE(item["summary"].get<std::string>().empty());
}

TEST_F(ResultCards, FreshRowsOncePerIdWithTheGoneOnesApart) {
  const std::int64_t five = add("Five", [](tasks::NewTask& t) { t.starred = true; });
  const std::int64_t three = add("Three");
  const std::int64_t binned = add("Binned");
  // A removed task keeps its row, so it comes back among the rows with the status "removed"; gone
  // is for ids with no row, like 777.
  tasks::remove_task(db.get(), binned, kNow, false);
  const auto reply = assistant_cards::fresh_rows(db.get(), ctx.day, {five, three, five, 777, binned, 777});
  // Key order is part of the reply: rows comes first, and the exact dump of the empty reply
  // further down relies on it too.
  EXPECT_EQ(reply.begin().key(), "rows");
  EXPECT_EQ(ids_of(reply["rows"]), (Ids{five, three, binned}));
  EXPECT_TRUE(reply["rows"][0]["starred"].get<bool>());
  EXPECT_EQ(reply["rows"][2]["status"], "removed");
  EXPECT_EQ(reply["gone"], vx::ordered_json::array({777}));

  EXPECT_EQ(assistant_cards::fresh_rows(db.get(), ctx.day, {}).dump(), R"({"rows":[],"gone":[]})");
  // Parentheses matter here: Ids(40, five) is forty copies of one id, while braces would make a
  // list of two. Forty are accepted and fold into a single row.
  EXPECT_EQ(assistant_cards::fresh_rows(db.get(), ctx.day, Ids(40, five))["rows"].size(), 1u);
  // Forty-one copies still name one task, yet they are refused, so the limit applies to the ids as
  // asked and not to what is left after repeats are dropped.
  EXPECT_EQ(tasks_fixture::failure_of([&] { assistant_cards::fresh_rows(db.get(), ctx.day, Ids(41, five)); }),
            "That is too many tasks to look at in one go.");
}

}  // namespace
