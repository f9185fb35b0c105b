// The staged state of a runtime job: its stored JSON, item by item, and the staging helpers.
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"

namespace {

using namespace assistant_tools2;
using assistant_agent_tools::Change;
using assistant_agent_tools::Entry;
using vx::json;

// The smallest entry that can be staged. The tests tell entries apart by id; the title matters
// only where a result names the task.
Entry complete(std::int64_t id, const std::string& title = "t") {
  Entry entry;
  entry.change.kind = Change::Kind::CompleteTask;
  entry.change.id = id;
  entry.title = title;
  return entry;
}

// Each part of the stored form is read on its own: a part that does not fit is left out and the
// rest still loads.
TEST(StagedState, StoredFormReadsPartByPart) {
  EXPECT_EQ(State{}.to_value().dump(), R"({"entries":[],"special":null})");
  // The key alone makes the special, even with the value false.
  EXPECT_TRUE(State::from_value(json::parse(R"({"special":{"planDay":false}})")).special);
  const State pause = State::from_value(json::parse(R"({"special":{"pause":{"date":"2026-10-16","time":"09:00"}}})"));
  ASSERT_TRUE(pause.special);
  EXPECT_EQ(pause.special->date, "2026-10-16");
  EXPECT_FALSE(State::from_value(json::parse(R"({"special":{"pause":{"date":1,"time":"09:00"}}})")).special);

  const State tasks = State::from_value(json::parse(R"({"seen":{"kind":"tasks"}})"));
  ASSERT_TRUE(tasks.seen);
  // A kind without ids or a view reads as an empty list with the view "all".
  EXPECT_EQ(*tasks.seen, (Seen{Seen::Kind::Tasks, {}, {}, "all"}));
  EXPECT_FALSE(State::from_value(json::parse(R"({"seen":{"kind":"notes"}})")).seen);
  // Of the four ids, 1.5 and "2" are dropped because they are not whole numbers, while -3 stays.
  // The view 7 is not text, and it does not spoil the ids.
  const State listed = State::from_value(json::parse(R"({"seen":{"kind":"tasks","ids":[1,1.5,"2",-3],"view":7},"changed":[4,"x"]})"));
  EXPECT_EQ(listed.seen->ids, (std::vector<std::int64_t>{1, -3}));
  EXPECT_EQ(listed.changed, std::vector<std::int64_t>{4});
  EXPECT_TRUE(State::from_value(json::parse("[1]")).entries.empty());

  State kept;
  kept.entries = {complete(3), complete(4)};
  json stored = kept.to_value();
  stored["entries"].push_back(json::object());  // one element that does not read
  const State back = State::from_value(stored);
  EXPECT_EQ(back.entries.size(), 2u);  // the readable ones stay
  // 500 ids go in and 400 come back, so a long list is cut on the way through the stored form.
  kept.seen = Seen::tasks(std::vector<std::int64_t>(500, 1), {}, "week");
  EXPECT_EQ(State::from_value(kept.to_value()).seen->ids.size(), 400u);
}

TEST(StagedState, SettleAndFinish) {
  State state;
  std::vector<Entry> first = {complete(3, "Milk"), complete(4, "Bread")};
  auto settled = settle(state, first);
  // Index 0 is the settled count; the other alternative is the refusal text for the model.
  ASSERT_EQ(settled.index(), 0u);
  EXPECT_EQ(std::get<Settled>(settled), 2u);
  Out out = finish(first, std::get<Settled>(settled), json::object(), "completing", {});
  EXPECT_EQ(out.receipt, "staged completing for 2 tasks (3,4), waiting for the person");
  EXPECT_EQ(out.value["staged"], 2);
  EXPECT_EQ(out.value["say"], kStagedSentence);
  EXPECT_EQ(out.touched.size(), 2u);
  EXPECT_EQ(out.touched[0].how, "staged");

  // Task 5 alone would fit, but 3 is staged already, and one clash refuses the whole call.
  EXPECT_EQ(std::get<std::string>(settle(state, {complete(5), complete(3)})),
            "Task 3 is already on the card. Put everything for it in one call.");
  EXPECT_EQ(state.entries.size(), 2u);  // nothing of the refused call is staged
  // 2 entries plus 56 make 58. Three more would be 61 and are refused, while two more reach
  // exactly 60 and pass.
  for (int i = 0; i < 56; ++i) state.entries.push_back(complete(100 + i));
  EXPECT_EQ(std::get<std::string>(settle(state, {complete(1), complete(2), complete(9)})),
            "One card holds at most 60 changes. Do the rest in a later message.");
  EXPECT_EQ(std::get<Settled>(settle(state, {complete(1), complete(2)})), 2u);
  // A special excludes ordinary changes even when the card has no entries.
  State special;
  special.special = assistant_agent_tools::Special{};
  EXPECT_EQ(std::get<std::string>(settle(special, {complete(1)})),
            "A day plan or a pause is already waiting on the card, and it cannot be mixed with other changes. Say "
            "what you did and stop.");
  EXPECT_EQ(finish({}, Settled{}, json::object(), "completing", {}).receipt, "completing: nothing to do");
}

}  // namespace
