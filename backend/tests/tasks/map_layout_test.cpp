// The goal map layout store: the cleaning rules as a table, unusable stored values, and refusals that keep the
// stored text.
#include <gtest/gtest.h>

#include "tasks/goals_store.hpp"
#include "tasks/map_layout.hpp"
#include "tasks/tasks_fixture.hpp"

namespace {

using tasks_fixture::failure_of;

// Reading the shape happens here, before any cleaning, so JSON of the wrong form already fails in
// this helper.
map_layout::MapLayout layout(const char* json) { return map_layout::layout_from_json(vx::json::parse(json)); }

// Halves round away from zero: 2.5 becomes 3 and -7.5 becomes -8. Values past 5000 either way are
// cut to that limit. One bad key refuses the whole layout, even beside a valid "root", and an id
// may have 18 digits but not 19.
TEST(MapLayoutClean, RoundsClampsAndRefusesWhole) {
  struct Row {
    const char* in;
    const char* out;  // the cleaned layout, or the refusal
  } const rows[] = {
      {R"({"offsets":{"root":[10.4,-7.5]}})", R"({"offsets":{"root":[10,-8]}})"},
      {R"({"offsets":{"t:1":[2.5,-2.5],"s:22":[9000,-12000]}})", R"({"offsets":{"s:22":[5000,-5000],"t:1":[3,-3]}})"},
      {R"({"offsets":{"t:123456789012345678":[0,0]}})", R"({"offsets":{"t:123456789012345678":[0,0]}})"},
      {R"({"other":1})", R"({"offsets":{}})"},
      {R"({"offsets":{"cat:1":[0,0]}})", "That layout could not be saved."},
      {R"({"offsets":{"t:":[0,0]}})", "That layout could not be saved."},
      {R"({"offsets":{"t:ab":[0,0]}})", "That layout could not be saved."},
      {R"({"offsets":{"t:1234567890123456789":[0,0]}})", "That layout could not be saved."},
      {R"({"offsets":{"x:1":[0,0],"root":[1,1]}})", "That layout could not be saved."},
  };
  for (const Row& row : rows) {
    // Takes either the cleaned JSON or the refusal's message, so a single comparison serves both
    // kinds of row.
    std::string got;
    try {
      got = map_layout::layout_to_json(map_layout::clean(layout(row.in))).dump();
    } catch (const vx::Failure& failure) {
      got = failure.what();
    }
    EXPECT_EQ(got, row.out) << row.in;
  }
  // A pair with one number and offsets given as a list fail while being read. The wording is left
  // open, and only a failure is required.
  EXPECT_NE(failure_of([] { layout(R"({"offsets":{"root":[1]}})"); }), "");
  EXPECT_NE(failure_of([] { layout(R"({"offsets":[]})"); }), "");
}

class MapLayoutDb : public tasks_fixture::TasksDb {};

TEST_F(MapLayoutDb, SavesReadsResetsAndKeepsTheOldLayoutOnARefusal) {
  goals::GoalInput input;
  input.name = "Garden";
  const std::int64_t id = goals::create(db.get(), input, tasks_fixture::kNow, "2024-05-06", 0, false).goal.id;
  // A goal with nothing saved reads as an empty layout, not as a failure.
  EXPECT_EQ(map_layout::layout_to_json(map_layout::get(db.get(), id)).dump(), R"({"offsets":{}})");
  map_layout::save(db.get(), id, layout(R"({"offsets":{"t:7":[1.5,2]}})"));
  const std::string key = "SELECT value FROM meta WHERE key = 'map_layout_goal_" + std::to_string(id) + "'";
  // The stored text is the cleaned one, with 1.5 rounded to 2, and carries a "v" beside the
  // offsets.
  EXPECT_EQ(scalar(key), R"({"v":1,"offsets":{"t:7":[2,2]}})");

  std::string many = R"({"offsets":{)";
  for (int i = 1; i <= 2001; ++i) many += std::string(i > 1 ? "," : "") + "\"t:" + std::to_string(i) + "\":[0,0]";
  many += "}}";
  EXPECT_EQ(failure_of([&] { map_layout::save(db.get(), id, layout(many.c_str())); }), map_layout::kNotSaved);
  EXPECT_EQ(scalar(key), R"({"v":1,"offsets":{"t:7":[2,2]}})");
  // Cuts the text before its last entry and closes it again. That leaves exactly 2000 offsets, the
  // largest number accepted, where 2001 was refused.
  const std::string two_thousand = many.substr(0, many.rfind(",\"t:2001\"")) + "}}";
  EXPECT_EQ(map_layout::save(db.get(), id, layout(two_thousand.c_str())).offsets.size(), 2000u);

  // Another "v", text that is no JSON and an unknown key in stored text all read as empty, though
  // the same key is refused when saving.
  for (const char* broken : {R"({"v":2,"offsets":{"root":[1,1]}})", "not json", R"({"v":1,"offsets":{"q":[1,1]}})"}) {
    exec("UPDATE meta SET value = '" + std::string(broken) + "' WHERE key = 'map_layout_goal_" + std::to_string(id) +
         "'");
    EXPECT_TRUE(map_layout::get(db.get(), id).offsets.empty()) << broken;
  }
  EXPECT_TRUE(map_layout::save(db.get(), id, layout(R"({"offsets":{}})")).offsets.empty());
  // Saving an empty layout removes the row. The reset after it then finds nothing stored and must
  // still succeed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM meta WHERE key LIKE 'map_layout_goal_%'"), "0");
  map_layout::reset(db.get(), id);
  EXPECT_EQ(failure_of([&] { map_layout::get(db.get(), 999); }), "That goal no longer exists.");
  EXPECT_EQ(failure_of([&] { map_layout::reset(db.get(), 999); }), "That goal no longer exists.");
}

}  // namespace
