// The agent's tool arguments, staged records, catalogue and dispatcher: the refusal sentences byte for byte, the
// JSON read whole or not at all, and the staging rules of one card.
#include <gtest/gtest.h>

#include "assistant/agent/assistant_agent_tools.hpp"
#include "common/failure.hpp"
#include "support/computer_zone.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_lifecycle.hpp"
#include "tasks/tasks_removal.hpp"

namespace assistant_agent_tools {
namespace {

using vx::json;

// Runs the callable and hands back the text of the vx::Failure it throws, or an empty string when
// nothing is thrown, so comparing with "" means "this was accepted". The callable's own result is
// dropped. Other exception types are not caught here and fail the test.
template <typename F>
std::string refusal(F&& read) {
  try {
    read();
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
  return "";
}

// Parses first and wraps second, so malformed JSON text in a test ends in the parser's own
// exception and never reaches Args.
Args args(const char* text) { return Args::of(json::parse(text)); }

TEST(AgentArgs, ObjectsAndAllowedNames) {
  // JSON null stands for a call without arguments and becomes an empty object. The other
  // non-objects below are refused as soon as they are wrapped, before any field is looked at.
  EXPECT_TRUE(Args::of(nullptr).empty());
  for (const char* bad : {"[1]", "\"x\"", "12", "true"})
    EXPECT_EQ(refusal([&] { args(bad); }), "The arguments must be an object, like {\"id\": 12}.") << bad;
  // The keys come out in sorted order, so "alpha" is named although "zeta" is written first. One
  // unknown name is reported per refusal, and the allowed names keep the order the caller gave
  // them.
  EXPECT_EQ(refusal([] { args(R"({"zeta":1,"alpha":2,"ids":[1]})").only({"ids", "due_date", "due_time"}); }),
            "\"alpha\" is not a field here. The fields are: ids, due_date, due_time.");
  // The unknown name has 40 characters and is quoted as its first 27 plus three dots, 30 in all.
  // Its value is null, which shows that a null member still counts as a field that was given.
  EXPECT_EQ(refusal([] { args(R"({"abcdefghijklmnopqrstuvwxyz0123456789ABCD":null})").only({"ids"}); }),
            "\"abcdefghijklmnopqrstuvwxyz0...\" is not a field here. The fields are: ids.");
  // With nothing allowed, the list in the sentence is empty and the full stop follows the colon
  // directly. The dispatcher tests meet the same sentence from plan_day.
  EXPECT_EQ(refusal([] { args(R"({"date":"2026-10-15"})").only({}); }),
            "\"date\" is not a field here. The fields are: .");
  EXPECT_EQ(refusal([] { args(R"({"ids":[1]})").only({"ids"}); }), "");
}

TEST(AgentArgs, TextsDatesAndTimes) {
  const Args a = args(R"({"blank":"   ","n":20261015,"d1":"2026-02-29","d2":"2028-02-29","t1":" 23:59 ",
                          "t2":"24:00","t3":"7:30","t4":"4pm","t5":"10:00:00","nul":null})");
  // A text field has three outcomes: a blank one is trimmed to "", a null or missing one gives no
  // value, and a non-text one is refused. Dates and times fold the blank case into "no value", so
  // a caller who must tell "cleared" from "not given" has to ask text() first.
  EXPECT_EQ(a.text("blank"), "");
  EXPECT_EQ(a.date("blank"), std::nullopt);
  EXPECT_EQ(a.time("blank"), std::nullopt);
  EXPECT_EQ(a.text("nul"), std::nullopt);
  EXPECT_EQ(a.text("missing"), std::nullopt);
  // The number 20261015 looks like a date, yet it is not turned into text. The type is checked
  // before the shape, so date() gives the same sentence as text().
  EXPECT_EQ(refusal([&] { a.text("n"); }), "n must be text.");
  EXPECT_EQ(refusal([&] { a.date("n"); }), "n must be text.");
  // The calendar is checked as well as the pattern: 2026 has no 29 February, while 2028 is a leap
  // year and passes below.
  EXPECT_EQ(refusal([&] { a.date("d1"); }), "d1 must be a date like 2026-10-15.");
  EXPECT_EQ(a.date("d2"), "2028-02-29");
  // Blanks around the time are trimmed before it is checked, and the trimmed form is what comes
  // back.
  EXPECT_EQ(a.time("t1"), "23:59");
  // The four near misses are an hour past 23, a missing leading zero, a twelve-hour form and a
  // time with seconds.
  for (const char* bad : {"t2", "t3", "t4", "t5"})
    EXPECT_EQ(refusal([&] { a.time(bad); }), std::string(bad) + " must be a 24-hour time like 16:00.");
}

TEST(AgentArgs, NumbersIdsAndIdLists) {
  // One input as JSON text and the number as_int must give for it; an empty n means the value is
  // not a whole number.
  struct Case {
    const char* value;
    std::optional<std::int64_t> n;
  };
  // Numbers and text take different paths at the edges. The number 1e300 is whole but too large
  // and is held at INT64_MAX, while the text 9223372036854775808, one more than INT64_MAX, gives
  // no value. INT64_MIN as text just fits. Text may have blanks and a sign, but no exponent, hex
  // form or trailing words.
  for (const Case& c : {Case{"12", 12}, Case{"-3", -3}, Case{"12.0", 12}, Case{"\" +7 \"", 7}, Case{"\"-3\"", -3},
                        Case{"12.5", std::nullopt}, Case{"\"\"", std::nullopt}, Case{"\"1e3\"", std::nullopt},
                        Case{"\"0x1F\"", std::nullopt}, Case{"\"12 tasks\"", std::nullopt}, Case{"true", std::nullopt},
                        Case{"null", std::nullopt}, Case{"[1]", std::nullopt}, Case{"1e300", INT64_MAX},
                        Case{"\"9223372036854775808\"", std::nullopt}, Case{"\"-9223372036854775808\"", INT64_MIN}})
    EXPECT_EQ(as_int(json::parse(c.value)), c.n) << c.value;

  EXPECT_EQ(args(R"({"id":" 42 "})").need_id(), 42);
  // A missing id and an unreadable one get different sentences, so the model learns whether to add
  // the field or correct it.
  EXPECT_EQ(refusal([] { args("{}").need_id(); }), "id is missing. Give the task's id.");
  EXPECT_EQ(refusal([] { args(R"({"id":4.5})").need_id(); }), "id must be a whole number.");
  EXPECT_EQ(refusal([] { args(R"({"limit":"ten"})").uint("limit"); }), "limit must be a whole number.");
  // Negative numbers pass through uint() unchanged. Bringing them into range is left to the tool:
  // list_tasks answers an offset of -5 with 0, as ListingTasks checks.
  EXPECT_EQ(args(R"({"offset":-5})").uint("offset"), -5);

  // Duplicates are dropped after conversion, so 12, "12" and 12.0 count as one task.
  EXPECT_EQ(args(R"({"ids":[12,"12",12.0,14]})").ids(), (std::vector<std::int64_t>{12, 14}));
  // A bare value in place of a list is read as a list of one.
  EXPECT_EQ(args(R"({"ids":"12"})").ids(), (std::vector<std::int64_t>{12}));
  EXPECT_EQ(refusal([] { args("{}").ids(); }), "ids is missing. Give a list of task ids, like [12, 14].");
  EXPECT_EQ(refusal([] { args(R"({"ids":[]})").ids(); }), "ids is empty. Give at least one task id.");
  EXPECT_EQ(refusal([] { args(R"({"ids":[12,"x"]})").ids(); }), "ids must hold task ids, which are whole numbers.");
  json many = json::array();
  // Sixty-one different ids are one over the limit of 60.
  for (int i = 1; i <= 61; ++i) many.push_back(i);
  EXPECT_EQ(refusal([&] { Args::of({{"ids", many}}).ids(); }), "That is more than 60 tasks at once. Do them in groups.");
  // Overwriting the last id with 1 leaves 61 items but 60 different ones, and the list is
  // accepted. The limit therefore applies after duplicates are dropped, not to the raw length.
  many[60] = 1;
  EXPECT_EQ(Args::of({{"ids", many}}).ids().size(), 60u);
  // Now 62 items, 60 different ids and one word: the answer is about the bad item, not about the
  // size.
  many.push_back("x");
  EXPECT_EQ(refusal([&] { Args::of({{"ids", many}}).ids(); }), "ids must hold task ids, which are whole numbers.");
}

TEST(AgentArgs, ValueChecks) {
  // Priority is trimmed and its case is ignored. Both "none" and an empty text mean no priority
  // and come back as an empty optional.
  EXPECT_EQ(priority_ok("HIGH "), "high");
  EXPECT_EQ(priority_ok("NoNe"), std::nullopt);
  EXPECT_EQ(priority_ok(""), std::nullopt);
  EXPECT_EQ(refusal([] { priority_ok("urgent"); }), "priority must be high, medium or low.");

  // Reminder is trimmed as well, but its case counts, so "At_Time" is refused below. An empty text
  // comes back as "" here, unlike the empty optional that priority_ok gives.
  EXPECT_EQ(reminder_ok(" at_time "), "at_time");
  EXPECT_EQ(reminder_ok(""), "");
  EXPECT_EQ(refusal([] { reminder_ok("At_Time"); }),
            "reminder must be one of: none, at_time, 5_min_before, 10_min_before, 15_min_before, 30_min_before, "
            "1_hour_before, 2_hours_before, day_before.");

  // Stars may be given as a boolean, as 1 or 0, or in words with blanks and case ignored. Null, an
  // empty text and a dash all mean no star.
  for (const char* yes : {"true", "1", "\" Important \"", "\"on\""}) EXPECT_TRUE(star_ok(json::parse(yes))) << yes;
  for (const char* no : {"null", "false", "0", "\"Not Starred\"", "\"\"", "\"-\"", "\"unstar\""})
    EXPECT_FALSE(star_ok(json::parse(no))) << no;
  // The float 1.0 is refused although as_int takes 12.0 as whole: this check wants an integer that
  // is exactly 0 or 1.
  for (const char* bad : {"1.0", "2", "-1", "\"maybe\"", "[]", "{}"})
    EXPECT_EQ(refusal([&] { star_ok(json::parse(bad)); }), "starred must be true or false.") << bad;

  // 1440 minutes is a full day and the last length accepted; 0 and 1441 are the nearest values
  // outside the range. Numbers written as text are accepted too.
  EXPECT_EQ(length_ok(1440), 1440);
  EXPECT_EQ(length_ok("90"), 90);
  for (const json& bad : {json(0), json(1441), json("an hour")})
    EXPECT_EQ(refusal([&] { length_ok(bad); }), "length_min must be a number of minutes from 1 to 1440.");

  // The words may come in another order than in the title and may be cut short, but all of them
  // must be found: "rep month" fails on "month". A blank search fits any title.
  EXPECT_TRUE(words_fit("Weekly report", "rep wee"));
  EXPECT_TRUE(words_fit("Weekly report", "  "));
  EXPECT_FALSE(words_fit("Weekly report", "rep month"));
  // Case is folded beyond ASCII; a plain byte-wise lower-casing would leave É and é different.
  EXPECT_TRUE(words_fit("ÉCOLE", "éco"));

  EXPECT_FALSE(is_change("list_tasks"));
  // The lookup is exact, so a misspelt change tool is reported as no change. Ask this about names
  // that the dispatcher would accept.
  EXPECT_FALSE(is_change("Create_tasks"));
  EXPECT_TRUE(is_change("plan_day"));
}

TEST(AgentArgs, ShortTextsAndNameLists) {
  const std::string hundred(100, 'a');
  // The limit includes the three dots: 87 letters plus 3 make 90. A text of exactly 90 stays
  // whole.
  EXPECT_EQ(short_text(hundred, 90), std::string(87, 'a') + "...");
  EXPECT_EQ(short_text(std::string(90, 'a'), 90), std::string(90, 'a'));
  // Length is counted in characters, not bytes. Five é take ten bytes in UTF-8 and still fit a
  // limit of 5; six are cut to two plus the dots, with no character split.
  EXPECT_EQ(short_text("ééééé", 5), "ééééé");
  EXPECT_EQ(short_text("éééééé", 5), "éé...");
  // The dots are never shortened, so with a limit under 3 the result is longer than the limit.
  EXPECT_EQ(short_text("abcd", 2), "...");

  // This phrase ends the refusals for an unknown goal or category when there are none to offer;
  // AgentNames shows it in place.
  EXPECT_EQ(list_of({}), "none yet");
  std::vector<std::pair<std::int64_t, std::string>> names;
  // Of 25 names the first 20 are listed, so the text ends at "Goal 19" with no mention of the
  // rest. Each name is cut at 40 characters, which turns the 45 x's into 37 and three dots.
  for (int i = 0; i < 25; ++i) names.emplace_back(i, "Goal " + std::to_string(i));
  names[0].second = std::string(45, 'x');
  const std::string listed = list_of(names);
  EXPECT_TRUE(listed.starts_with("\"" + std::string(37, 'x') + "...\", \"Goal 1\""));
  EXPECT_TRUE(listed.ends_with("\"Goal 19\""));
}

// ---- Records ----

Entry update_entry(std::int64_t id) {
  // Builds a small edit whose id and title follow the argument. The record tests use it as a valid
  // sample; the staging tests use it to fill a card without touching the database, since the tasks
  // it names need not exist there.
  Entry entry;
  entry.change.kind = Change::Kind::UpdateTask;
  entry.change.id = id;
  entry.change.patch = {{"title", "New"}};
  entry.title = "Task " + std::to_string(id);
  entry.lines = {line("Title", "New", "Before: Old")};
  entry.what = "edit";
  return entry;
}

TEST(AgentRecords, EveryKeyIsWrittenAndListsReadWhole) {
  // The goal has no id and carries one default task, which brings a nested record and an unset
  // finish date into the round trip.
  Entry goal;
  goal.change.kind = Change::Kind::CreateGoal;
  goal.change.name = "Run a 10k";
  goal.change.tasks = {tasks::NewTask{}};
  goal.title = "Run a 10k";
  goal.what = "goal";
  const json written = entries_json({update_entry(4), goal});
  // Values that are not set are written as null, not left out, and the keys are sorted, so this
  // comparison is sensitive to a renamed, added or missing member.
  EXPECT_EQ(written[0].dump(),
            R"({"change":{"id":4,"kind":"updateTask","patch":{"title":"New"},"status":null},"included":true,)"
            R"("lines":[{"label":"Title","note":"Before: Old","value":"New"}],"note":null,"title":"Task 4",)"
            R"("warn":null,"what":"edit"})");
  EXPECT_EQ(written[1]["change"]["finish_by"], nullptr);
  // A default task is still written with all 23 of its members. Adding a member to the written
  // task changes this count.
  EXPECT_EQ(written[1]["change"]["tasks"][0].size(), 23u);
  const auto back = entries_from_json(written);
  ASSERT_EQ(back.size(), 2u);
  // The comparison is made on the JSON, so it proves that writing, reading and writing again loses
  // nothing that is written. A member that the writer skips would go unnoticed.
  EXPECT_EQ(entries_json(back), written);
  EXPECT_TRUE(entries_from_json(json::array()).empty());
  EXPECT_EQ(entries_json({}), json::array());
}

TEST(AgentRecords, WhatDoesNotRead) {
  const json good = to_json(update_entry(4));
  // Makes a list of one good record followed by one altered record. The good one stands first so
  // that a reader which returned what it had read so far would fail here: one bad record must
  // refuse the whole list.
  auto with = [&](const char* pointer, json value) {
    json entry = good;
    // A discarded value is the signal to remove the member. Removal uses the last part of the
    // pointer on the top level of the record, so it works for "/title" but not for a member inside
    // "change".
    if (value.is_discarded()) entry.erase(json::json_pointer(pointer).back());
    else entry[json::json_pointer(pointer)] = value;
    return json::array({to_json(update_entry(9)), entry});
  };
  const json drop = json(json::value_t::discarded);
  // Stored records are read more strictly than tool arguments. The ids 12.0 and "12" are refused
  // here, though as_int accepts both, and the kind must have its exact spelling, "createTask",
  // with no other case or underscores.
  for (const auto& [pointer, value] :
       std::vector<std::pair<const char*, json>>{{"/change/kind", "CreateTask"},
                                                 {"/change/kind", "create_task"},
                                                 {"/change/kind", 1},
                                                 {"/change/id", 12.0},
                                                 {"/change/id", "12"},
                                                 {"/included", "yes"},
                                                 {"/title", drop},
                                                 {"/lines", "none"},
                                                 {"/note", 3}}) {
    EXPECT_FALSE(refusal([&] { entries_from_json(with(pointer, value)); }).empty()) << pointer << value;
  }
  // A completion must carry its note inside "change". Left out, as here, or null, as in the next
  // step, it is refused; an empty text is how "no note" is written.
  json complete = {{"change", {{"kind", "completeTask"}, {"id", 3}}}, {"included", true}, {"title", "T"},
                   {"lines", json::array()}, {"what", "done"}};
  EXPECT_FALSE(refusal([&] { entries_from_json(json::array({complete})); }).empty());
  complete["change"]["note"] = nullptr;
  EXPECT_FALSE(refusal([&] { entries_from_json(json::array({complete})); }).empty());
  complete["change"]["note"] = "";
  // Unknown members do not stop the reading, but they are not kept: "extra" is gone when the
  // record is written again.
  complete["extra"] = 1;
  // The list of lines must be an array, but its items are passed through untouched whatever their
  // type.
  complete["lines"] = {"plain", 3};
  const auto read = entries_from_json(json::array({complete}));
  EXPECT_EQ(to_json(read[0]).contains("extra"), false);
  EXPECT_EQ(to_json(read[0])["lines"], json({"plain", 3}));
  // The record's own note may be missing and then reads as no value, unlike the note inside a
  // completion.
  EXPECT_EQ(read[0].note, std::nullopt);

  // An empty task object reads with default values, so a title is not demanded at this stage. Code
  // that uses the record cannot count on a non-empty title just because it was read.
  json bare_task = {{"change", {{"kind", "createTask"}, {"task", json::object()}}}, {"included", false},
                    {"title", ""}, {"lines", json::array()}, {"what", "new"}};
  EXPECT_EQ(entries_from_json(json::array({bare_task}))[0].change.task.title, "");
}

// ---- Catalogue ----

TEST(AgentCatalogue, TextNamesAndArgumentSummaries) {
  const std::string text = catalogue();
  EXPECT_TRUE(text.starts_with("Read tools (they answer at once):\n- list_tasks(range, from, to, status, category, "
                               "goal, text, limit, offset): open tasks as rows with ids."));
  // The line breaks on both sides pin the whole line, so no argument or extra words can slip in
  // unnoticed.
  EXPECT_NE(text.find("\n- list_goals(): goals in progress with ids, finish-by date and counts.\n"), std::string::npos);
  EXPECT_NE(text.find("(\"next friday 4pm\")"), std::string::npos);
  // The text ends without a line break, which is why the last change tool is missing from the
  // second count below.
  EXPECT_TRUE(text.ends_with("- plan_day(): picks today's three and what to move to tomorrow. Cannot be mixed with "
                             "other changes."));
  const auto change_header = text.find("Change tools (each one only proposes; the person presses a card to make it real):\n");
  ASSERT_NE(change_header, std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.begin() + change_header, '\n'), 11);  // the header and 10 read tools
  EXPECT_EQ(std::count(text.begin() + change_header, text.end(), '\n'), 11);    // the header and 10 of 11 change lines
  // The ten read tools and eleven change tools make 21. A new tool changes kToolCount, one of the
  // two line counts above, and the list of names in RoutesOnlyTheExactNames.
  EXPECT_EQ(names().size(), kToolCount);
  EXPECT_EQ(names().front(), "list_tasks");
  EXPECT_EQ(names().back(), "plan_day");

  struct Case {
    const char* args;
    const char* summary;
  };
  // The summary sorts the names and stops after eight. A list shows its length, as in ids[2]. A
  // short value is shown for some fields: "to" with 24 letters appears in full, "status" with 25
  // by name alone. The note and the title give their names even when short, so their words stay
  // out of the summary. Anything but an object gives an empty text.
  for (const Case& c : {
           Case{R"({"ids":[4,7],"due_date":"2026-10-16"})", "due_date=2026-10-16, ids[2]"},
           Case{R"({"limit":20,"id":12,"range":"today","starred":true})", "id=12, limit=20, range=today, starred"},
           Case{R"({"status":"abcdefghijklmnopqrstuvwxy","to":"abcdefghijklmnopqrstuvwx"})",
                "status, to=abcdefghijklmnopqrstuvwx"},
           Case{R"({"note":"short","title":"x","with":null,"date":{"a":1}})", "date, note, title, with"},
           Case{R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10})", "a, b, c, d, e, f, g, h"},
           Case{R"([1,2])", ""}, Case{"null", ""}, Case{R"("text")", ""}})
    EXPECT_EQ(args_summary(json::parse(c.args)), c.summary) << c.args;
}

// ---- The dispatcher ----

class AgentDispatcher : public ::testing::Test {
 protected:
  // Each test gets its own fixture, and with it a new database file with the schema in place. The
  // members already exist when this runs, so env was built while db was still null; that is why
  // tests that reach the database begin with env.db = db.
  void SetUp() override {
    sqlite3_open((dir.path() / "tasks.sqlite").c_str(), &db);
    tasks::init_schema(db);
  }
  // Runs before the members are destroyed, so the database is closed while its directory object
  // still exists.
  void TearDown() override { sqlite3_close(db); }
  // Creates a task at 09:00 on 2026-10-15 and, when done is set, completes it one minute later on
  // the same day. It goes through the real task functions, so the finished tasks have the
  // completion data that the tools read back.
  std::int64_t add(const std::string& title, bool done = false, std::optional<std::int64_t> parent = std::nullopt,
                   std::optional<std::string> status = std::nullopt) {
    tasks::NewTask record;
    record.title = title;
    record.parent_id = parent;
    record.status = status;
    const std::int64_t id = tasks::create_task_with(db, record, "2026-10-15 09:00:00", 0, false).id;
    if (done) tasks::complete_task(db, id, {}, "2026-10-15 09:01:00", "2026-10-15", 0, false);
    return id;
  }
  // Goes through the same entry point for all tools. The staged state is shared by the calls of
  // one test, so an earlier proposal affects what later calls may do.
  ToolResult call(const std::string& name, const char* args) { return run(env, staged, name, json::parse(args)); }
  // A refusal comes out of run() as plain text and a success as JSON, dumped here with sorted
  // keys. Direct calls such as stage_entries throw instead, which is why those are wrapped in
  // refusal().
  static std::string text_of(const ToolResult& result) {
    return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : std::get<json>(result).dump();
  }

  test_support::TempDir dir;
  sqlite3* db = nullptr;
  // Must be declared before env, which is built from it. Tests later change this clock or replace
  // it, and the tools called through env see the new time.
  reminders::Ctx ctx = reminders::Ctx::create("2026-10-15 09:00:00", 0);
  ToolEnv env{nullptr, ctx, 1800};
  Staged staged;
};

TEST_F(AgentDispatcher, RoutesOnlyTheExactNames) {
  env.db = db;
  const std::string all =
      "list_tasks, get_task, search_completed, list_goals, get_goal, list_reminders, week_report, find_free_time, "
      "parse_when, list_categories, create_tasks, update_tasks, move_tasks, complete_tasks, reopen_tasks, "
      "remove_tasks, create_goal, add_to_goal, create_reminder, pause_followups, plan_day";
  // The arguments are checked before the name: an unknown tool called with a list is told about
  // the list.
  EXPECT_EQ(text_of(call("no_such_tool", "[1]")), "The arguments must be an object, like {\"id\": 12}.");
  EXPECT_EQ(text_of(call("list_goals", "\"x\"")), "The arguments must be an object, like {\"id\": 12}.");
  // Case, a leading blank and a hyphen each make a name unknown; nothing is trimmed or folded.
  for (const char* near : {"List_tasks", " list_tasks", "list-tasks"})
    EXPECT_EQ(text_of(call(near, "{}")), "There is no tool called \"" + std::string(near) + "\". The tools are: " + all + ".");
  // Null counts as empty arguments, so this call gets as far as the name, which is quoted as 37
  // letters plus three dots.
  const std::string sixty(60, 'q');
  EXPECT_EQ(text_of(call(sixty, "null")),
            "There is no tool called \"" + std::string(37, 'q') + "...\". The tools are: " + all + ".");
  EXPECT_EQ(text_of(call("get_task", R"({"id":1})")), "There is no task with id 1.");
  EXPECT_EQ(text_of(call("plan_day", R"({"date":"2026-10-15"})")),
            "\"date\" is not a field here. The fields are: .");
  EXPECT_TRUE(staged.empty());
}

TEST_F(AgentDispatcher, StagesWholeCallsWithinOneCard) {
  env.db = db;
  staged.entries.push_back(update_entry(1));
  // "staged" counts the entries of this call and "onCard" the whole card: one entry was there and
  // two are added, so 2 and 3.
  const json ok = stage_entries(staged, {update_entry(2), update_entry(3)});
  EXPECT_EQ(ok, json::parse(R"({"ok":true,"staged":2,"onCard":3,"note":"Staged. The person will see it as a card )"
                            R"(and press it. Nothing is saved until they do."})"));
  // Task 9 would be new, but task 2 is already on the card, so the whole call is refused. The size
  // check further down shows that task 9 was not left behind.
  EXPECT_EQ(refusal([&] { stage_entries(staged, {update_entry(9), update_entry(2)}); }),
            "Task 2 is already part of this card. Put everything for it in one call.");
  // Seven refusals and one good entry: the first five sentences are given in full, the other two
  // become "And 2 more.", and the good entry is not staged either.
  std::vector<EntryOrRefusal> missing;
  for (int id = 11; id <= 17; ++id) missing.emplace_back("There is no task with id " + std::to_string(id) + ".");
  missing.insert(missing.begin(), update_entry(20));
  EXPECT_EQ(refusal([&] { stage_entries(staged, missing); }),
            "There is no task with id 11. There is no task with id 12. There is no task with id 13. There is no task "
            "with id 14. There is no task with id 15. And 2 more.");
  EXPECT_EQ(staged.entries.size(), 3u);

  // Three edits are waiting, and a day plan has to be alone on its card.
  EXPECT_EQ(text_of(call("plan_day", "{}")), "A day plan cannot be mixed with other changes. Propose it on its own.");
  // The arguments are the entries already on the card, whether a plan or pause is proposed, and
  // how many entries are to be added. 59 + 1 reaches the limit of 60 exactly; 59 + 2 passes it.
  EXPECT_EQ(refusal([&] { room(59, false, 1); }), "");
  EXPECT_EQ(refusal([&] { room(59, false, 2); }),
            "One card holds at most 60 changes. Propose the rest in a later message.");
  // A plan or pause closes the card even when it holds no entries.
  EXPECT_EQ(refusal([&] { room(0, true, 1); }),
            "A day plan or a pause is already proposed in this turn, and it cannot be mixed with other changes. Say "
            "what you did and stop.");
}

TEST_F(AgentDispatcher, OpenTasksOnly) {
  const std::int64_t open = add("Water the ferns"), done = add("Pay the bill", true);
  // open_task returns the record or throws, with separate sentences for a finished task and an
  // unknown id. Tools can use the result without checking the state again.
  EXPECT_EQ(open_task(db, open).title, "Water the ferns");
  EXPECT_EQ(refusal([&] { open_task(db, done); }), "Task " + std::to_string(done) + " is finished already.");
  EXPECT_EQ(refusal([&] { open_task(db, 999); }), "There is no task with id 999.");
}

TEST_F(AgentDispatcher, CompletionsAndReopenings) {
  env.db = db;
  const std::int64_t working = add("Write the report", false, std::nullopt, "in_progress");
  add("Outline", false, working);
  add("Draft", false, working);
  const std::int64_t done = add("Pay the bill", true), removed = add("Old idea");
  tasks::remove_task(db, removed, "2026-10-15 09:02:00", false);
  const std::string w = std::to_string(working), d = std::to_string(done), r = std::to_string(removed);

  // One letter over the limit of 400 is enough for a refusal.
  EXPECT_EQ(text_of(call("complete_tasks", ("{\"ids\":[" + w + "],\"note\":\"" + std::string(401, 'n') + "\"}").c_str())),
            "A note can be at most 400 letters.");
  // The open task in the same call is not staged when the finished one is refused, and the
  // sentence names just the task at fault.
  EXPECT_EQ(text_of(call("complete_tasks", ("{\"ids\":[" + d + "," + w + "]}").c_str())),
            "Task " + d + " is finished already.");
  EXPECT_TRUE(staged.entries.empty());
  const std::string note(400, 'n');
  // With its two blanks the note is 402 letters long and still passes, so the limit applies after
  // trimming. The trimmed text is also what the record below holds.
  ASSERT_EQ(text_of(call("complete_tasks", ("{\"ids\":[" + w + "],\"note\":\" " + note + " \"}").c_str())),
            R"({"note":"Staged. The person will see it as a card and press it. Nothing is saved until they do.",)"
            R"("ok":true,"onCard":1,"staged":1})");
  const Entry& completion = staged.entries[0];
  EXPECT_EQ(to_json(completion.change), json({{"id", working}, {"kind", "completeTask"}, {"note", note}}));
  EXPECT_EQ(completion.what, "done");
  EXPECT_EQ(completion.title, "Write the report");
  // The card line shortens the note to 80 characters, 77 plus the dots, while the change keeps all
  // 400. The count of open steps warns that they will be finished along with the task.
  EXPECT_EQ(json(completion.lines),
            json({line("Status", "Done", "Before: In progress"), line("Steps", "2 open", "They are finished with it"),
                  line("Note", std::string(77, 'n') + "...")}));
  EXPECT_EQ(text_of(call("complete_tasks", ("{\"ids\":[" + w + "]}").c_str())),
            "Task " + w + " is already part of this card. Put everything for it in one call.");

  // The first task is already staged for completion and yet counts as not finished, because
  // staging saves nothing. The removed task gets the same sentence, not one about its removal.
  for (const std::string& open : {w, r})
    EXPECT_EQ(text_of(call("reopen_tasks", ("{\"ids\":[" + open + "]}").c_str())),
              "Task " + open + " is not finished, so there is nothing to open again.");
  // Each unknown id gets its own sentence, joined by a blank.
  EXPECT_EQ(text_of(call("reopen_tasks", R"({"ids":[998,999]})")),
            "There is no task with id 998. There is no task with id 999.");
  // A reopening may share the card with the completion staged earlier, so the card now holds two.
  ASSERT_EQ(std::get<json>(call("reopen_tasks", ("{\"ids\":[" + d + "]}").c_str()))["onCard"], 2);
  EXPECT_EQ(staged.entries[1].what, "reopen");
  EXPECT_EQ(json(staged.entries[1].lines), json({line("Status", "To do", "Before: Done")}));
}

TEST_F(AgentDispatcher, WhenPhrasesAndRepeats) {
  // 2026-10-15 is a Thursday; the context's clock reads 09:00.
  for (const char* blank : {R"({"text":"   "})", R"({"text":null})", "{}"})
    EXPECT_EQ(text_of(call("parse_when", blank)), "text is missing. Give the words to read, like \"next friday 4pm\".");
  EXPECT_EQ(text_of(call("parse_when", R"({"words":"x"})")), "\"words\" is not a field here. The fields are: text.");
  // Said on a Thursday, "next friday" is the Friday of the following week, the 23rd, and not
  // tomorrow, the 16th.
  const json friday = std::get<json>(call("parse_when", R"({"text":"next friday 4pm"})"));
  EXPECT_EQ(friday["dueDate"], "2026-10-23");
  EXPECT_EQ(friday["dueTime"], "16:00");
  EXPECT_EQ(friday["repeat"], nullptr);
  EXPECT_EQ(friday["isReminder"], false);
  // The answer has ten members here, and one without a value, like "repeat", is present as null.
  EXPECT_EQ(friday.size(), 10u);
  EXPECT_FALSE(std::get<json>(call("parse_when", R"({"text":"every monday at 9am"})"))["repeat"].is_null());

  // A bare weekday name is enough for a weekly repeat.
  const auto monday = repeat_of(ctx, "Monday");
  EXPECT_EQ(monday.kind, "weekly");
  EXPECT_EQ(repeat_of(ctx, " daily ").kind, "daily");
  // An object with a kind is accepted beside words. An empty object is not, and gets the sentence
  // about wrong types below instead of the one about unreadable words.
  EXPECT_EQ(repeat_of(ctx, json{{"kind", "monthly_day"}, {"monthDay", 3}}).kind, "monthly_day");
  EXPECT_EQ(refusal([&] { repeat_of(ctx, "whenever I feel like it"); }),
            "I could not read that repeat. Use words like daily, every weekday, every monday, monthly.");
  for (const json& bad : {json(nullptr), json(3), json::object()})
    EXPECT_EQ(refusal([&] { repeat_of(ctx, bad); }), "repeat must be words like \"every monday\".") << bad;
}

TEST(AgentRead, PagesFitTheirBudget) {
  std::vector<json> rows;
  for (int i = 0; i < 30; ++i) rows.push_back({{"t", std::string(10, 'a' + i % 26)}});
  // All rows have the same length, 18 bytes, so the budgets below can be worked out exactly.
  const std::size_t one = rows[0].dump().size();  // {"t":"aaaaaaaaaa"}
  // The size of an array of n rows: two brackets, the rows, and the commas between them. For three
  // rows that is 2 + 54 + 2 = 58.
  auto fits = [&](std::size_t n) { return 2 + n * one + (n - 1); };
  // All 30 rows would take 2 + 540 + 29 = 571 bytes, far below 1800, so it is the limit of 25 rows
  // that stops the page here.
  EXPECT_EQ(page(1800, rows, 30, 0, json::object())["shown"], 25);
  EXPECT_EQ(page(fits(3), rows, 30, 0, json::object())["shown"], 3);
  // One byte less than three rows need drops the whole third row; rows are not cut.
  EXPECT_EQ(page(fits(3) - 1, rows, 30, 0, json::object())["shown"], 2);
  const json shown = page(fits(3), rows, 40, 5, {{"today", "2026-10-15"}, {"more", "mine"}});
  EXPECT_EQ(shown["more"], "mine");  // a base member replaces the page's own
  EXPECT_EQ(shown["today"], "2026-10-15");
  // What is left is the total minus the offset minus the rows shown: 40 - 5 - 3 = 32. With a total
  // of 4 this would fall below zero and is held at 0.
  EXPECT_EQ(page(fits(3), rows, 40, 5, json::object())["more"], 32);
  EXPECT_EQ(page(fits(3), rows, 4, 5, json::object())["more"], 0);
  // The first row is shown even when it alone is over the budget, so a page over existing rows is
  // not empty and paging can move on.
  const json single = page(5, {json{{"t", std::string(5000, 'z')}}}, 1, 0, json::object());
  EXPECT_EQ(single["shown"], 1);
  EXPECT_EQ(single["rows"].size(), 1u);
  EXPECT_EQ(page(5, rows, 30, 0, json::object())["shown"], 1);
  EXPECT_EQ(page(5, {}, 0, 0, json::object()), json::parse(R"({"more":0,"offset":0,"rows":[],"shown":0,"total":0})"));
}

TEST_F(AgentDispatcher, RowsRemindersAndTheWeek) {
  env.db = db;
  tasks::NewTask record;
  record.title = std::string(100, 't');
  record.due_date = "2026-10-16";
  record.priority = "high";
  const std::int64_t parent = tasks::create_task_with(db, record, "2026-10-15 09:00:00", 0, false).id;
  const json parent_row = row(*tasks::get_task(db, parent));
  // A row leaves out members without a value, such as stepOf here, while stored records write
  // null. The title is cut at 90 characters.
  EXPECT_EQ(parent_row, json({{"id", parent}, {"title", std::string(87, 't') + "..."}, {"status", "todo"},
                              {"due", "2026-10-16"}, {"priority", "high"}}));
  const std::int64_t step = add("Outline", false, parent);
  // A step names its parent by title, cut at 50 characters: 47 plus the dots.
  EXPECT_EQ(row(*tasks::get_task(db, step))["stepOf"], std::string(47, 't') + "...");

  const std::int64_t done = add("Water the ferns", true);
  // A task completed without a note gives no value, not an empty text. A long note is cut at 160
  // characters, 157 plus the dots.
  EXPECT_EQ(completion_note(db, done), std::nullopt);
  tasks::CompleteInput with_note;
  with_note.note = std::string(200, 'n');
  const std::int64_t noted = add("Pay rent");
  tasks::complete_task(db, noted, with_note, "2026-10-15 09:03:00", "2026-10-15", 0, false);
  EXPECT_EQ(completion_note(db, noted), std::string(157, 'n') + "...");

  tasks::NewTask reminder;
  reminder.title = "Take pills";
  reminder.kind = "reminder";
  reminder.due_date = "2026-10-16";
  reminder.due_time = "08:00";
  const std::int64_t item = tasks::create_task_with(db, reminder, "2026-10-15 09:00:00", 0, false).id;
  // This tool takes no notice of unknown fields, unlike week_report below. The total of 1 shows
  // that ordinary tasks are not counted among the reminders.
  const json listed = std::get<json>(call("list_reminders", R"({"anything":1})"));
  EXPECT_EQ(listed["total"], 1);
  EXPECT_EQ(listed["rows"][0]["id"], item);
  EXPECT_EQ(listed["rows"][0]["nextDate"], "2026-10-16");
  EXPECT_EQ(listed["rows"][0]["paused"], false);

  // The value must match in case, though list_tasks accepts "Today" for its range.
  EXPECT_EQ(text_of(call("week_report", R"({"week":"Last"})")), "week must be this or last.");
  EXPECT_EQ(text_of(call("week_report", R"({"when":"last"})")), "\"when\" is not a field here. The fields are: week.");
}

TEST(AgentNames, OneTiedOrNone) {
  const std::vector<std::pair<std::int64_t, std::string>> goals = {{1, "Run a 10k"}, {2, "Learn Spanish"}, {3, "Run a 5k"}};
  // Case is ignored when matching, and the id comes back, not the name. The first two arguments
  // are the singular and plural words used in the refusals.
  EXPECT_EQ(named("goal", "goals", "learn spanish", goals), 2);
  EXPECT_EQ(refusal([&] { named("goal", "goals", "Bake bread", goals); }),
            "There is no goal called \"Bake bread\". The goals are: \"Run a 10k\", \"Learn Spanish\", \"Run a 5k\".");
  EXPECT_EQ(refusal([&] { named("category", "categories", "Work", {}); }),
            "There is no category called \"Work\". The categories are: none yet.");
  // Two names that differ in case alone both fit "HOME", and the call is refused with both named,
  // not settled by picking the first.
  const std::vector<std::pair<std::int64_t, std::string>> twins = {{4, "Home"}, {5, "home"}};
  EXPECT_EQ(refusal([&] { named("category", "categories", "HOME", twins); }),
            "More than one category fits \"HOME\": \"Home\", \"home\". Use its full name.");
}

TEST_F(AgentDispatcher, FreeTimeOfTheWorkingDay) {
  env.db = db;
  // Adds a task that takes up time: it starts at its due time and lasts for its timebox, so 10:30
  // with 90 minutes ends at 12:00.
  auto timed = [&](const std::string& date, const std::string& time, std::optional<std::int64_t> minutes) {
    tasks::NewTask record;
    record.title = "At " + time;
    record.due_date = date;
    record.due_time = time;
    record.timebox_min = minutes;
    tasks::create_task_with(db, record, "2026-10-15 07:00:00", 0, false);
  };
  timed("2026-10-16", "10:00", 60);
  timed("2026-10-16", "10:30", 90);  // merged with the one before: 10:00 to 12:00
  // Runs past midnight, to 00:30. It is listed as busy but lies outside the working day and leaves
  // the free time as it was.
  timed("2026-10-16", "23:30", 60);
  const json tomorrow = std::get<json>(call("find_free_time", R"({"date":"2026-10-16","minutes":"30"})"));
  EXPECT_EQ(tomorrow["workday"], "09:00 to 18:00");
  EXPECT_EQ(tomorrow["busy"], json::parse(R"([{"end":"12:00","start":"10:00"},{"end":"00:30","start":"23:30"}])"));
  // The gaps are cut to the working day: 09:00 to 10:00 is 60 minutes, and 12:00 to 18:00 is 360.
  EXPECT_EQ(tomorrow["free"], json::parse(R"([{"end":"10:00","minutes":60,"start":"09:00"},)"
                                          R"({"end":"18:00","minutes":360,"start":"12:00"}])"));
  EXPECT_EQ(text_of(call("find_free_time", R"({"minutes":"an hour"})")), "minutes must be a whole number.");

  // The clock is held in minutes since midnight. Without a date the tool takes today and starts
  // from now, so 17:45 leaves a gap of 15 minutes.
  ctx.minute = 17 * 60 + 45;
  EXPECT_EQ(std::get<json>(call("find_free_time", "{}"))["free"],
            json::parse(R"([{"end":"18:00","minutes":15,"start":"17:45"}])"));
  // One minute later 14 minutes are left and nothing is offered: without a wish from the caller,
  // 15 minutes is the shortest gap that counts.
  ctx.minute = 17 * 60 + 46;
  EXPECT_EQ(std::get<json>(call("find_free_time", "{}"))["free"], json::array());

  ctx.minute = 0;
  // Nine tasks of 20 minutes, one at each hour from 9 to 17, leave nine gaps of 40 minutes. Eight
  // come back, so the list of gaps is limited to eight.
  for (int hour = 9; hour < 18; ++hour) timed("2026-10-17", (hour < 10 ? "0" : "") + std::to_string(hour) + ":00", 20);
  EXPECT_EQ(std::get<json>(call("find_free_time", R"({"date":"2026-10-17","minutes":1})"))["free"].size(), 8u);
}

TEST_F(AgentDispatcher, Removals) {
  env.db = db;
  tasks::NewTask record;
  record.title = "Plan the trip";
  record.due_date = "2026-10-16";
  const std::int64_t trip = tasks::create_task_with(db, record, "2026-10-15 07:00:00", 0, false).id;
  add("Book the train", false, trip);
  const std::int64_t done = add("Pay the bill", true), removed = add("Old idea");
  tasks::remove_task(db, removed, "2026-10-15 09:02:00", false);
  // Finished and removed tasks get different refusals; neither is staged.
  EXPECT_EQ(text_of(call("remove_tasks", ("{\"ids\":[" + std::to_string(done) + "]}").c_str())),
            "Task " + std::to_string(done) + " is finished, and finished tasks are never removed.");
  EXPECT_EQ(text_of(call("remove_tasks", ("{\"ids\":[" + std::to_string(removed) + "]}").c_str())),
            "Task " + std::to_string(removed) + " is removed already.");
  ASSERT_EQ(std::get<json>(call("remove_tasks", ("{\"ids\":[" + std::to_string(trip) + "]}").c_str()))["staged"], 1);
  const Entry& entry = staged.entries[0];
  EXPECT_EQ(entry.what, "remove");
  // The change carries the id alone. The lines are for the reader of the card and are built from
  // the task as it is now.
  EXPECT_EQ(to_json(entry.change), json({{"id", trip}, {"kind", "removeTask"}}));
  ASSERT_EQ(entry.lines.size(), 2u);
  EXPECT_EQ(entry.lines[0]["label"], "When");
  // The day is worded from the context's clock, which stands on the 15th. Just the start is
  // checked, so the rest of the wording may change.
  EXPECT_TRUE(entry.lines[0]["value"].get<std::string>().starts_with("Tomorrow")) << entry.lines[0];
  EXPECT_EQ(entry.lines[1], line("Steps", "1 open", "They go with it"));
}

TEST_F(AgentDispatcher, ListingTasks) {
  env.db = db;
  // A reminder is also given a due time; ordinary tasks get at most a date.
  auto dated = [&](const std::string& title, std::optional<std::string> due, const char* kind = "task") {
    tasks::NewTask record;
    record.title = title;
    record.due_date = due;
    record.kind = kind;
    if (std::string(kind) == "reminder") record.due_time = "08:00";
    return tasks::create_task_with(db, record, "2026-10-15 07:00:00", 0, false).id;
  };
  for (int i = 0; i < 30; ++i) dated("Open task " + std::to_string(i), std::nullopt);
  const std::int64_t today = dated("Call the bank", "2026-10-15");
  const std::int64_t tomorrow = dated("Send the invoice", "2026-10-16");
  dated("Take pills", "2026-10-15", "reminder");
  const std::int64_t finished = add("Weekly report", true);

  // Reports a refusal together with the arguments that caused it and returns an empty object,
  // where std::get on the wrong alternative would throw and end the test.
  auto list = [&](const char* args) {
    const ToolResult result = call("list_tasks", args);
    EXPECT_TRUE(std::holds_alternative<json>(result)) << args << ": " << text_of(result);
    return std::holds_alternative<json>(result) ? std::get<json>(result) : json::object();
  };
  const json all = list("{}");
  // 30 undated tasks and two dated ones. The reminder and the finished task are not counted.
  EXPECT_EQ(all["total"], 32);
  EXPECT_EQ(all["shown"], 25);
  EXPECT_EQ(all["today"], "2026-10-15");
  // Out-of-range paging values are moved to the nearest valid one and not refused: a limit of 0
  // becomes 1, 100 becomes 25, and an offset of -5 becomes 0.
  EXPECT_EQ(list(R"({"limit":0})")["shown"], 1);
  EXPECT_EQ(list(R"({"limit":100})")["shown"], 25);
  EXPECT_EQ(list(R"({"offset":-5})")["offset"], 0);
  EXPECT_EQ(list(R"({"range":"Today"})")["rows"], json::array({row(*tasks::get_task(db, today))}));
  // Unlike range, status is matched with its case.
  EXPECT_EQ(text_of(call("list_tasks", R"({"status":"Done"})")),
            "status must be todo, in_progress, waiting, someday or done.");
  EXPECT_EQ(text_of(call("list_tasks", R"({"range":"someday"})")),
            "range must be today, tomorrow, this_week, overdue, no_date, all or completed.");
  // The same range that was just refused is ignored once "from" is given, as explicit dates take
  // its place.
  EXPECT_EQ(list(R"({"range":"someday","from":"2026-10-16"})")["rows"][0]["id"], tomorrow);
  // Dates in the wrong order give an empty list, not a refusal.
  EXPECT_EQ(list(R"({"from":"2026-10-16","to":"2026-10-15"})")["total"], 0);
  EXPECT_EQ(list(R"({"range":"tomorrow"})")["total"], 1);
  EXPECT_EQ(list(R"({"range":"no_date"})")["total"], 30);
  // The finished task has no due date and is still listed under today, and its row carries the day
  // it was finished.
  const json done = list(R"({"status":"done","range":"today"})");
  ASSERT_EQ(done["total"], 1);
  EXPECT_EQ(done["rows"][0]["id"], finished);
  EXPECT_EQ(done["rows"][0]["doneOn"], "2026-10-15");
  EXPECT_EQ(list(R"({"text":"rep wee","range":"completed"})")["total"], 1);
  // Reminders stay out of the listing however it is narrowed, by range or by text.
  for (const char* range : {R"({"range":"today"})", R"({"range":"all"})", R"({"text":"pills"})"})
    EXPECT_EQ(list(range).dump().find("Take pills"), std::string::npos) << range;
  EXPECT_EQ(text_of(call("list_tasks", R"({"category":"Work"})")),
            "There is no category called \"Work\". The categories are: none yet.");
}

TEST_F(AgentDispatcher, SearchingFinishedTasks) {
  env.db = db;
  const std::int64_t both = add("Tile samples from the shop", true), tile = add("Tile grout", true);
  add("Shop for bread", true);
  // One finished task holds both words, so the search stops there and "Tile grout" is not offered.
  const json whole = std::get<json>(call("search_completed", R"({"text":"tile samples","limit":3})"));
  ASSERT_EQ(whole["total"], 1);
  EXPECT_EQ(whole["rows"][0]["id"], both);
  EXPECT_EQ(whole["rows"][0]["doneOn"], "2026-10-15");
  // No finished task holds both words: the word-by-word search puts the task found by most words first.
  const json words = std::get<json>(call("search_completed", R"({"text":"tile shop zebra"})"));
  ASSERT_EQ(words["total"], 3);
  EXPECT_EQ(words["rows"][0]["id"], both);
  EXPECT_EQ(std::get<json>(call("search_completed", R"({"text":"grout"})"))["rows"][0]["id"], tile);
  // The tasks were finished on the 15th, one day before the range begins. With no arguments at
  // all, the next call returns all the finished ones.
  EXPECT_EQ(std::get<json>(call("search_completed", R"({"from":"2026-10-16"})"))["total"], 0);
  EXPECT_EQ(std::get<json>(call("search_completed", "{}"))["total"], 3);
}

// A task finished near midnight on the far side of a daylight change was finished on the day the clock showed then,
// though the agent reads it today, in the other offset.
TEST_F(AgentDispatcher, AFinishedDayIsTheClockOfItsOwnMoment) {
  env.db = db;
  // Each moment falls on another day if today's offset is used. In New York 04:30 UTC less 300
  // minutes is 23:30 on the 13th, but less 240 is 00:30 on the 14th. On Lord Howe 13:15 UTC plus
  // 660 minutes is 00:15 on the 4th, but plus 630 is 23:45 on the 3rd. One case would slip
  // forward, the other back.
  struct Case {
    const char* zone;
    const char* title;
    const char* done_at;  // UTC
    const char* day;      // the day the clock showed then
    std::int64_t offset_then;
    const char* now;
    std::int64_t offset_now;
  } const cases[] = {
      {"America/New_York", "Water the ferns", "2027-03-14 04:30:00", "2027-03-13", -300, "2027-03-20 12:00:00", -240},
      {"Australia/Lord_Howe", "Mend the fence", "2027-04-03 13:15:00", "2027-04-04", 660, "2027-04-20 02:00:00", 630},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    const test_support::ComputerZone zone(c.zone);
    const std::int64_t id = add(c.title);
    tasks::complete_task(db, id, {}, c.done_at, c.day, c.offset_then, false);
    // The clock moves to a date after the change only once the task is completed, so the reading
    // happens under the other offset.
    ctx = reminders::Ctx::create(c.now, c.offset_now);
    EXPECT_EQ(std::get<json>(call("get_task", ("{\"id\":" + std::to_string(id) + "}").c_str()))["doneOn"], c.day);
    // The range starts and ends on the same day, so both ends must be included and the search must
    // file the task under the very day that its row shows.
    const std::string on_the_day = std::string(R"({"text":")") + c.title + R"(","from":")" + c.day + R"(","to":")" + c.day + "\"}";
    const json found = std::get<json>(call("search_completed", on_the_day.c_str()));
    ASSERT_EQ(found["total"], 1);
    EXPECT_EQ(found["rows"][0]["id"], id);
    EXPECT_EQ(found["rows"][0]["doneOn"], c.day);
  }
}

TEST_F(AgentDispatcher, TheCardHoldsSixtyEntries) {
  env.db = db;
  // The ids start at 1000 to stay clear of the three real tasks below; a shared id would bring the
  // refusal about a task already on the card.
  for (int i = 0; i < 58; ++i) staged.entries.push_back(update_entry(1000 + i));
  const std::int64_t a = add("A", true), b = add("B", true), c = add("C", true);
  const auto ids = [](std::initializer_list<std::int64_t> list) {
    std::string out;
    for (auto id : list) out += (out.empty() ? "" : ",") + std::to_string(id);
    return "{\"ids\":[" + out + "]}";
  };
  EXPECT_EQ(text_of(call("reopen_tasks", ids({a, b, c}).c_str())),
            "One card holds at most 60 changes. Propose the rest in a later message.");
  // 58 + 2 fills the card exactly. The count of 60 also shows that the refused call of three left
  // nothing behind.
  const json ok = std::get<json>(call("reopen_tasks", ids({a, b}).c_str()));
  EXPECT_EQ(ok["onCard"], 60);
  EXPECT_EQ(ok["staged"], 2);
  staged = {};
  // A default Special is enough: its presence closes the card, whatever it holds.
  staged.special = Special{};
  // Task A is finished, and completing it would be refused for that too. The sentence about the
  // plan shows that the state of the card is checked first.
  EXPECT_EQ(text_of(call("complete_tasks", ids({a}).c_str())),
            "A day plan or a pause is already proposed in this turn, and it cannot be mixed with other changes. Say "
            "what you did and stop.");
  EXPECT_EQ(text_of(call("plan_day", "{}")), "A day plan cannot be mixed with other changes. Propose it on its own.");
}

}  // namespace
}  // namespace assistant_agent_tools
