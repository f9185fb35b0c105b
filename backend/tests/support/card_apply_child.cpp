// Makes proposal cards of every kind that changes another store and presses each, one after another, on a data
// folder, until it is killed: a new task, a reminder item, a goal with its step, a snippet, a follow-up pause, an
// agent card and the card a runtime job leaves. Every card carries its own tag "r{round}n{number}" in the titles it
// makes and, but for the runtime job's card, in its stored "words" (kind and tag), so the test can count what each
// one made. Prints "ready" before the first card.
// With a kind as third argument it makes and presses one card of that kind, and ends the process the moment the
// card's own write begins once its change is in place: a kill between the two stores, at the same spot each time.
// With "undo-cut" after the kind, the card is applied and then undone, and the process ends the moment a write of
// the card begins once its change is taken back; with "undo-mid", as a goal card's undo removes the goal after its
// steps. With "undo-held" the card is applied, "applied" printed, and the
// Undo pressed once a line comes on standard input ("pressing" printed first), for a test that holds the assistant
// store's write lock meanwhile and kills the process.
// The kind "job" (with "undo-cut" or "undo-held" only) is a finished runtime job that reopened a task, whose Undo
// puts the task back to done; "undo-held" is then meant for a test that holds the tasks store's write lock.
// Usage: vx_card_apply_child DATA_DIR ROUND [KIND [undo-cut|undo-mid|undo-held]]
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "library/retention.hpp"
#include "platform/memory_shell.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "child_folder.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/tasks_days.hpp"

namespace {

const char* const kKinds[] = {"create_task", "create_reminder_item", "create_goal", "create_snippet",
                              "pause_followups", "agent", "runtime"};

// A runtime job that stages one new task and answers.
class Staging final : public assistant_brain::Brain {
 public:
  explicit Staging(std::string title) : title_(std::move(title)) {}
  assistant_brain::StepResult step(const assistant_brain::StepInput& input) override {
    assistant_brain::StepOutput out;
    if (input.step == 1) {
      out.plan = std::vector<std::string>{"stage", "tell"};
      out.calls = {{"a", "create_tasks", {{"tasks", {{{"title", title_}}}}}}};
    } else {
      out.say = "Here it is.";
    }
    out.done = true;
    return out;
  }
  const char* kind() const override { return "local"; }

 private:
  std::string title_;
};

// The test child's one hook: after `armed` is set, the first update of a card's payload that finds `made` true
// ends the process before that write can commit.
std::function<bool()> made;
bool armed = false;

void on_update(void*, int operation, const char*, const char* table, sqlite3_int64) {
  if (armed && operation == SQLITE_UPDATE && std::strcmp(table, "message") == 0 && made && made()) _exit(137);
}

// With "undo-mid": an undo ends the process as it removes a goal, after the goal's steps are taken back.
bool end_at_goal_removal = false;

void on_tasks_update(void*, int operation, const char*, const char* table, sqlite3_int64) {
  if (end_at_goal_removal && operation == SQLITE_DELETE && std::strcmp(table, "goal_tag") == 0) _exit(137);
}

int watch_assistant_store(sqlite3* db, char**, const void*) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file && std::string_view(file).ends_with(assistant_store::kFileName)) sqlite3_update_hook(db, on_update, nullptr);
  if (file && std::string_view(file).ends_with(tasks::kFileName)) sqlite3_update_hook(db, on_tasks_update, nullptr);
  return SQLITE_OK;
}

std::int64_t count_in_tasks(const std::string& where) {
  const auto db = tasks::open_tasks_db();
  return sql::integer_of(db.get(), "SELECT count(*) FROM task WHERE " + where);
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class Cards {
 public:
  Cards(std::shared_ptr<assistant_chat::Chats> service, const std::string& round)
      : service_(std::move(service)), pauses_(std::stoi(round) * 200) {
    store_ = service_->backend().open_store();
    tasks_db_ = tasks::open_tasks_db();
    conversation_ = assistant_store::create_conversation(store_.get(), "plain", retention::now_utc()).id;
  }

  // A card of the kind with the tag; its id, and what tells that its change is in place.
  std::pair<std::int64_t, std::function<bool()>> make(const std::string& kind, const std::string& tag) {
    const std::string now = retention::now_utc();
    const auto ctx = reminders::Ctx::create(now, 0);
    const std::string words = kind + " " + tag;
    if (kind == "agent") {
      assistant_agent_tools::Staged staged;
      const auto result = assistant_agent_tools::run({tasks_db_.get(), ctx, 1800}, staged, "create_tasks",
                                                     {{"tasks", {{{"title", "Agent " + tag + " a"}},
                                                                 {{"title", "Agent " + tag + " b"}}}}});
      if (!std::holds_alternative<vx::json>(result)) throw std::runtime_error(std::get<std::string>(result));
      auto [text, payload] = assistant_agent::build_card(staged.entries, now);
      payload["agent"] = true;
      payload["words"] = words;
      return {add(text, payload), [tag] { return count_in_tasks("title = " + quoted("Agent " + tag + " b")) > 0; }};
    }
    if (kind == "runtime")
      return {runtime_card(tag), [tag] { return count_in_tasks("title = " + quoted("Runtime " + tag)) > 0; }};
    assistant_resolver::Draft draft;
    draft.tool = kind;
    std::function<bool()> in_place;
    if (kind == "create_task") {
      draft.title = "Task " + tag;
      in_place = [tag] { return count_in_tasks("title = " + quoted("Task " + tag)) > 0; };
    } else if (kind == "create_reminder_item") {
      draft.title = "Reminder " + tag;
      draft.due_date = tasks::date_text(ctx.day + 1);
      draft.due_time = "08:00";
      in_place = [tag] { return count_in_tasks("title = " + quoted("Reminder " + tag)) > 0; };
    } else if (kind == "create_goal") {
      draft.title = "Goal " + tag;
      draft.steps = {{"Step " + tag, std::nullopt, std::nullopt, false, true, std::nullopt}};
      in_place = [tag] { return count_in_tasks("title = " + quoted("Step " + tag)) > 0; };
    } else if (kind == "create_snippet") {
      draft.title = "snip " + tag;
      draft.notes = "text " + tag;
      in_place = [this, tag] {
        for (const auto& s : assistant_library::read_snippets(service_->backend().snippets_path()))
          if (s.trigger == "snip " + tag) return true;
        return false;
      };
    } else {
      // A pause until a minute of the coming days that no other card of the test picks.
      const int n = ++pauses_;
      draft.due_date = tasks::date_text(ctx.day + 1 + (n / 1440) % 10);
      char time[6];
      std::snprintf(time, sizeof time, "%02d:%02d", (n % 1440) / 60, n % 60);
      draft.due_time = time;
    }
    const auto card = assistant_proposals::build_kept(tasks_db_.get(), draft, ctx, now, words, std::nullopt);
    const std::int64_t id = add(card.text, vx::json(card.payload));
    if (!in_place) {
      const std::string until = card.payload["values"]["untilLocal"].get<std::string>();
      const std::string set = reminders::pause_to_stored(until, now, 0);
      in_place = [set] { return settings::load_settings().followups_paused_until == set; };
    }
    return {id, in_place};
  }

  void press(std::int64_t id) {
    try {
      assistant_proposals::apply(service_->backend(), id, std::nullopt, 0, false);
    } catch (const std::exception&) {
      // a refused press is part of what the test looks at afterwards
    }
  }

  // A finished runtime job that reopened the task "Job {tag}", and its reply as the windows show it.
  std::pair<std::int64_t, std::function<bool()>> job(const std::string& tag) {
    const std::string now = retention::now_utc();
    tasks::NewTask fresh;
    fresh.title = "Job " + tag;
    const std::int64_t task = tasks::create_task_with(tasks_db_.get(), fresh, now, 0, false).id;
    assistant_store::NewMessage asked;
    asked.role = "user";
    asked.kind = "chat";
    asked.text = "reopen " + tag;
    const auto user = assistant_store::add_message(store_.get(), conversation_, asked, now);
    assistant_store::NewMessage answered;
    answered.role = "assistant";
    answered.kind = "notice";
    answered.text = "Reopened it.";
    const auto reply = assistant_store::add_message(store_.get(), conversation_, answered, now);
    auto job = assistant_jobs::create(store_.get(), {conversation_, user, reply, asked.text, "local", "m"}, now);
    job.status = "done";
    job.applied = {{"opened Job " + tag + " again", "reopen", {task}, {vx::json{{"reopened", task}}}, std::nullopt,
                    false}};
    assistant_jobs::save(store_.get(), job, now);
    assistant_store::set_payload(
        store_.get(), reply,
        vx::json{{"runtime", true}, {"applied", {{"items", {{{"text", "x"}, {"undone", false}}}}, {"canUndo", true}}}},
        true, now);
    return {reply, [tag] { return count_in_tasks("title = " + quoted("Job " + tag) + " AND status <> 'done'") > 0; }};
  }

  void press_undo(std::int64_t id, bool job = false) {
    try {
      if (job)
        assistant_runtime::undo_applied(*service_, store_.get(), id, 0);
      else
        assistant_proposals::undo(service_->backend(), id, 0);
    } catch (const std::exception&) {
    }
  }

 private:
  std::int64_t add(const std::string& text, const vx::json& payload) {
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = "proposal";
    m.text = text;
    const std::string now = retention::now_utc();
    const auto id = assistant_store::add_message(store_.get(), conversation_, m, now);
    assistant_store::set_payload(store_.get(), id, payload, true, now);
    return id;
  }

  // The card a real runtime job leaves: its job stages the task and ends with the card in its reply.
  std::int64_t runtime_card(const std::string& tag) {
    assistant_runtime::set_brain_maker([tag](const assistant_chat::AppBackend&, const std::optional<std::string>&) {
      return std::make_unique<Staging>("Runtime " + tag);
    });
    assistant_chat::SendArgs args;
    args.text = "add runtime " + tag;
    args.source = "typed";
    args.tz_offset_minutes = 0;
    const auto sent = service_->send(args);
    while (assistant_store::get_message(store_.get(), sent.reply.id).status == "streaming")
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return sent.reply.id;
  }

  std::shared_ptr<assistant_chat::Chats> service_;
  data_lock::Connection store_, tasks_db_;
  std::int64_t conversation_ = 0;
  int pauses_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: vx_card_apply_child DATA_DIR ROUND [KIND [undo-cut|undo-mid|undo-held]]\n");
    return 2;
  }
  test_support::use_child_folder(argv[1], true);
  auto hook = reinterpret_cast<void (*)()>(watch_assistant_store);
  sqlite3_auto_extension(hook);
  memory_shell::MemoryShell shell;
  shell.start();
  auto service = std::make_shared<assistant_chat::Chats>(assistant_chat::AppBackend(shell), assistant_chat::Timings{},
                                                         assistant_chat::LaneCalls::of_application(shell));
  assistant_chat::use_service(service);
  assistant_agent::set_busy_check([](const assistant_chat::AppBackend&, bool) { return std::optional<std::string>(); });
  const std::string round = argv[2];
  Cards cards(service, round);
  if (argc == 5) {
    const bool job = std::string_view(argv[3]) == "job";
    const auto [id, in_place] = job ? cards.job("r" + round + "n0") : cards.make(argv[3], "r" + round + "n0");
    if (!job) cards.press(id);
    if (!in_place()) return 4;  // the apply made nothing to undo
    if (std::string_view(argv[4]) == "undo-mid") {
      end_at_goal_removal = true;
      cards.press_undo(id);
      return 3;
    }
    if (std::string_view(argv[4]) == "undo-cut") {
      made = [in_place] { return !in_place(); };
      armed = true;
      cards.press_undo(id, job);
      return 3;  // the card was written without the process ending: its change was never taken back
    }
    std::printf("applied\n");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin)) return 5;
    std::printf("pressing\n");
    std::fflush(stdout);
    cards.press_undo(id, job);
    return 0;
  }
  if (argc == 4) {
    auto [id, in_place] = cards.make(argv[3], "r" + round + "n0");
    made = in_place;
    armed = true;
    cards.press(id);
    return 3;  // the card was written without the process ending: its change never showed
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (int n = 1;; ++n)
    for (const char* kind : kKinds) {
      const auto [id, in_place] = cards.make(kind, "r" + round + "n" + std::to_string(n));
      cards.press(id);
    }
}
