// The runtime tool catalogue: the tools each engine is offered, the text form and schemas, read or change, the
// reply for an unknown tool and the argument summary.
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_tools2.hpp"

namespace {

using namespace assistant_tools2;
using vx::json;

// Splits at each newline and keeps empty pieces. "a\nb" gives two pieces and a newline at the very
// end would give an extra empty one, so the line counts below also show that the catalogue does
// not end in a newline.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  // The piece after the last newline, or the whole text when there is none.
  out.push_back(text.substr(start));
  return out;
}

TEST(ToolCatalogue, OfferedToolsAndTheirText) {
  const auto local = names(false), cloud = names(true);
  // Vectors compare in order, so this fixes the sequence of the tools as well as the set. The
  // indexes used on the lines and schemas below depend on that sequence.
  EXPECT_EQ(local, (std::vector<std::string>{"overview", "find_tasks", "get_tasks", "create_tasks", "update_tasks",
                                              "complete_tasks", "reopen_tasks", "remove_tasks", "reminders", "goals",
                                              "free_time", "parse_when", "week_report", "task_history",
                                              "pause_followups", "plan_day"}));
  // An ASSERT, because the next check steps back four places from the end.
  ASSERT_EQ(cloud.size(), 18u);
  // "query" goes in ahead of pause_followups and "plan" comes last, which takes the 16 names to
  // 18.
  EXPECT_EQ(std::vector<std::string>(cloud.end() - 4, cloud.end()),
            (std::vector<std::string>{"query", "pause_followups", "plan_day", "plan"}));

  const auto local_lines = lines(catalogue(false));
  ASSERT_EQ(local_lines.size(), 16u);
  EXPECT_EQ(lines(catalogue(true)).size(), 18u);
  // Line numbers follow the name list: 0 is overview, 2 get_tasks, 3 create_tasks and 8 reminders.
  EXPECT_EQ(local_lines[0], "- overview(): counts + rows overdue, today, next 7 days. rows: "
                            "[*]id|title|when|status|p:priority.");
  EXPECT_EQ(local_lines[2], "- get_tasks(ids [ids]): full detail: notes, created, moves, steps, goal, category.");
  // Only the argument part is fixed here; the description after the colon may change without
  // touching this test.
  EXPECT_EQ(local_lines[3].substr(0, 141),
            "- create_tasks(tasks [{title, note, when, time, length_min, deadline, reminder, category, goal, priority, "
            "repeat, star}], force true/false): ");
  EXPECT_EQ(local_lines[8], "- reminders(action list|create|update|remove, id number, title, when, time, repeat): "
                            "list, create, update, remove reminders.");
}

// The schemas cover the same 18 tools as names(true), so tools[4] is update_tasks and tools[17] is
// plan.
TEST(ToolCatalogue, ProviderSchemas) {
  const auto tools = native_tools();
  ASSERT_EQ(tools.size(), 18u);
  // The whole dumped text is compared, so the keys must stand in alphabetical order. A tool
  // without arguments still carries an empty properties object and an empty required list.
  EXPECT_EQ(tools[0].dump(), R"({"description":"counts + rows overdue, today, next 7 days. rows: )"
                             R"([*]id|title|when|status|p:priority.","name":"overview","parameters":)"
                             R"({"properties":{},"required":[],"type":"object"}})");
  const json update = tools[4]["parameters"];
  EXPECT_EQ(update["required"], json::array({"changes"}));
  EXPECT_EQ(update["properties"]["changes"]["items"]["properties"].size(), 14u);
  // A change inside the list has no required key at all, not even an empty one, so the schema
  // itself lets any of the 14 fields be left out.
  EXPECT_FALSE(update["properties"]["changes"]["items"].contains("required"));
  // Both sides are parsed JSON, so the order of keys in the literal does not matter.
  EXPECT_EQ(tools[1]["parameters"]["properties"]["status"], json::parse(R"({"type":"string","enum":["open","done","any"]})"));
  EXPECT_EQ(tools[17]["parameters"]["properties"]["steps"], json::parse(R"({"type":"array","items":{"type":"string"}})"));
}

TEST(ToolCatalogue, ReadsAndChanges) {
  struct Case {
    const char* name;
    json args;
    bool read;
  };
  // For reminders and goals the action decides. Its case is ignored but its spaces are not: "LIST"
  // reads, while " list" or no action counts as a change. A name that is not known counts as a
  // read, and so does "Create_tasks", because tool names are matched by exact case.
  const Case cases[] = {{"reminders", {{"action", "LIST"}}, true},  {"reminders", {{"action", " list"}}, false},
                        {"reminders", json::object(), false},         {"goals", {{"action", "get"}}, true},
                        {"goals", {{"action", "create"}}, false},     {"plan", json::object(), false},
                        {"query", json::object(), true},              {"overview", nullptr, true},
                        {"foo", nullptr, true},                       {"create_tasks", json::object(), false},
                        {"Create_tasks", json::object(), true}};
  for (const Case& c : cases) EXPECT_EQ(is_read(c.name, c.args), c.read) << c.name << " " << c.args.dump();
}

TEST(ToolCatalogue, UnknownToolsAndArgumentSummaries) {
  // "query" is unknown to the local engine, and the reply lists only the tools that engine is
  // offered.
  const std::string reply = unknown_tool("query", false);
  // rfind with position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(reply.rfind("There is no tool called \"query\". The tools are: overview, find_tasks, ", 0), 0u);
  EXPECT_TRUE(reply.ends_with("pause_followups, plan_day."));
  // The echoed name is cut to 40 characters, 37 plus three dots, so a long invented name cannot
  // swell the reply.
  EXPECT_NE(unknown_tool(std::string(60, 'x'), true).find("\"" + std::string(37, 'x') + "...\""), std::string::npos);

  struct Case {
    json args;
    const char* summary;
  };
  // Keys come out in alphabetical order and at most eight are kept, so i and j are dropped. Values
  // appear only for some keys, such as limit, status and force; text, sql and note give the bare
  // name. Lists show their size. "until" shows its value when it is a plain moment and only its
  // name when more words follow. Arguments that are not an object give an empty summary.
  const Case cases[] = {
      {json::parse(R"({"text":"milk","status":"open","limit":20})"), "limit=20, status=open, text"},
      {json::parse(R"({"sql":"SELECT 1"})"), "sql"},
      {json::parse(R"({"ids":[],"note":"x"})"), "ids[0], note"},
      {json::parse(R"({"force":true,"tasks":[{},{}]})"), "force=true, tasks[2]"},
      {json::parse(R"({"until":"2026-10-19 09:00"})"), "until=2026-10-19 09:00"},
      {json::parse(R"({"until":"2026-10-19 09:00 or a bit later"})"), "until"},
      {json::parse(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10})"), "a, b, c, d, e, f, g, h"},
      {json::parse(R"({"id":null,"week":{"x":1}})"), "id, week"},
      {json::parse("[1]"), ""},
      {json("text"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(args_summary(c.args), c.summary) << c.args.dump();
}

// A field has three outcomes: text, Cleared for an explicit wish to empty it, and monostate for
// nothing usable. The last argument says whether words like "none" mean Cleared.
TEST(ToolArguments, FieldsFlagsAndIds) {
  const json args = json::parse(R"({"a":null,"b":true,"c":12,"d":"  x ","e":" none ","f":"-","g":[1],"h":" "})");
  EXPECT_EQ(field(args, {"a"}, true), Field(Cleared{}));
  EXPECT_EQ(field(args, {"b"}, true), Field(std::string("true")));
  EXPECT_EQ(field(args, {"c"}, true), Field(std::string("12")));
  // "zz" is absent, so the next key is tried, and the text comes back trimmed.
  EXPECT_EQ(field(args, {"zz", "d"}, true), Field(std::string("x")));
  EXPECT_EQ(field(args, {"e"}, true), Field(Cleared{}));
  // With clearing off, "none" is ordinary text, but the "-" below still counts as nothing given.
  EXPECT_EQ(field(args, {"e"}, false), Field(std::string("none")));
  EXPECT_EQ(field(args, {"f"}, false), Field(std::monostate{}));
  EXPECT_EQ(field(args, {"g"}, true), Field(std::monostate{}));
  EXPECT_EQ(field(args, {"h", "d"}, true), Field(std::monostate{}));  // the first key present decides
  EXPECT_TRUE(clear_word(" N/A "));
  // "0" is a real value and must not empty a field.
  EXPECT_FALSE(clear_word("0"));

  // Among numbers only 1 is shown as true, not 2. The words are read without regard to case or
  // outer spaces, yet "on" is not one of them.
  const json flags = json::parse(R"({"a":true,"b":1,"c":" YES ","d":"true","e":2,"f":"on","g":false})");
  for (const char* key : {"a", "b", "c", "d"}) EXPECT_TRUE(truthy(flags, key)) << key;
  for (const char* key : {"e", "f", "g", "missing"}) EXPECT_FALSE(truthy(flags, key)) << key;

  EXPECT_EQ(as_id(json(5)), 5);
  // A float is accepted when it has no fraction, so 12.0 is 12 and 12.5 is no id.
  EXPECT_EQ(as_id(json(12.0)), 12);
  EXPECT_EQ(as_id(json(12.5)), std::nullopt);
  // Outer spaces and leading # marks are dropped before the number is read, and a minus sign is
  // kept.
  EXPECT_EQ(as_id(json(" ##-7 ")), -7);
  EXPECT_EQ(as_id(json("7a")), std::nullopt);
  // A number too large for 64 bits is held at the limit, because converting such a double directly
  // is undefined in C++.
  EXPECT_EQ(as_id(json(1e30)), INT64_MAX);

  using Ids = std::vector<std::int64_t>;
  struct Case {
    const char* args;
    std::variant<Ids, std::string> result;
  };
  const std::string not_whole = "ids must hold task ids, which are whole numbers. Find them with find_tasks.";
  std::string many = "[";
  // Builds [1,2,...,61], one more than the 60 allowed and free of duplicates, so dropping repeats
  // cannot bring it under the limit.
  for (int i = 1; i <= 61; ++i) many += (i > 1 ? "," : "") + std::to_string(i);
  many += "]";
  // A string may hold several ids split by commas, a single number works as a list of one, and
  // repeats are dropped: 12 and 12.0 give one id. When "ids" holds something unreadable the call
  // is refused, even if "id" holds a good one.
  const Case cases[] = {
      {R"({"ids":"12, 14"})", Ids{12, 14}},
      {R"({"ids":["#12", 14]})", Ids{12, 14}},
      {R"({"ids":[12, 12.0]})", Ids{12}},
      {R"({"ids":12.5})", not_whole},
      {R"({"ids":[]})", std::string("ids is empty. Give at least one task id.")},
      {R"({"id":5})", Ids{5}},
      {R"({"ids":"x","id":5})", not_whole},
      {R"({"ids":null})", std::string("ids is missing. Give a list of task ids, like [12, 14]. Find them with find_tasks.")},
      {R"({})", std::string("ids is missing. Give a list of task ids, like [12, 14]. Find them with find_tasks.")},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(json::parse(c.args), {"ids", "id"}), c.result) << c.args;
  EXPECT_EQ(ids_of(json{{"ids", json::parse(many)}}, {"ids"}),
            (std::variant<Ids, std::string>(std::string("That is more than 60 tasks at once. Do them in groups."))));
  // Six ids are written out, and the dots stand for the other two.
  EXPECT_EQ(ids_text({1, 2, 3, 4, 5, 6, 7, 8}), "1,2,3,4,5,6,...");
  EXPECT_EQ(ids_text({3}), "3");
}

}  // namespace
