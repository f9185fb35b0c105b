// Writes a conversation holding a pending create card and an open question into a data folder, for the browser
// tests of the chat window's cards; with "plan", a day-plan card over three tasks of today and a create card
// proposed two days ago instead; with "pause", a card pausing follow-ups until tomorrow morning instead; with
// "snippet", a card adding the snippet "brb" instead; with "timed", a create card with a start and a deadline
// tomorrow instead; with "pressed", a card marking the task "Buy milk" done and a "Send this once" card that sends
// a dictation to Groq instead, to be pressed. Usage: vx_seed_cards DATA_DIR [plan|timed|pause|snippet|pressed]
#include <cstdio>
#include <filesystem>
#include <string>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[2] : "";
  const bool plan = mode == "plan";
  const bool timed = mode == "timed";
  if (argc > 3 || (argc == 3 && !plan && !timed && mode != "pause" && mode != "snippet" && mode != "pressed")) {
    std::fprintf(stderr, "usage: vx_seed_cards DATA_DIR [plan|timed|pause|snippet|pressed]\n");
    return 2;
  }
  data_folder::set_data_dir_override(argv[1]);
  std::filesystem::create_directories(argv[1]);
  auto store = assistant_store::open(std::filesystem::path(argv[1]) / assistant_store::kFileName);
  auto tasks_db = tasks::open_tasks_db();
  const std::string now = retention::now_utc();
  const auto conversation = assistant_store::create_conversation(store.get(), "plain", now).id;
  auto add = [&](const std::string& kind, const std::string& text, const vx::json& payload,
                 const std::string& at) {
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = kind;
    m.text = text;
    const auto id = assistant_store::add_message(store.get(), conversation, m, at);
    assistant_store::set_payload(store.get(), id, payload, true, at);
  };
  const auto ctx = reminders::Ctx::create(now, 0);
  auto propose = [&](const assistant_resolver::Draft& draft, const std::string& words, const std::string& at) {
    const auto card = assistant_proposals::build_kept(tasks_db.get(), draft, ctx, at, words, std::nullopt);
    add("proposal", card.text, vx::json(card.payload), at);
  };
  if (plan) {
    for (const char* title : {"Write the brief", "Call the plumber", "Book the dentist"}) {
      tasks::NewTask t;
      t.title = title;
      t.due_date = tasks::date_text(ctx.day);
      tasks::create_task_with(tasks_db.get(), t, now, 0, false);
    }
    assistant_resolver::Draft day;
    day.tool = "plan_day";
    propose(day, "plan my day", now);
    const std::string old = assistant_store::stamp_of(assistant_store::stamp_secs(now).value_or(0) - 2 * 86400);
    assistant_resolver::Draft late;
    late.tool = "create_task";
    late.title = "Renew the passport";
    propose(late, "add renew the passport", old);
    std::printf("%lld\n", static_cast<long long>(conversation));
    return 0;
  }
  if (mode == "pause" || mode == "snippet") {
    assistant_resolver::Draft draft;
    if (mode == "pause") {
      draft.tool = "pause_followups";
      draft.due_date = tasks::date_text(ctx.day + 1);
      draft.due_time = "09:00";
    } else {
      draft.tool = "create_snippet";
      draft.title = "brb";
      draft.notes = "Be right back";
    }
    propose(draft, "", now);
    std::printf("%lld\n", static_cast<long long>(conversation));
    return 0;
  }
  if (mode == "pressed") {
    tasks::NewTask milk;
    milk.title = "Buy milk";
    assistant_resolver::Draft done;
    done.tool = "complete_task";
    done.target_id = tasks::create_task_with(tasks_db.get(), milk, now, 0, false).id;
    propose(done, "mark buy milk done", now);
    assistant_store::NewMessage asked;
    asked.role = "user";
    asked.text = "sum up what I dictated";
    assistant_resolver::Draft send;
    send.user_message_id = assistant_store::add_message(store.get(), conversation, asked, now);
    const std::vector<assistant_history::Sent> sent = {{"Today, 09:12", std::string("Mail"), "Buy milk on the way home."}};
    const auto card = assistant_history::send_card("history", "your latest dictation", "Groq", sent, 1, send, asked.text, now);
    add("proposal", card.text, card.payload, now);
    std::printf("%lld\n", static_cast<long long>(conversation));
    return 0;
  }
  if (timed) {
    // A card that starts tomorrow at 9:00 with its deadline at 14:30, its texts written as the backend writes them.
    assistant_resolver::Draft meeting;
    meeting.tool = "create_task";
    meeting.title = "Team meeting at 9:00 AM";
    meeting.due_date = tasks::date_text(ctx.day + 1);
    meeting.due_time = "09:00";
    meeting.deadline_date = tasks::date_text(ctx.day + 1);
    meeting.deadline_time = "14:30";
    const auto card = assistant_proposals::build_kept(tasks_db.get(), meeting, ctx, now, "add the meeting", std::nullopt);
    add("proposal", card.text, vx::json(card.payload), now);
    std::printf("%lld\n", static_cast<long long>(conversation));
    return 0;
  }
  assistant_resolver::Draft draft;
  draft.tool = "create_task";
  draft.title = "Call the bank";
  draft.priority = "high";
  propose(draft, "add call the bank", now);
  const auto ask = assistant_resolver::half_ask("09:00", false);
  add("question", ask.text, vx::json(ask.payload("create_task")), now);
  std::printf("%lld\n", static_cast<long long>(conversation));
  return 0;
}
