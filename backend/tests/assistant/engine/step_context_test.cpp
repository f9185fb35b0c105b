// The step context of runtime jobs: cutting and ranges, the budgets per engine and stall, the fitting loop with
// its cut order, the task text's blocks, the system text and the chat tail read from a real store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "assistant/chat/assistant_context.hpp"
#include "assistant/engine/assistant_ctx2.hpp"
#include "assistant/store/store_fixture.hpp"

namespace {

using namespace assistant_ctx2;
using assistant_jobs::Entity;
using assistant_jobs::Job;
using assistant_jobs::PlanItem;
using assistant_jobs::Receipt;

// Joins the piece end to end, so the length is known exactly: repeat("goal ", 400) is 2000
// characters. The limit tests need texts that are longer than the budgets they face.
std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Reads in binary mode so that the bytes are compared as they lie on disk, with no line end
// translation. The stream is not checked: a file that can't be opened gives an empty string, which
// then shows up as a mismatch in the caller's comparison.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VX_TEST_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// cut squeezes runs of white space before it measures: the first text has seven characters, but
// squeezed to "a b c" it has five and fits. When a text is too long the three dots count towards
// the limit, so a limit of 10 leaves seven letters and the dots.
TEST(StepContext, CutAndRanges) {
  EXPECT_EQ(cut("a  b\n c", 5), "a b c");
  EXPECT_EQ(cut("abcdefghijklmnopqrst", 10), "abcdefg...");
  EXPECT_EQ(cut("ééééé", 4), "é...");  // characters, not bytes
  // The dots are written even when the limit has no room for them, so for a limit below three the
  // result is longer than the limit.
  EXPECT_EQ(cut("abcdef", 2), "...");
  struct Case {
    std::vector<std::uint32_t> numbers;
    const char* text;
  };
  // Neighbouring numbers join into a range, even just two of them (7 and 8 give "7-8"), and a lone
  // number stands by itself. No numbers give an empty text. The lists here are in ascending order.
  for (const Case& c : {Case{{1, 2, 3, 5, 7, 8}, "1-3,5,7-8"}, Case{{4}, "4"}, Case{{2, 3, 9}, "2-3,9"}, Case{{}, ""}})
    EXPECT_EQ(ranges(c.numbers), c.text);
}

TEST(StepContext, StartingBudgets) {
  Job planned;
  // A plan with a part in state "doing" is what makes a step focused. The cases that pass no job,
  // or that set first_step, keep the wide budget.
  planned.plan = {{1, "a", "doing"}, {2, "b", "todo"}};
  struct Case {
    const char* name;
    bool cloud;
    std::uint32_t window;
    std::uint8_t shrink;
    const Job* job;
    bool first_step;
    Budget budget;
  };
  // Local budgets grow by units of 4096 tokens of window: 8192 is two units, 2048 is raised to one
  // and 32768 is held at four, so the first value runs 12, 6, 24. The 4000 does not scale. Each
  // shrink step halves and rounds down: for the cloud, shrink 2 turns 20 into 5 and 30 into 7.
  // Lower limits stop the halving: in the focused case at shrink 3, 1500 would become 187 but 300
  // is kept.
  const Case cases[] = {
      {"local 8192", false, 8192, 0, nullptr, false, {12, 12, 16, 16, 3000, 2, 4000, 2800, std::nullopt, true}},
      {"local 2048 as 4096", false, 2048, 0, nullptr, false, {6, 6, 8, 8, 1500, 1, 4000, 1400, std::nullopt, true}},
      {"local 32768 at most 4 units", false, 32768, 0, nullptr, false,
       {24, 24, 32, 32, 6000, 4, 4000, 5600, std::nullopt, true}},
      {"cloud", true, 24000, 0, nullptr, false, {20, 40, 30, 30, 8000, 3, 4000, 5000, std::nullopt, true}},
      {"cloud shrink 2", true, 24000, 2, nullptr, false, {5, 10, 7, 7, 2000, 3, 4000, 1250, std::nullopt, true}},
      {"cloud shrink 3 floors", true, 24000, 3, nullptr, false, {2, 5, 3, 3, 1000, 3, 4000, 625, std::nullopt, true}},
      {"local focused", false, 8192, 0, &planned, false, {0, 0, 16, 5, 3000, 2, 4000, 240, std::nullopt, false}},
      {"local focused shrink 3", false, 4096, 3, &planned, false, {0, 0, 2, 3, 300, 1, 4000, 200, std::nullopt, false}},
      {"first step is never focused", false, 8192, 0, &planned, true,
       {12, 12, 16, 16, 3000, 2, 4000, 2800, std::nullopt, true}},
  };
  for (const Case& c : cases) {
    // A fresh context for each case keeps the job pointer or shrink of one case from leaking into
    // the next.
    StepContext context;
    context.cloud = c.cloud;
    context.window = c.window;
    context.shrink = c.shrink;
    context.job = c.job;
    context.first_step = c.first_step;
    EXPECT_EQ(starting_budget(context), c.budget) << c.name;
  }
}

// The target is the window less a reserve, 2500 for the cloud (24000 gives 21500) and 900 for the
// local engine (8192 gives 7292). Everything here fits, so the starting budget alone decides what
// is kept and the list of cuts stays empty.
TEST(StepContext, TargetsAndASmallCloudContextNeedsNoCut) {
  std::vector<TailItem> tail;
  for (int i = 0; i < 25; ++i) tail.push_back({"line " + std::to_string(i), i % 2 ? "assistant" : "user", false});
  std::vector<Exchange> exchanges(5, Exchange{{{"c", "overview", vx::json::object()}}, {{"c", "ok", false}}});
  StepContext context;
  context.cloud = true;
  context.window = 24000;
  context.tail = tail;
  context.exchanges = exchanges;
  context.words = "hello";
  Assembled a = assemble(context);
  EXPECT_TRUE(a.cuts.empty());
  EXPECT_EQ(a.target, 21500u);
  EXPECT_EQ(a.tail.size(), 20u);
  EXPECT_EQ(a.tail.front().content, "line 5");
  EXPECT_EQ(a.tail.front().source, "assistant");
  EXPECT_EQ(a.tail.back().source, "person");
  EXPECT_EQ(a.exchanges.size(), 3u);
  // The reported size must be the count of the very parts that are returned, not of an earlier
  // round of fitting.
  EXPECT_EQ(a.tokens, count(a.system, a.tail, a.task, a.exchanges));
  EXPECT_EQ(a.task, "person says: hello");

  // The same context goes on as a local one. A window of 2048 gives 1148, so the rise to 4096 seen
  // in the starting budgets does not apply to the target. A window of 500 is smaller than the
  // reserve and gives 0 instead of wrapping round below zero.
  context.cloud = false;
  context.window = 8192;
  EXPECT_EQ(assemble(context).target, 7292u);
  context.window = 2048;
  EXPECT_EQ(assemble(context).target, 1148u);
  context.window = 500;
  EXPECT_EQ(assemble(context).target, 0u);
}

// Finds the size of the text without tail and summary first, then builds a window in which exactly
// that fits. The fitting loop must therefore make these two cuts and no third one.
TEST(StepContext, DropsTheTailThenTheSummaryWhenThatIsEnough) {
  std::vector<TailItem> tail(3, TailItem{repeat("tail words ", 60), "user", true});
  StepContext context;
  context.cloud = true;
  context.summary = repeat("summary words ", 80);
  context.tail = tail;
  context.words = "what now";
  Budget bare = starting_budget(context);
  bare.tail_messages = 0;
  bare.summary = false;
  Rendering fitting = render(context, bare, false);
  // The window can be set only after the bare rendering has been counted. The 2500 added is the
  // cloud reserve, so the target equals the bare count to the token: with the summary still in,
  // the text is over it, and without it the text just fits.
  context.window = count(fitting.system, fitting.tail, fitting.task, fitting.exchanges) + 2500;
  Assembled a = assemble(context);
  EXPECT_EQ(a.cuts, (std::vector<std::string>{"older chat tail", "summary"}));
  EXPECT_TRUE(a.tail.empty());
  EXPECT_LE(a.tokens, a.target);
}

// Gives every part that can be cut more than its budget, so that each cut has something to remove,
// and makes the system text so large that no cut can help. The list of cuts then shows the whole
// order, and the loop has to end over the target instead of running on.
TEST(StepContext, CutsInTheirOrderDownToThePackCutThenStopsOverTheTarget) {
  Job job;
  job.goal = repeat("goal ", 400);
  for (std::uint32_t i = 1; i <= 40; ++i) job.receipts.push_back({i, "did thing " + std::to_string(i)});
  for (int i = 1; i <= 40; ++i) job.entities.push_back({"task", i, "task " + std::to_string(i), "found"});
  std::vector<TailItem> tail(8, TailItem{repeat("chat ", 100), "user", false});
  assistant_tools2::World world{"9 open, 0 overdue, 9 due today, 0 goals in progress", {{"Today", {}}}, 0};
  // The rows go into the first group, "Today". Thirty of them are more than the 16 that the
  // largest row value of a two unit budget could hold, so the overview cut has rows to take.
  for (int i = 0; i < 30; ++i) world.groups[0].second.push_back(std::to_string(i) + "|row|2024-05-06|todo");
  std::vector<Exchange> exchanges(3, Exchange{{{"c", "find_tasks", {{"text", "x"}}}}, {{"c", repeat("r", 5000), false}}});
  StepContext context;
  context.window = 8192;
  context.tools_text = repeat("- tool(): words\n", 3000);  // the system text alone is over the target
  context.summary = "older talk";
  context.tail = tail;
  context.exchanges = exchanges;
  context.words = repeat("please ", 1000);
  context.job = &job;
  context.world = &world;
  // With first_step set the task text ends with the person's words instead of the "next:" line,
  // which the check of the ending below relies on.
  context.first_step = true;
  Assembled a = assemble(context);
  EXPECT_EQ(a.cuts, (std::vector<std::string>{"older chat tail", "summary", "overview rows", "older receipts",
                                               "older entities", "latest result cut harder", "older exchanges",
                                               "goal cut", "the person's words cut", "the pack cut"}));
  EXPECT_GT(a.tokens, a.target);
  // The words stand outside the pack: the cut mark closes the pack, and the words follow it whole
  // within their own limit of 200 characters. A cut of the pack must not take the person's request
  // with it.
  EXPECT_TRUE(a.task.ends_with("\n...(cut)\nperson says: " + cut(context.words, 200))) << a.task;
  EXPECT_EQ(a.exchanges.size(), 1u);
  EXPECT_TRUE(a.tail.empty());
}

// A budget of 200 characters over four calls would leave 50 for each result, but 80 are kept:
// below that floor a result is not cut any further. The note about the cut is added on top of the
// 80.
TEST(StepContext, ResultsAreCutPerCallDownToTheirFloor) {
  std::vector<Exchange> exchanges = {Exchange{{}, {}}};
  for (int i = 0; i < 4; ++i) {
    // Call and result share an id, "c0" to "c3", which is how the result is matched to its call.
    exchanges[0].calls.push_back({"c" + std::to_string(i), "get_tasks", {{"ids", {1, 2}}}});
    exchanges[0].results.push_back({"c" + std::to_string(i), repeat("x", 100), false});
  }
  StepContext context;
  context.exchanges = exchanges;
  Budget budget = starting_budget(context);
  budget.result_chars = 200;
  Rendering r = render(context, budget, false);
  for (const Result& result : r.exchanges[0].results)
    EXPECT_EQ(result.text, repeat("x", 80) + "...(cut: ask for the next page or a narrower read)");
  // With 8000 for the same four calls the share is far above the 100 characters of a result, so
  // the text comes back whole and without the note.
  budget.result_chars = 8000;
  EXPECT_EQ(render(context, budget, false).exchanges[0].results[0].text, repeat("x", 100));
}

// Holds the whole task text of a job to the letter, so a changed word, order or line break in any
// block fails here. The budgets for receipts and rows are set by hand, low enough for both limits
// to show.
TEST(StepContext, TheTaskTextOfAJob) {
  Job job;
  job.goal = "tidy   my week";
  job.plan = {{1, "find the dentist", "done"}, {2, "move it to friday", "doing"}, {3, "add milk", "todo"},
              {4, "call mum", "skipped"}};
  for (std::uint32_t i = 1; i <= 40; ++i) job.receipts.push_back({i, "r" + std::to_string(i)});
  // The order and the titles matter: touched things are listed from the last entry back, a goal's
  // id gets a "g", and the "|" within a title becomes "/" because "|" separates the columns.
  job.entities = {{"task", 3, "old | one", "made"}, {"goal", 7, "Fit", "changed"}, {"task", 4, "x", "made"}};
  job.last_error = "the engine stalled";
  // Goal 7 was already touched by the job, so the job's entry "Fit" wins and "Fit again" is not
  // listed. Task 9 is new and comes after the job's own things.
  std::vector<Entity> recent = {{"goal", 7, "Fit again", "found"}, {"task", 9, "named before", "found"}};
  // With two rows allowed, "Overdue" takes one and "Today" the other. The row left over and the 4
  // already counted as not listed make the "+5 more".
  assistant_tools2::World world{"3 open, 1 overdue, 2 due today, 1 goals in progress",
                                {{"Overdue", {"1|a|2024-05-01|todo"}}, {"Today", {"2|b|2024-05-06|todo", "3|c||todo"}}},
                                4};
  StepContext context;
  context.window = 8192;
  context.job = &job;
  context.entities = recent;
  context.world = &world;
  context.note = "  try a   smaller read ";
  context.words = "tidy my week";
  Budget budget = starting_budget(context);
  budget.receipts = 30;
  budget.overview_rows = 2;
  const std::string expected =
      "JOB\nask: tidy my week\n"
      "plan 4 parts. done 1. skipped 4\nnow 2: move it to friday\nthen: 3 add milk\n"
      "done so far:\nearlier: 10 lines (2 made, 1 changed)\n" +
      [] {
        // Of the 40 receipts the newest 30 are written out, 11 to 40. The 10 before them shrink to
        // the "earlier" line, whose counts of made and changed come from the three entities of the
        // job.
        std::string lines;
        for (int i = 11; i <= 40; ++i) lines += "- r" + std::to_string(i) + "\n";
        return lines;
      }() +
      "stuck: the engine stalled\n"
      "touched (id|title|how, newest first):\n4|x|made\ng7|Fit|changed\n3|old / one|made\n9|named before|found\n"
      "tasks: 3 open, 1 overdue, 2 due today, 1 goals in progress\noverdue:\n- 1|a|2024-05-01|todo\ntoday:\n"
      "- 2|b|2024-05-06|todo\n(+5 more: find_tasks)\n"
      "try a smaller read\n"
      "next: continue. when ask finished, say final answer and done true.";
  EXPECT_EQ(render(context, budget, false).task, expected);

  // Only the closing line is looked at from here on. It depends on the engine, on the last
  // argument of render, which asks for the current part alone, and on first_step, which puts the
  // person's words in its place.
  context.cloud = true;
  EXPECT_TRUE(render(context, budget, false).task.ends_with("answer in plain words, no tool call."));
  EXPECT_TRUE(render(context, budget, true).task.ends_with("\nnext: do 'now' part. when part finished, done true."));
  context.first_step = true;
  EXPECT_TRUE(render(context, budget, false).task.ends_with("\nperson says: tidy my week"));

  // With no rows allowed the counts stay, and a pointer to the tools stands where the rows were,
  // so the model still learns that there is more to read.
  budget.overview_rows = 0;
  const std::string task = render(context, budget, false).task;
  EXPECT_NE(task.find("tasks: 3 open, 1 overdue, 2 due today, 1 goals in progress\n(rows: overview or find_tasks)\n"),
            std::string::npos);
}

// Parts that are done give only their numbers, the part being done gets the "now" line, and those
// to do follow under "then".
TEST(StepContext, PlanBlocks) {
  Job job;
  job.plan = {{1, "one", "done"}, {2, "two", "doing"}, {3, "three", "todo"}, {4, "four", "todo"}};
  EXPECT_EQ(plan_text(job, false), "plan 4 parts. done 1\nnow 2: two\nthen: 3 three; 4 four");
  job.plan.clear();
  // No part is "doing", so the "now" line is missing. Four of the seven parts are listed and the
  // rest become "+3 more". Each goal is cut to 60 characters, 57 letters and the dots.
  for (std::uint32_t n = 1; n <= 7; ++n) job.plan.push_back({n, repeat("g", 100), "todo"});
  EXPECT_EQ(plan_text(job, true), "plan 7 parts. done none\nthen: 1 " + repeat("g", 57) + "...; 2 " + repeat("g", 57) +
                                      "...; 3 " + repeat("g", 57) + "...; 4 " + repeat("g", 57) + "...; +3 more");
}

// The second call of the first exchange has no result, yet its header is written with nothing
// below it. Arguments appear in the order of their keys, and the free text argument is named
// without its value. With true as the second argument every header here says "(error)", also where
// the result's own flag is false.
TEST(StepContext, ExchangesAsTextAndTheLocalMessages) {
  std::vector<Exchange> exchanges = {
      {{{"a", "find_tasks", {{"text", "milk"}, {"status", "open"}, {"limit", 20}}}, {"b", "overview", nullptr}},
       {{"a", "1|milk", false}}},
      {{{"c", "get_tasks", {{"ids", {1}}}}}, {{"c", "no such task", true}}}};
  EXPECT_EQ(exchanges_text(exchanges, false),
            "\nresult of find_tasks(limit=20, status=open, text):\n1|milk\nresult of overview():\n"
            "\nresult of get_tasks(ids[1]) (error):\nno such task");
  EXPECT_EQ(exchanges_text(exchanges, true),
            "\nresult of find_tasks(limit=20, status=open, text) (error):\n1|milk\nresult of overview() (error):\n"
            "\nresult of get_tasks(ids[1]) (error):\nno such task");
  // The local engine gets the calls and results as text within the task message, not as messages
  // of their own, so system, one tail line and task make three. The exchange text brings its own
  // leading line break.
  Assembled a;
  a.system = "S";
  a.tail = {ChatMessage("user", "hi")};
  a.task = "person says: x";
  a.exchanges = {exchanges[1]};
  auto messages = a.text_messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], ChatMessage("system", "S"));
  EXPECT_EQ(messages[2].content, "person says: x\nresult of get_tasks(ids[1]) (error):\nno such task");
  EXPECT_EQ(messages[2].source, "task");
}

// The first check uses an untouched context: day 0 and minute 0 are midnight on 1 January 1970,
// and an empty name gives the default one. Searching backwards from position 0 matches only at the
// start of the text.
TEST(StepSystemText, ClockAndIdentity) {
  StepContext context;
  const std::string text = system_text(context);
  EXPECT_EQ(text.rfind("You are Tavio, assistant inside Voxmere, running on person's own computer. Software, not a "
                       "person.\nToday: Thursday 1 January 1970 (1970-01-01), 12:00 AM, zone UTC+00:00.",
                       0),
            0u)
      << text;
  struct Case {
    std::int64_t day, minute, offset;
    const char* line;
  };
  // Days count from 1970 and may be negative, and minutes count from midnight: 779 is 12 times 60
  // plus 59, so 12:59 PM, and 780 is 1:00 PM. The offset changes only the zone text. Minute 720
  // stays 12:00 PM at -90, so day and minute must already be local.
  for (const Case& c : {Case{-1, 720, -90, "Today: Wednesday 31 December 1969 (1969-12-31), 12:00 PM, zone UTC-01:30."},
                        Case{0, 779, 330, "(1970-01-01), 12:59 PM, zone UTC+05:30."},
                        Case{19849, 780, 0, "Monday 6 May 2024 (2024-05-06)"}, Case{0, 545, 0, ", 9:05 AM,"},
                        Case{0, 780, 0, ", 1:00 PM,"}}) {
    context.day = c.day;
    context.minute = c.minute;
    context.utc_offset = c.offset;
    EXPECT_NE(system_text(context).find(c.line), std::string::npos) << c.line;
  }
}

// The local text from the rules heading on must equal the fixture byte for byte, with the tools
// text as its end. Any change to the local rules therefore needs the fixture changed too.
TEST(StepSystemText, RulesReplyLineAndToolsPerEngine) {
  StepContext context;
  context.tools_text = "- overview(): counts";
  const std::string local = system_text(context);
  const std::string rules = fixture("step_rules_local.txt");
  EXPECT_EQ(local.substr(local.find("\nRules:")), rules + "- overview(): counts");

  context.cloud = true;
  const std::string cloud = system_text(context);
  EXPECT_NE(cloud.find("running on cloud engine person chose."), std::string::npos);
  EXPECT_NE(cloud.find("ask one short question as your answer.\n- Several parts: write the plan once with the plan "
                       "tool, parts"),
            std::string::npos);
  EXPECT_NE(cloud.find("\n- Your answer = words for person"), std::string::npos);
  EXPECT_TRUE(cloud.ends_with(
      "All else terse.\nUse the tools. When finished, answer in plain words with no tool call.\nTools:\n- overview(): counts"));
}

// Nothing personal may appear while shown is false, neither name nor facts. The name given to the
// assistant is not part of that and is used, trimmed, in both states.
TEST(StepSystemText, ThePersonLine) {
  std::vector<std::string> facts = {repeat("likes tea ", 100), "  ", "has a cat"};
  StepContext context;
  context.profile = {"  Mira ", " mornings ", "", std::string(" Ann "), false};
  context.facts = facts;
  EXPECT_EQ(system_text(context).find("\nPerson:"), std::string::npos);
  EXPECT_EQ(system_text(context).rfind("You are Mira,", 0), 0u);

  context.profile.shown = true;
  // The blank fact is skipped and the others are joined with "; ". The first alone is 1000
  // characters, so the cut at 300 falls inside it. With a window of 12288 the limit is 900
  // instead.
  const std::string known = cut(repeat("likes tea ", 100) + "; has a cat", 300);
  EXPECT_NE(system_text(context).find("\nPerson: name Ann; works: mornings; known: " + known + ".\nRules:"),
            std::string::npos);
  context.window = 12288;
  EXPECT_NE(system_text(context).find("known: " + cut(repeat("likes tea ", 100) + "; has a cat", 900) + ".\n"),
            std::string::npos);
  // Shown but with nothing to say, the line is left out altogether, not written with empty fields.
  context.profile = {"", "", "", std::nullopt, true};
  context.facts = {};
  EXPECT_EQ(system_text(context).find("\nPerson:"), std::string::npos);
}

// ---- the chat tail over a real store ----

class StepTail : public store_fixture::StoreDb {
 protected:
  // The order is needed: the base prepares the store, open gives the database, and only then can a
  // conversation be written, whose id the helpers below use.
  void SetUp() override {
    StoreDb::SetUp();
    open();
    chat = conversation();
  }
  // Writes an assistant message and returns its id, the key that job and note rows refer to. The
  // payload is set in a second call because it needs that id.
  std::int64_t reply(const std::string& text, const char* status = "complete",
                     const std::optional<vx::json>& payload = std::nullopt) {
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.text = text;
    m.status = status;
    std::int64_t id = assistant_store::add_message(db.get(), chat.id, m, store_fixture::kNow);
    if (payload) assistant_store::set_payload(db.get(), id, payload, true, store_fixture::kNow);
    return id;
  }
  // Inserts the row directly, so a test can set up any state without running a job. Plan, receipts
  // and applied are JSON texts, and ?7 fills both time columns.
  void job(std::int64_t reply_id, const char* status, const char* plan, const char* receipts,
           const char* applied = "[]") {
    sql::Statement(db.get(),
                   "INSERT INTO job (conversation_id, user_message_id, reply_id, status, plan, receipts, applied, "
                   "created_at, updated_at) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?7)")
        .bind_all(chat.id, reply_id, status, plan, receipts, applied, store_fixture::kNow)
        .run();
  }
  void note(std::int64_t after, std::int64_t task, const char* title, const char* status) {
    sql::Statement(db.get(),
                   "INSERT INTO card_note (conversation_id, after_id, task_id, title, status, created_at) VALUES "
                   "(?1, ?2, ?3, ?4, ?5, ?6)")
        .bind_all(chat.id, after, task, title, status, store_fixture::kNow)
        .run();
  }
  // Reads the conversation again on each call instead of passing the one from SetUp, which was
  // taken before the messages were written. The message with the id in before is not part of the
  // tail.
  std::vector<TailItem> items(std::int64_t before, bool cloud = true, std::uint32_t window = 24000) {
    return tail_items(db.get(), assistant_store::get_conversation(db.get(), chat.id), before, cloud, window);
  }

  assistant_store::Conversation chat;
};

// A job with receipts is told by its "did:" line in place of the reply's words, and a finished job
// without any keeps its words. The safety message and the card message appear nowhere in the
// expected tail.
TEST_P(StepTail, WordsJobLinesAndNotes) {
  const std::int64_t ask = say(chat.id, "sort my week");
  assistant_store::NewMessage safety;
  safety.role = "assistant";
  safety.kind = "safety";
  safety.text = "help lines";
  assistant_store::add_message(db.get(), chat.id, safety, store_fixture::kNow);
  say(chat.id, "a card", "card");
  const std::int64_t applied = reply("Done.", "complete", vx::json{{"status", "applied"}});
  job(applied, "done", "[]", R"([{"step":1,"text":"found 3 tasks"},{"step":2,"text":"moved the dentist"}])");
  const std::int64_t waiting = reply("", "partial");
  // The plan has a finished part 1 and open parts 3 and 4. The line for a stopped job names the
  // open ones by their own numbers, not by their place in the list.
  job(waiting, "waiting_you", R"([{"n":1,"goal":"a","state":"done"},{"n":3,"goal":"call   mum","state":"todo"},)"
                              R"({"n":4,"goal":"buy milk","state":"todo"}])",
      "[]");
  const std::int64_t finished = reply("All set, see the card.");
  job(finished, "done", "[]", "[]");
  // Two separate marks are read here: the payload's status tells what became of the card, and the
  // undone flag in the applied list tells of changes made at once.
  const std::int64_t undone = reply("Made it.", "complete", vx::json{{"status", "undone"}});
  job(undone, "done", "[]", R"([{"step":1,"text":"made 1 task"}])",
      R"([{"text":"t","kind":"k","ids":[1],"undo":[],"undone":true}])");
  const std::int64_t plain = reply("Plain words.");
  // A note comes right after the message it refers to, so the first of these stands between the
  // job lines and not at the end.
  note(applied, 5, "Dentist", "done");
  note(plain, 6, "Milk", "in_progress");
  const std::int64_t next = say(chat.id, "and now?");
  note(next, 7, "Later", "todo");  // written after the job's message: left out

  std::vector<TailItem> expected = {
      {"sort my week", "user", false},
      {"did: found 3 tasks; moved the dentist; card: person pressed it, changes made", "assistant", true},
      {"The person marked 'Dentist' (task 5) Done from the card.", "user", true},
      {"; stopped part way, person can press Continue; unfinished parts of its plan: 3. call mum | 4. buy milk",
       "assistant", true},
      {"All set, see the card.", "assistant", false},
      {"did: made 1 task; person undid the changes made at once; card: person pressed it, then undid it", "assistant",
       true},
      {"Plain words.", "assistant", false},
      {"The person marked 'Milk' (task 6) In progress from the card.", "user", true},
  };
  EXPECT_EQ(items(next), expected);
  (void)ask;
}

// The cloud keeps all 30 messages and 10 of the 12 notes, 40 in all. With a local window of 8192
// it is 24: the 6 with plain_cut set are the notes, which leaves 18 messages.
TEST_P(StepTail, Limits) {
  std::int64_t last = 0;
  for (int i = 0; i < 30; ++i) last = say(chat.id, "m" + std::to_string(i));
  for (int i = 0; i < 12; ++i) note(last, 100 + i, "n", "todo");
  const std::int64_t before = say(chat.id, "now");
  auto cloud = items(before);
  EXPECT_EQ(cloud.size(), 40u);
  EXPECT_EQ(cloud.front().text, "m0");
  EXPECT_EQ(cloud.back().text, "The person marked 'n' (task 111) To do from the card.");
  EXPECT_EQ(cloud[30].text, "The person marked 'n' (task 102) To do from the card.");  // the newest 10 notes
  auto local = items(before, false, 8192);
  EXPECT_EQ(local.size(), 24u);
  EXPECT_EQ(std::count_if(local.begin(), local.end(), [](auto& i) { return i.plain_cut; }), 6);
}

// The TEST_P cases run only through this line. With the single value false each of them runs once.
INSTANTIATE_TEST_SUITE_P(Plain, StepTail, ::testing::Values(false));

}  // namespace
