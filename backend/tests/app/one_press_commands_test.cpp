// Every command of the command table that acts on one existing card, message, question, job, reminder, task,
// goal or conversation, sent twenty times at once to the real executable, has the effect of one call: the
// stores after twenty calls are those after one, and the windows hear nothing that one call would not tell them
// (an announcement of the same state again, such as the unhandled count, is not a second effect). Each row runs on two copies of one seeded
// data folder, one call on the first and twenty at once on the second. A command whose repeat is meant to act
// again is listed apart with the reason, and a command of that kind added to the table without a row or a place
// on that list fails the walk of the table.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "support/bridge_process.hpp"
#include "support/command_rows.hpp"
#include "support/event_stream.hpp"
#include "support/parallel_calls.hpp"
#include "support/store_dump.hpp"
#include "support/temp_dir.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks.hpp"

namespace {

namespace fs = std::filesystem;
using Reply = test_support::BridgeProcess::Reply;
using test_support::filled;
using test_support::Seed;
using test_support::stores_of;
using test_support::TableCommand;
using test_support::table_commands;
using test_support::without_moments;

constexpr int kPresses = 20;
constexpr int kBridgeWorkers = 48;  // the calls the bridge shell answers at one time

// The first arguments that name one existing thing, and the groups of the table whose things this walk covers
// (the floating icon's slots, tasks and their files, reminders, planning cards, goals, the assistant's
// conversations, messages, questions, cards and jobs).
const std::set<std::string> kItemKeys = {"id", "recordId", "messageId", "conversationId", "goalId", "card"};
const std::set<int> kItemGroups = {10, 14, 15, 16, 17, 18, 21, 22, 23, 25, 27};

// Commands of those groups whose every press is meant to act again.
const std::map<std::string, std::string> kRepeatable = {
    {"assistant_send", "every send is a new message of the conversation; a waiting draft meets them one at a time"},
    {"task_add_open_task", "every press shows the task in the quick-add window again"},
    {"assistant_card_open_chat", "every press shows the conversation in the chat card again"},
};

bool acts_on_one_item(const TableCommand& c) { return kItemKeys.count(c.first_key) && kItemGroups.count(c.group); }

// ---- The seeded data folder ---------------------------------------------------------------------------------

std::string day_of(std::int64_t offset_days) {
  const auto secs = assistant_store::stamp_secs(retention::now_utc()).value_or(0) + offset_days * 86400;
  return assistant_store::stamp_of(secs).substr(0, 10);
}

std::int64_t id_of(const Reply& reply, const char* within = nullptr) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  const vx::json answer = vx::json::parse(reply.body);
  return (within ? answer.at(within) : answer).at("id").get<std::int64_t>();
}

// A task, a reminder item, a goal and a conversation made through the commands; fired reminders, a time slot, a
// chat exchange, a proposal card, an open question with its waiting draft, runtime jobs, and replies to answer
// again or to choose a version of written into the stores.
Seed seed(const fs::path& dir) {
  Seed s;
  s["TODAY"] = vx::json(day_of(0)).dump();
  s["TOMORROW"] = vx::json(day_of(1)).dump();
  {
    test_support::BridgeProcess bridge(dir);
    auto task = [&](const std::string& title) {
      return id_of(bridge.invoke("task_create", vx::json{{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}}.dump()));
    };
    s["T1"] = std::to_string(task("Post the letter"));
    s["T3"] = std::to_string(task("Take the tablet"));
    s["T4"] = std::to_string(task("Water the plants"));
    s["T5"] = std::to_string(task("Mend the fence"));
    // A daily task done once: its done round, and the day it was due.
    const auto daily = id_of(bridge.invoke(
        "task_create", vx::json{{"input", {{"title", "Feed the cat"}, {"dueDate", day_of(0)},
                                           {"repeat", {{"kind", "daily"}, {"every", 1}, {"anchor", "catch_up"}}}}},
                                {"tzOffsetMinutes", 0}}.dump()));
    const auto done = bridge.invoke("task_complete", vx::json{{"id", daily}, {"input", vx::json::object()},
                                                              {"today", day_of(0)}, {"tzOffsetMinutes", 0}}.dump());
    s["ROUND"] = vx::json::parse(done.body).at("recordId").dump();
    // A daily task not yet done: a round made at seeding would stand for a press at once with the row's.
    s["DAILY"] = std::to_string(id_of(bridge.invoke(
        "task_create", vx::json{{"input", {{"title", "Walk the dog"}, {"dueDate", day_of(0)},
                                           {"repeat", {{"kind", "daily"}, {"every", 1}, {"anchor", "catch_up"}}}}},
                                {"tzOffsetMinutes", 0}}.dump())));
    s["G1"] = std::to_string(id_of(bridge.invoke(
        "goal_create", vx::json{{"input", {{"name", "Garden"}}}, {"today", day_of(0)}, {"tzOffsetMinutes", 0}}.dump()),
        "goal"));
    s["C1"] = std::to_string(id_of(bridge.invoke("conversation_new", "{}")));
    EXPECT_EQ(bridge.terminate(), 0);
  }
  data_folder::set_data_dir_override(dir);
  const std::string now = retention::now_utc();
  const std::string fired = assistant_store::stamp_of(assistant_store::stamp_secs(now).value_or(0) - 60);
  {
    auto tasks_db = tasks::open_tasks_db();
    sql::exec(tasks_db.get(), "UPDATE task SET kind = 'reminder' WHERE id = " + s["T3"]);
    auto fire = [&](const std::string& task) {
      sql::Statement(tasks_db.get(), "INSERT INTO reminder (task_id, fire_at, fired_at, created_at) VALUES (?1, ?2, ?2, ?3)")
          .bind_all(std::int64_t(std::stoll(task)), fired, now)
          .run();
      return std::to_string(sqlite3_last_insert_rowid(tasks_db.get()));
    };
    s["R1"] = fire(s["T1"]);
    s["R2"] = fire(s["T3"]);
    // A time slot that began 100 minutes ago and ended 70 minutes ago, too long ago to be asked about.
    const auto began = assistant_store::stamp_of(assistant_store::stamp_secs(now).value_or(0) - 100 * 60);
    sql::Statement(tasks_db.get(),
                   "UPDATE task SET due_date = ?2, due_time = ?3, timebox_min = 30, end_checkin = 1 WHERE id = ?1")
        .bind_all(std::int64_t(std::stoll(s["T5"])), began.substr(0, 10), began.substr(11, 5))
        .run();
  }
  auto store = assistant_store::open(dir / assistant_store::kFileName);
  auto tasks_db = tasks::open_tasks_db();
  const std::int64_t conversation = std::stoll(s["C1"]);
  auto add = [&](const std::string& role, const std::string& kind, const std::string& text,
                 std::optional<std::int64_t> reply_to, const std::optional<vx::json>& payload) {
    assistant_store::NewMessage m;
    m.role = role;
    m.kind = kind;
    m.text = text;
    m.reply_to = reply_to;
    const auto id = assistant_store::add_message(store.get(), conversation, m, now);
    if (payload) assistant_store::set_payload(store.get(), id, *payload, kind == "chat", now);
    return id;
  };
  const auto ctx = reminders::Ctx::create(now, 0);
  const auto asked = add("user", "chat", "What is on today?", std::nullopt, std::nullopt);
  s["MU"] = std::to_string(asked);
  s["MR"] = std::to_string(add("assistant", "chat", "Two tasks.", asked, std::nullopt));

  assistant_resolver::Draft change;
  change.tool = "create_task";
  change.title = "Call the bank";
  const auto card = assistant_proposals::build_kept(tasks_db.get(), change, ctx, now, "add call the bank", std::nullopt);
  s["P"] = std::to_string(add("assistant", "proposal", card.text, asked, vx::json(card.payload)));

  const auto question = assistant_resolver::length_ask();
  const auto first = add("user", "chat", "add water the roses", std::nullopt, std::nullopt);
  const auto card_id = add("assistant", "question", question.text, first, vx::json(question.payload("create_task")));
  assistant_resolver::Draft waits;
  waits.tool = "create_task";
  waits.title = "Water the roses";
  waits.field = question.field;
  waits.user_message_id = first;
  waits.question_id = card_id;
  waits.created_at = now;
  assistant_store::set_pending(store.get(), conversation, vx::json(assistant_resolver::to_json(waits)));
  s["Q"] = std::to_string(card_id);
  s["QCHIP"] = vx::json(question.chips.front().id).dump();

  // A finished job that reopened a task, and a stopped one.
  auto job = [&](const std::string& goal, const std::string& status) {
    const auto person = add("user", "chat", goal, std::nullopt, vx::json{{"route", "runtime"}});
    const auto reply = add("assistant", "notice", "I made 2 steps.", person, std::nullopt);
    auto made = assistant_jobs::create(store.get(), {conversation, person, reply, goal, "local", "m"}, now);
    made.status = status;
    if (status == "done")
      made.applied = {{"opened Water the plants again", "reopen", {std::stoll(s["T4"])},
                       {vx::json{{"reopened", std::stoll(s["T4"])}}}, std::nullopt, false}};
    assistant_jobs::save(store.get(), made, now);
    assistant_store::set_payload(store.get(), reply,
                                 vx::json{{"runtime", true},
                                          {"applied", {{"items", {{{"text", "x"}, {"undone", false}}}}, {"canUndo", true}}}},
                                 false, now);
    return std::to_string(reply);
  };
  s["J"] = job("reopen the plants", "done");
  s["J2"] = job("tidy my week", "stopped");

  // In a conversation of their own: a reply that stopped part way, a reply that failed, a draft with two versions.
  // The Assistant is off in this folder, so Continue and Retry store one refused attempt; that presses at once
  // start one answer is shown with a lane that accepts, in the chat service's tests.
  const std::int64_t other = assistant_store::create_conversation(store.get(), "plain", now).id;
  auto answered = [&](const std::string& question, const std::string& text, const std::string& status) {
    assistant_store::NewMessage asked, reply;
    asked.role = "user";
    asked.text = question;
    reply.role = "assistant";
    reply.status = status;
    reply.text = text;
    reply.reply_to = assistant_store::add_message(store.get(), other, asked, now);
    if (status == "error") reply.error = "The Assistant could not answer. Try again.";
    return assistant_store::add_message(store.get(), other, reply, now);
  };
  s["MP"] = std::to_string(answered("Tell me about the harbour.", "The harbour has twelve boats", "partial"));
  s["MF"] = std::to_string(answered("What is the weather like?", "", "error"));
  const auto draft = answered("write an email to Ana", "Dear Ana", "complete");
  assistant_store::mark_draft(store.get(), draft, "Email to Ana", "email");
  for (const char* text : {"Dear Ana, hello.", "Dear Ana, hi."})
    assistant_store::add_version(store.get(), draft, std::nullopt, "", text, now);
  s["MD"] = std::to_string(draft);

  fs::create_directories(dir / "models");
  std::ofstream(dir / "models" / "Qwen3.5-4B-Q4_K_M.gguf") << "model";
  fs::path file = dir.parent_path() / "receipt.txt";
  std::ofstream(file) << "paid";
  s["FILE"] = vx::json(file.string()).dump();
  data_folder::set_data_dir_override({});
  return s;
}

// ---- Rows -----------------------------------------------------------------------------------------------------

struct Call {
  std::string name, args;  // args: JSON with "$NAME" for a seeded name and "$B0", "$B0.key" for a reply before
};

struct Row {
  std::string name, args;
  std::vector<Call> before;  // made once on both folders first
  std::string label;         // the row's name among several of one command
  std::vector<int> presses = {kPresses};

  std::string title() const { return label.empty() ? name : label; }
};

std::ostream& operator<<(std::ostream& out, const Row& row) { return out << row.title(); }

// Rows that may start a model answer and can say so start anyway, so that the machine's load never decides them.
const std::vector<Row>& rows() {
  static const std::vector<Row> all = {
      {"slot_still_going", R"({"id":$T5,"tzOffsetMinutes":0})"},
      {"task_attachment_open", R"({"id":1})",
       {{"task_complete", R"({"id":$T1,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"}, {"task_add_completion_note",
         R"({"id":$T1,"note":"Paid","said":false,"attachments":[{"kind":"file","name":"receipt.txt","storedPath":$FILE,"size":4}]})"}}},
      {"task_attachment_remove", R"({"id":1})",
       {{"task_complete", R"({"id":$T1,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"}, {"task_add_completion_note",
         R"({"id":$T1,"note":"Paid","said":false,"attachments":[{"kind":"file","name":"receipt.txt","storedPath":$FILE,"size":4}]})"}}},
      {"category_delete", R"({"id":$B0.id})", {{"category_create", R"({"name":"Errands"})"}}},
      {"category_rename", R"({"id":$B0.id,"name":"Home"})", {{"category_create", R"({"name":"Errands"})"}}},
      {"task_add_completion_note", R"({"id":$T1,"note":"Posted it","said":false,"attachments":[]})",
       {{"task_complete", R"({"id":$T1,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"}}},
      {"task_complete", R"({"id":$T1,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"},
      // Presses at once on a daily task complete one round, a double click as much as twenty.
      {"task_complete", R"({"id":$DAILY,"input":{},"today":$TODAY,"tzOffsetMinutes":0})", {},
       "task_complete_repeating", {2, kPresses}},
      {"task_complete", R"({"id":$T1,"input":{"note":"Posted it"},"today":$TODAY,"tzOffsetMinutes":0})",
       {{"task_complete", R"({"id":$T1,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"}}, "task_complete_note_on_done"},
      {"task_get", R"({"id":$T1})"},
      {"task_remove", R"({"id":$T1})"},
      {"task_restore", R"({"id":$T1})", {{"task_remove", R"({"id":$T1})"}}},
      {"task_set_follower", R"({"id":$T1,"follower":"boss"})"},
      {"task_set_status", R"({"id":$T1,"status":"in_progress"})"},
      {"task_start_now", R"({"id":$T1,"tzOffsetMinutes":0})"},
      {"task_start_now_undo", R"({"id":$T1,"previousStatus":"todo"})", {{"task_start_now", R"({"id":$T1,"tzOffsetMinutes":0})"}}},
      {"task_undo_round", R"({"recordId":$ROUND,"dueDate":$TODAY,"dueTime":null,"tzOffsetMinutes":0})"},
      {"task_update", R"({"id":$T1,"patch":{"title":"Post the parcel"},"tzOffsetMinutes":0})"},
      {"reminder_ack", R"({"id":$R1})"},
      {"reminder_done", R"({"id":$R1,"completeChildren":false,"tzOffsetMinutes":0})"},
      {"reminder_item_pause", R"({"id":$T3})"},
      {"reminder_item_resume", R"({"id":$T3,"tzOffsetMinutes":0})", {{"reminder_item_pause", R"({"id":$T3})"}}},
      {"reminder_item_to_task", R"({"id":$T3,"tzOffsetMinutes":0})"},
      {"reminder_item_undo_taken", R"({"id":$T3,"tzOffsetMinutes":0})",
       {{"reminder_done", R"({"id":$R2,"completeChildren":false,"tzOffsetMinutes":0})"}}},
      {"reminder_later", R"({"id":$R1,"choice":"one_hour","said":"","tzOffsetMinutes":0})"},
      {"reminder_later_undo", R"({"id":$R1,"newReminderId":$B0.newReminderId,"tzOffsetMinutes":0})",
       {{"reminder_later", R"({"id":$R1,"choice":"one_hour","said":"","tzOffsetMinutes":0})"}}},
      {"reminder_not_now", R"({"id":$R1,"said":"","tzOffsetMinutes":0})"},
      {"reminder_not_now_undo", R"({"id":$R1,"tzOffsetMinutes":0})", {{"reminder_not_now", R"({"id":$R1,"said":"","tzOffsetMinutes":0})"}}},
      {"reminder_remove", R"({"id":$R1})"},
      {"reminder_snooze", R"({"id":$R1,"snooze":{"kind":"minutes","minutes":30},"tzOffsetMinutes":0})"},
      {"task_postpone", R"({"id":$T1,"newDate":$TOMORROW,"said":"","tzOffsetMinutes":0})"},
      {"planning_answer", R"({"card":"morning","outcome":"skipped","tzOffsetMinutes":0})"},
      {"goal_delete", R"({"id":$G1})"},
      {"goal_detail", R"({"id":$G1,"today":$TODAY,"tzOffsetMinutes":0})"},
      {"goal_finish", R"({"id":$G1})"},
      {"goal_pause", R"({"id":$G1})"},
      {"goal_reopen", R"({"id":$G1})", {{"goal_finish", R"({"id":$G1})"}}},
      {"goal_resume", R"({"id":$G1})", {{"goal_pause", R"({"id":$G1})"}}},
      {"goal_update", R"({"id":$G1,"patch":{"name":"Allotment"},"today":$TODAY})"},
      {"map_layout_get", R"({"goalId":$G1})"},
      {"map_layout_reset", R"({"goalId":$G1})", {{"map_layout_save", R"({"goalId":$G1,"layout":{"offsets":{}}})"}}},
      {"map_layout_save", R"({"goalId":$G1,"layout":$B0})", {{"map_layout_get", R"({"goalId":$G1})"}}},
      {"assistant_message_rate", R"({"messageId":$MR,"rating":"up"})"},
      {"assistant_quick_pin", R"({"conversationId":$C1})"},
      {"assistant_tip_shown", R"({"id":"plan"})"},
      {"assistant_set_style", R"({"conversationId":$C1,"style":"mother"})"},
      {"conversation_archive", R"({"conversationId":$C1,"archived":true})"},
      {"conversation_get", R"({"conversationId":$C1})"},
      {"conversation_remove", R"({"conversationId":$C1})"},
      {"conversation_rename", R"({"conversationId":$C1,"title":"Errands"})"},
      {"conversation_restore", R"({"conversationId":$C1})", {{"conversation_remove", R"({"conversationId":$C1})"}}},
      {"conversation_summary_set", R"({"conversationId":$C1,"summary":"Errands for the week."})"},
      {"message_continue", R"({"messageId":$MP,"tzOffsetMinutes":0})"},
      {"message_retry", R"({"messageId":$MF,"startAnyway":true,"tzOffsetMinutes":0})"},
      {"message_set_version", R"({"messageId":$MD,"n":1})"},
      {"message_versions", R"({"messageId":$MR})"},
      {"question_answer", R"({"messageId":$Q,"chip":$QCHIP,"tzOffsetMinutes":0})"},
      {"question_answer", R"({"messageId":$Q,"text":"half an hour","tzOffsetMinutes":0})"},
      {"proposal_apply", R"({"messageId":$P,"tzOffsetMinutes":0})"},
      {"proposal_cancel", R"({"messageId":$P})"},
      {"proposal_edit", R"({"messageId":$P,"edits":{"title":"Ring the bank"},"tzOffsetMinutes":0})"},
      {"proposal_undo", R"({"messageId":$P,"tzOffsetMinutes":0})", {{"proposal_apply", R"({"messageId":$P,"tzOffsetMinutes":0})"}}},
      {"assistant_job_continue", R"({"messageId":$J2,"startAnyway":true,"tzOffsetMinutes":0})",
       {{"assistant_enabled_set", R"({"enabled":true})"}}},
      {"assistant_job_undo", R"({"messageId":$J,"tzOffsetMinutes":0})"},
      {"assistant_note_task_status", R"({"conversationId":$C1,"taskId":$T1,"status":"done"})"},
  };
  return all;
}

// ---- What a folder holds, what the events said ---------------------------------------------------------------

std::set<std::string> events_of(const std::vector<test_support::EventStream::Event>& events) {
  std::set<std::string> out;
  for (const auto& e : events) out.insert(e.name + " " + without_moments(e.data));
  return out;
}

// One folder's run: the calls before, then `presses` calls at once; the stores and the events of the presses.
struct Outcome {
  std::vector<std::string> stores;
  std::set<std::string> events;
  std::vector<Reply> replies;
};

Outcome run(const fs::path& dir, const Row& row, const Seed& seed, int presses) {
  Outcome out;
  test_support::BridgeProcess bridge(dir);
  std::vector<vx::json> before;
  for (const auto& call : row.before) {
    const auto reply = bridge.invoke(call.name, filled(call.args, seed, before));
    EXPECT_EQ(reply.status, 200) << call.name << ": " << reply.body;
    before.push_back(reply.status == 200 ? vx::json::parse(reply.body) : vx::json());
  }
  {
    test_support::EventStream events(bridge);
    out.replies = test_support::all_at_once(bridge, presses, row.name, filled(row.args, seed, before));
    out.events = events_of(events.settled());
  }
  EXPECT_EQ(bridge.terminate(), 0);
  out.stores = stores_of(dir);
  return out;
}

// A suite's data folder, seeded once, and a fresh copy of it for each run of a row.
template <typename Param>
class SeededPresses : public ::testing::TestWithParam<Param> {
 protected:
  static void seed_with(Seed (*make)(const fs::path&)) {
    folder = new test_support::TempDir();
    seeded = new Seed(make(folder->path() / "seed"));
  }
  static void TearDownTestSuite() {
    delete seeded;
    delete folder;
  }
  fs::path copy_of_seed(const std::string& name) {
    const fs::path to = own.path() / name;
    fs::copy(folder->path() / "seed", to, fs::copy_options::recursive);
    return to;
  }

  inline static test_support::TempDir* folder = nullptr;
  inline static Seed* seeded = nullptr;
  test_support::TempDir own;
};

class OnePress : public SeededPresses<Row> {
 protected:
  static void SetUpTestSuite() {
    seed_with(seed);
    // Where a row switches the Assistant on, its engine starts and never gets ready, so work it starts is still
    // waiting when the other presses arrive, and the bridge's stop ends it.
    const fs::path engine = folder->path() / "engine.sh";
    std::ofstream(engine) << "#!/bin/sh\nexec sleep 600\n";
    fs::permissions(engine, fs::perms::owner_all);
    setenv("VOXMERE_LLAMA_SERVER", engine.c_str(), 1);
  }
};

TEST_P(OnePress, TwentyAtOnceDoWhatOneDoes) {
  const Row& row = GetParam();
  auto once = std::async(std::launch::async, [&] { return run(copy_of_seed("once"), row, *seeded, 1); });
  std::vector<Outcome> many;
  for (const int presses : row.presses)
    many.push_back(run(copy_of_seed("many" + std::to_string(presses)), row, *seeded, presses));
  const Outcome one = once.get();
  ASSERT_EQ(one.replies.size(), 1u);
  EXPECT_EQ(one.replies[0].status, 200) << "the row's one call should act: " << one.replies[0].body;
  for (std::size_t i = 0; i < many.size(); ++i) {
    EXPECT_EQ(many[i].stores, one.stores) << row.presses[i] << " at once";
    EXPECT_EQ(many[i].events, one.events) << row.presses[i] << " at once";
  }
}

// A row's name is its label, else its command's, with the index for a command that has several rows.
std::string row_name(const std::vector<Row>& all, const ::testing::TestParamInfo<Row>& info) {
  if (!info.param.label.empty()) return info.param.label;
  const auto same = std::count_if(all.begin(), all.end(), [&](const Row& r) { return r.name == info.param.name; });
  return same > 1 ? info.param.name + "_" + std::to_string(info.index) : info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Commands, OnePress, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return row_name(rows(), info); });

// ---- Presses that start a model answer ------------------------------------------------------------------------

// With the Assistant on and a stand-in local engine that takes its time over every answer, so that the presses
// arrive while the first one's answer is being written: in chat, agent and runtime mode.
void prepare_answering_folder(const fs::path& dir) {
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << vx::json{{"assistant_enabled", true},
                                                   {"assistant_engine", "local"},
                                                   {"assistant_agent_mode", true},
                                                   {"assistant_runtime", true},
                                                   {"assistant_runtime_chosen", true},
                                                   {"ai_polish_enabled", false},
                                                   {"tasks_enabled", true}}
                                              .dump();
  fs::create_directories(dir / "models");
  std::ofstream(dir / "models" / "Qwen3.5-4B-Q4_K_M.gguf") << "model";
}

// The file whose making lets a held engine of the folder begin its answers.
fs::path engine_release(const fs::path& dir) { return dir / "release-the-engine"; }

// The engine of a folder's run, logging each request in the folder, and waiting `delay_ms` before each answer;
// held, it begins none before engine_release(dir) is made.
void use_stand_in_engine(const fs::path& dir, int delay_ms, bool held = false) {
  const fs::path script = dir / "llama.sh";
  std::ofstream(script) << "#!/bin/sh\nexec '" << VX_STAND_IN_LLAMA << "' \"$@\" --stand-in-log '"
                        << (dir / "stand-in.log").string() << "' --stand-in-answer-delay-ms " << delay_ms
                        << (held ? " --stand-in-hold-until '" + engine_release(dir).string() + "'" : "") << "\n";
  fs::permissions(script, fs::perms::owner_all);
  setenv("VOXMERE_LLAMA_SERVER", script.c_str(), 1);
}

int engine_requests(const fs::path& dir) {
  std::ifstream in(dir / "stand-in.log");
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.starts_with("POST /v1/chat/completions");
  return n;
}

// How the stand-in engine answers the person's message (stand_in_stream.hpp): the message itself is its script.
struct Behaviour {
  std::string label;
  std::optional<std::string> script;  // none: the engine answers the message's text at once
};

const std::vector<Behaviour>& behaviours() {
  static const std::vector<Behaviour> all = {
      {"answers_at_once", std::nullopt},
      {"fails_at_once", R"({"script":[{"status":500,"body":"{\"error\":\"the model failed\"}"}]})"},
      {"dies_mid_answer",
       R"({"script":[{"data":"{\"choices\":[{\"delta\":{\"content\":\"Half of\"}}]}"},{"close":true}]})"},
      {"answers_garbage", R"({"script":[{"raw":"this is no event stream\n\n"}]})"},
  };
  return all;
}

// A failed reply in chat, agent and runtime mode, a reply cut off part way and a finished draft, each in a
// conversation of its own; and for each way of answering, a failed reply, a cut-off reply and a draft whose
// question is that way's script.
Seed seed_answers(const fs::path& dir) {
  prepare_answering_folder(dir);
  {
    test_support::BridgeProcess bridge(dir);
    EXPECT_EQ(bridge.invoke("conversation_new", "{}").status, 200);
    EXPECT_EQ(bridge.terminate(), 0);
  }
  data_folder::set_data_dir_override(dir);
  const std::string now = retention::now_utc();
  auto store = assistant_store::open(dir / assistant_store::kFileName);
  Seed s;  // "IN" and a reply's id: its conversation
  auto exchange = [&](const std::string& question, const std::optional<std::string>& route, const std::string& text,
                      const std::string& status) {
    const std::int64_t conversation = assistant_store::create_conversation(store.get(), "plain", now).id;
    assistant_store::NewMessage asked, reply;
    asked.role = "user";
    asked.text = question;
    reply.role = "assistant";
    reply.status = status;
    reply.text = text;
    reply.reply_to = assistant_store::add_message(store.get(), conversation, asked, now);
    if (route) assistant_store::set_payload(store.get(), *reply.reply_to, vx::json{{"route", *route}}, true, now);
    if (status == "error") reply.error = "The Assistant could not answer. Try again.";
    const std::int64_t id = assistant_store::add_message(store.get(), conversation, reply, now);
    s["IN" + std::to_string(id)] = std::to_string(conversation);
    return id;
  };
  s["MF"] = std::to_string(exchange("What is the weather like?", std::nullopt, "", "error"));
  s["MA"] = std::to_string(exchange("Move my dentist visit to Friday.", "agent", "", "error"));
  s["MRT"] = std::to_string(exchange("Tidy my week.", "runtime", "", "error"));
  s["MP"] = std::to_string(exchange("Tell me about the harbour.", std::nullopt, "The harbour has twelve boats", "partial"));
  const auto draft = exchange("write an email to Ana", std::nullopt, "Dear Ana", "complete");
  assistant_store::mark_draft(store.get(), draft, "Email to Ana", "email");
  assistant_store::add_version(store.get(), draft, std::nullopt, "", "Dear Ana, hello.", now);
  s["MD"] = std::to_string(draft);
  for (const Behaviour& b : behaviours()) {
    const auto asked = [&](const std::string& question) { return b.script.value_or(question); };
    s["MF_" + b.label] = std::to_string(exchange(asked("What is the weather like?"), std::nullopt, "", "error"));
    s["MP_" + b.label] = std::to_string(
        exchange(asked("Tell me about the harbour."), std::nullopt, "The harbour has twelve boats", "partial"));
    const auto version = exchange(asked("write an email to Ana"), std::nullopt, "Dear Ana", "complete");
    assistant_store::mark_draft(store.get(), version, "Email to Ana", "email");
    assistant_store::add_version(store.get(), version, std::nullopt, "", "Dear Ana, hello.", now);
    s["MD_" + b.label] = std::to_string(version);
  }
  data_folder::set_data_dir_override({});
  return s;
}

// The reply's conversation while a turn writes in it or a reply of it still reads "streaming".
bool writing(const test_support::BridgeProcess& bridge, const std::string& conversation_id) {
  const Reply page = bridge.invoke("conversation_get", R"({"conversationId":)" + conversation_id + "}");
  if (page.status != 200) return false;
  const vx::json answer = vx::json::parse(page.body);
  if (!answer.at("active").is_null()) return true;
  for (const auto& m : answer.at("messages"))
    if (m.at("status") == "streaming") return true;
  return false;
}

void wait_while_writing(const test_support::BridgeProcess& bridge, const std::string& conversation_id) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (writing(bridge, conversation_id) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// The local engine started and ready before the presses, so that an engine that answers at once answers while
// the presses still arrive.
void warm_engine(const test_support::BridgeProcess& bridge) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const Reply reply = bridge.invoke("assistant_prepare", "{}");
    if (reply.status == 200 && vx::json::parse(reply.body).value("state", "") == "ready") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ADD_FAILURE() << "the stand-in engine never got ready";
}

struct Answering {
  int requests = 0;
  std::vector<Reply> replies;
  std::vector<std::string> messages;  // the conversation's messages once the answer ended
};

// The row's presses at once on a copy of the seed: the engine requests they made, and the conversation once their
// answer ended. An engine that answers at once is held until every press has been answered: a press that the
// machine's load kept back past the end of a failed answer would be a press of its own, and retry it again.
Answering run_answering(const fs::path& dir, const Row& row, const Seed& seed, int presses, int answer_delay_ms) {
  const bool held = answer_delay_ms == 0;
  use_stand_in_engine(dir, answer_delay_ms, held);
  test_support::BridgeProcess bridge(dir);
  const std::string message = filled(row.args, seed, {});
  const std::string conversation_id = seed.at("IN" + vx::json::parse(message).at("messageId").dump());
  Answering out;
  warm_engine(bridge);
  const int before = engine_requests(dir);
  out.replies = test_support::together(bridge, presses, row.name, message);
  if (held) std::ofstream(engine_release(dir)) << "go\n";
  wait_while_writing(bridge, conversation_id);
  out.requests = engine_requests(dir) - before;
  const Reply page = bridge.invoke("conversation_get", R"({"conversationId":)" + conversation_id + "}");
  for (const auto& m : vx::json::parse(page.body).at("messages"))
    out.messages.push_back(without_moments(m.at("role").dump() + " " + m.at("kind").dump() + " " +
                                           m.at("status").dump() + " " + m.at("text").dump()));
  EXPECT_EQ(bridge.terminate(), 0);
  return out;
}

struct AnsweringRow {
  Row row;
  std::string label;
  // A redo and a continue cannot say start anyway: the machine's load may hold their answer back.
  bool starts_anyway = true;
  // What the other presses hear; a continue finds the reply streaming again.
  std::string refusal = "This reply is still being written.";
  // The engine takes its time over every answer, so that the presses arrive while the first one's is written;
  // 0 for an engine that answers (or fails) at once, once every press has been answered.
  int answer_delay_ms = 2500;
};

const std::vector<AnsweringRow>& answering_rows() {
  static const std::vector<AnsweringRow> all = [] {
    std::vector<AnsweringRow> rows = {
        {{"message_retry", R"({"messageId":$MF,"startAnyway":true,"tzOffsetMinutes":0})"}, "chat"},
        {{"message_retry", R"({"messageId":$MA,"startAnyway":true,"tzOffsetMinutes":0})"}, "agent"},
        {{"message_retry", R"({"messageId":$MRT,"startAnyway":true,"tzOffsetMinutes":0})"}, "runtime"},
        {{"message_redo", R"({"messageId":$MD,"instruction":"Make it warmer.","tzOffsetMinutes":0})"}, "draft", false},
        {{"message_continue", R"({"messageId":$MP,"tzOffsetMinutes":0})"},
         "partial",
         false,
         "There is nothing to continue in this reply."},
        // Agent and runtime mode ask for a whole JSON answer, which the stand-in gives at once and unusable.
        {{"message_retry", R"({"messageId":$MA,"startAnyway":true,"tzOffsetMinutes":0})"}, "agent_answers_at_once",
         true, "This reply is still being written.", 0},
        {{"message_retry", R"({"messageId":$MRT,"startAnyway":true,"tzOffsetMinutes":0})"}, "runtime_answers_at_once",
         true, "This reply is still being written.", 0},
    };
    for (const Behaviour& b : behaviours()) {
      rows.push_back({{"message_retry", R"({"messageId":$MF_)" + b.label + R"(,"startAnyway":true,"tzOffsetMinutes":0})"},
                      "chat_" + b.label, true, "This reply is still being written.", 0});
      rows.push_back({{"message_redo", R"({"messageId":$MD_)" + b.label + R"(,"instruction":"Make it warmer.","tzOffsetMinutes":0})"},
                      "draft_" + b.label, false, "This reply is still being written.", 0});
      rows.push_back({{"message_continue", R"({"messageId":$MP_)" + b.label + R"(,"tzOffsetMinutes":0})"},
                      "partial_" + b.label, false, "There is nothing to continue in this reply.", 0});
    }
    return rows;
  }();
  return all;
}

struct AnsweringCase {
  AnsweringRow row;
  int presses = 0;
};

std::ostream& operator<<(std::ostream& out, const AnsweringCase& c) { return out << c.row.label << " " << c.presses; }

std::vector<AnsweringCase> answering_cases() {
  std::vector<AnsweringCase> out;
  for (const AnsweringRow& row : answering_rows())
    // Against an engine that answers at once, as many presses as the bridge has workers: a press beyond them would
    // wait for a worker, not arrive with the others.
    for (const int presses : {20, row.answer_delay_ms > 0 ? 50 : kBridgeWorkers}) out.push_back({row, presses});
  return out;
}

// Presses answered 200 whose answer the lane took.
int accepted(const std::vector<Reply>& replies) {
  int n = 0;
  for (const Reply& reply : replies) {
    if (reply.status != 200) continue;
    const vx::json start = vx::json::parse(reply.body).value("start", vx::json());
    n += start.is_object() && start.value("accepted", false);
  }
  return n;
}

class OnePressAnswer : public SeededPresses<AnsweringCase> {
 protected:
  static void SetUpTestSuite() { seed_with(seed_answers); }
};

// The presses at once ask the engine as often as one press does and leave the conversation as one press does;
// the others hear the row's refusal.
TEST_P(OnePressAnswer, PressesAtOnceRunOneAnswer) {
  const AnsweringCase& c = GetParam();
  const Answering many = run_answering(copy_of_seed("many"), c.row.row, *seeded, c.presses, c.row.answer_delay_ms);
  for (const Reply& reply : many.replies) {
    if (reply.status == 200) continue;
    const std::string refusal = vx::json::parse(reply.body).value("error", "");
    EXPECT_EQ(refusal, c.row.refusal) << reply.body;
  }
  if (!c.row.starts_anyway) {
    // Held back by the load, no press asks the engine; otherwise one does.
    EXPECT_LE(accepted(many.replies), 1);
    EXPECT_EQ(many.requests, accepted(many.replies));
    return;
  }
  const Answering one = run_answering(copy_of_seed("once"), c.row.row, *seeded, 1, c.row.answer_delay_ms);
  ASSERT_EQ(one.replies.size(), 1u);
  EXPECT_EQ(one.replies[0].status, 200) << one.replies[0].body;
  EXPECT_GE(one.requests, 1) << "the row's one press should ask the engine: " << one.replies[0].body;
  EXPECT_EQ(many.requests, one.requests);
  EXPECT_EQ(many.messages, one.messages);
  EXPECT_EQ(std::count_if(many.replies.begin(), many.replies.end(), [](const Reply& r) { return r.status == 200; }), 1);
}

INSTANTIATE_TEST_SUITE_P(Commands, OnePressAnswer, ::testing::ValuesIn(answering_cases()),
                         [](const ::testing::TestParamInfo<AnsweringCase>& info) {
                           return info.param.row.row.name + "_" + info.param.row.label + "_" +
                                  std::to_string(info.param.presses);
                         });

// ---- Stops of a file answer ------------------------------------------------------------------------------------

// Twenty stops at once of a message sent with a file, answered on the local engine: the stops come as soon as the
// send is answered (the file turn still reading, or handing over), or once the answer it handed over is being
// written, half of them then with the answer's own chat id. One of them is told it stopped the answer; the reply
// ends stopped.
struct StopMoment {
  std::string label;
  bool once_writing = false;
};

std::ostream& operator<<(std::ostream& out, const StopMoment& m) { return out << m.label; }

class StopsAtOnce : public ::testing::TestWithParam<StopMoment> {
 protected:
  test_support::TempDir dir;
};

// The chat id of the answer a file turn handed over, once the windows heard that it is being written.
std::string writing_chat_id(const test_support::EventStream& events) {
  for (const auto& e : events.events()) {
    if (e.name != "assistant-tool-step") continue;
    const vx::json step = vx::json::parse(e.data, nullptr, false);
    if (step.is_object() && step.value("step", "") == "writing" && step.value("chatId", vx::json()).is_string())
      return step["chatId"].get<std::string>();
  }
  return "";
}

// Interrupts running work.
TEST_P(StopsAtOnce, OneIsToldItStoppedTheAnswer) {
  const fs::path folder = dir.path() / "data";
  prepare_answering_folder(folder);
  use_stand_in_engine(folder, 2500);
  std::ofstream(dir.path() / "notes.txt") << "The shop opens at nine.\n";
  test_support::BridgeProcess bridge(folder);
  test_support::EventStream events(bridge);
  ASSERT_EQ(bridge.invoke("assistant_prepare").status, 200);
  const auto attached = bridge.invoke("assistant_file_attach", vx::json{{"path", (dir.path() / "notes.txt").string()}}.dump());
  ASSERT_EQ(attached.status, 200) << attached.body;
  const auto sent = bridge.invoke(
      "assistant_send", vx::json{{"text", "When does the shop open?"}, {"source", "typed"}, {"tzOffsetMinutes", 0},
                                 {"startAnyway", true}, {"fileIds", {vx::json::parse(attached.body).at("id")}}}.dump());
  ASSERT_EQ(sent.status, 200) << sent.body;
  const vx::json send = vx::json::parse(sent.body);
  const std::string send_id = send.at("chatId").get<std::string>();
  std::vector<std::string> ids(kPresses, send_id);
  if (GetParam().once_writing) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (writing_chat_id(events).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string answer_id = writing_chat_id(events);
    ASSERT_FALSE(answer_id.empty()) << "the file turn never handed its answer over";
    for (std::size_t i = 0; i < ids.size(); i += 2) ids[i] = answer_id;
  }

  std::vector<std::future<Reply>> stops;
  for (const std::string& id : ids)
    stops.push_back(std::async(std::launch::async, [&bridge, id] {
      return bridge.invoke("assistant_chat_cancel", vx::json{{"chatId", id}}.dump());
    }));
  int told = 0;
  for (auto& stop : stops) {
    const Reply reply = stop.get();
    ASSERT_EQ(reply.status, 200) << reply.body;
    told += reply.body == "true";
  }
  EXPECT_EQ(told, 1);

  const std::string conversation = std::to_string(send.at("conversation").at("id").get<std::int64_t>());
  wait_while_writing(bridge, conversation);
  const Reply page = bridge.invoke("conversation_get", R"({"conversationId":)" + conversation + "}");
  const vx::json messages = vx::json::parse(page.body).at("messages");
  EXPECT_EQ(messages.back().at("status"), "cancelled") << page.body;
  EXPECT_EQ(bridge.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(FileAnswer, StopsAtOnce,
                         ::testing::Values(StopMoment{"as_soon_as_sent", false}, StopMoment{"once_writing", true}),
                         [](const ::testing::TestParamInfo<StopMoment>& info) { return info.param.label; });

TEST(OnePressTable, EveryCommandOnOneItemHasARowOrIsMeantToActAgain) {
  const auto commands = table_commands();
  std::set<std::string> in_table, covered;
  for (const auto& c : commands) in_table.insert(c.name);
  for (const auto& row : rows()) covered.insert(row.name);
  for (const auto& row : answering_rows()) covered.insert(row.row.name);
  for (const auto& [name, why] : kRepeatable) {
    EXPECT_TRUE(in_table.count(name)) << name << " is not a command of the table";
    EXPECT_FALSE(covered.count(name)) << name << " has a row and is also listed as acting again";
    covered.insert(name);
  }
  for (const auto& row : rows()) EXPECT_TRUE(in_table.count(row.name)) << row.name << " is not a command of the table";
  for (const auto& c : commands)
    if (acts_on_one_item(c))
      EXPECT_TRUE(covered.count(c.name)) << c.name << " acts on one existing thing: give it a row, or list it with "
                                         << "the reason its every press acts again";
}

}  // namespace
