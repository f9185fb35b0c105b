// Writes a conversation with result cards into a data folder, for the browser tests of the chat's result cards: a
// runtime job's reply with its read card ("From earlier" and a "more" line) and changed card, a dictation list, a
// prompt list of a saved prompt, and a pending and a sent "Send this once" card. Usage: vx_seed_results DATA_DIR
#include <cstdio>
#include <filesystem>

#include "assistant/answers/assistant_cards.hpp"
#include "assistant/answers/assistant_history.hpp"
#include "assistant/store/assistant_store.hpp"
#include "library/prompts.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_lifecycle.hpp"

// Fills a data folder in one pass and prints the conversation id on standard output. Tasks and a
// prompt are first stored as real rows, and their ids then go into the cards that show them. The
// task results and the send cards are built by the application's own functions, while the
// dictation and prompt lists are payloads written out by hand. One time stamp, taken once, serves
// the tasks, the messages and the day that due dates are counted from.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vx_seed_results DATA_DIR\n");
    return 2;
  }
  // This comes before the tasks and prompts stores are opened, since those calls take no path and
  // rely on the folder set here.
  data_folder::set_data_dir_override(argv[1]);
  std::filesystem::create_directories(argv[1]);
  auto store = assistant_store::open(std::filesystem::path(argv[1]) / assistant_store::kFileName);
  auto tasks_db = tasks::open_tasks_db();
  const std::string now = retention::now_utc();
  const auto ctx = reminders::Ctx::create(now, 0);

  // `fill` runs after the defaults, so a caller can replace any of them, including today's due
  // date.
  auto task = [&](const std::string& title, auto&& fill) {
    tasks::NewTask t;
    t.title = title;
    t.source = "typed";
    t.reminder = "none";
    t.due_date = tasks::date_text(ctx.day);
    fill(t);
    return tasks::create_task_with(tasks_db.get(), t, now, 0, false).id;
  };
  auto plain = [](tasks::NewTask&) {};
  std::vector<std::int64_t> read, earlier;
  read.push_back(task("Send the invoice", [](tasks::NewTask& t) {
    t.status = "waiting";
    t.notes = "Ask Dana for the purchase order number first.";
    t.priority = "high";
    t.starred = true;
  }));
  // Taken before anything else is pushed, while the invoice is still the last id. The two subtasks
  // below are not added to `read`; they hang on the invoice through `parent_id` alone.
  const std::int64_t parent = read.back();
  task("Find the order number", [&](tasks::NewTask& t) { t.parent_id = parent; });
  task("Write the cover note", [&](tasks::NewTask& t) { t.parent_id = parent; });
  read.push_back(task("Water the plants", plain));
  const std::int64_t watered = read.back();
  // Completed after its id went into `read`, so the list handed to the read card also holds a
  // finished task.
  tasks::complete_task(tasks_db.get(), watered, {}, now, tasks::date_text(ctx.day), 0, false);
  // With the invoice and the plants this makes 19 ids in `read`, against 2 in `earlier`.
  for (int i = 0; i < 17; ++i) read.push_back(task("Errand " + std::to_string(i + 1), plain));
  for (const char* title : {"Return the library books", "Fix the bike light"})
    earlier.push_back(task(title, [&](tasks::NewTask& t) { t.due_date = tasks::date_text(ctx.day - 3); }));
  const std::int64_t made = task("Book the dentist", [](tasks::NewTask& t) { t.due_date = std::nullopt; });

  const auto conversation = assistant_store::create_conversation(store.get(), "plain", now).id;
  // The payload is attached in a second step because it needs the id that adding the message
  // returns.
  auto add = [&](const std::string& kind, const std::string& text, const vx::json& payload) {
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = kind;
    m.text = text;
    const auto id = assistant_store::add_message(store.get(), conversation, m, now);
    assistant_store::set_payload(store.get(), id, payload, true, now);
  };

  const auto results = assistant_cards::results(tasks_db.get(), ctx, assistant_tools2::Seen::tasks(read, earlier, "today"), {made});
  add("chat", "Here is your day. I added the dentist.", {{"results", vx::json(*results)}});

  // The counts are literals: "2 latest", `basedOn` and the two items have to be changed together.
  // The second item has a null app and a `first` equal to its whole text, unlike the first item.
  add("result", "Your 2 latest dictations.",
      {{"tool", "recent_dictations"},
       {"heading", "Your recent dictations"},
       {"empty", false},
       {"dictations",
        {{"basedOn", 2},
         {"items",
          vx::json::array(
              {{{"at", now}, {"when", "Today, 09:12"}, {"app", "Mail"}, {"first", "Dear Sam, thank you for"},
                {"text", "Dear Sam, thank you for the quick answer yesterday. I have looked at the plan again and I "
                         "think the second week works better for all of us, so let us keep that one."}},
               {{"at", now}, {"when", "Yesterday, 17:40"}, {"app", nullptr}, {"first", "Buy milk"}, {"text", "Buy milk"}}})}}}});

  auto prompts_db = prompts::open_prompts_db();
  prompts::PromptInput prompt;
  prompt.title = "Weekly update";
  prompt.body = "Write a short weekly update for the team about [topic].";
  prompt.tags = {"work", "writing"};
  // The saved id goes into the card below, so its item points at a stored prompt.
  const std::int64_t prompt_id = prompts::save(prompts_db.get(), prompt);
  add("result", "You have 1 prompt.",
      {{"tool", "find_prompt"},
       {"heading", "Your prompts"},
       {"empty", false},
       {"prompts",
        {{"total", 1},
         {"items", vx::json::array({{{"id", prompt_id}, {"title", "Weekly update"},
                                     {"first", "Write a short weekly update for the team about [topic]."},
                                     {"tags", {"work", "writing"}}}})}}}});

  const std::vector<assistant_history::Sent> sent = {
      {"Today, 09:12", std::string("Mail"), "Dear Sam, thank you for the quick answer yesterday."},
      {"Yesterday, 17:40", std::nullopt, "Buy milk"}};
  assistant_resolver::Draft draft;
  const auto pending = assistant_history::send_card("history", "your 2 latest dictations", "Cloud Engine", sent, 2, draft,
                                                    "sum up what I dictated", now);
  add("proposal", pending.text, pending.payload);
  // A copy, so the pending card already stored keeps its state; the sent state is written straight
  // into the payload.
  vx::json applied = pending.payload;
  applied["status"] = "applied";
  applied["appliedAt"] = now;
  applied["result"] = {{"text", "Sent once. It will ask again next time."}};
  add("proposal", "", applied);
  std::printf("%lld\n", static_cast<long long>(conversation));
  return 0;
}
