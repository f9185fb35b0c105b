// Writes a conversation holding a pending create card and an open question into a data folder, for the browser
// tests of the chat window's cards. Usage: vx_seed_cards DATA_DIR
#include <cstdio>
#include <filesystem>

#include "assistant/drafts/assistant_proposals.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "tasks/tasks.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vx_seed_cards DATA_DIR\n");
    return 2;
  }
  data_folder::set_data_dir_override(argv[1]);
  std::filesystem::create_directories(argv[1]);
  auto store = assistant_store::open(std::filesystem::path(argv[1]) / assistant_store::kFileName);
  auto tasks_db = tasks::open_tasks_db();
  const std::string now = retention::now_utc();
  const auto conversation = assistant_store::create_conversation(store.get(), "plain", now).id;
  auto add = [&](const std::string& kind, const std::string& text, const vx::json& payload) {
    assistant_store::NewMessage m;
    m.role = "assistant";
    m.kind = kind;
    m.text = text;
    const auto id = assistant_store::add_message(store.get(), conversation, m, now);
    assistant_store::set_payload(store.get(), id, payload, true, now);
  };
  assistant_resolver::Draft draft;
  draft.tool = "create_task";
  draft.title = "Call the bank";
  draft.priority = "high";
  const auto ctx = reminders::Ctx::create(now, 0);
  const auto card = assistant_proposals::build_kept(tasks_db.get(), draft, ctx, now, "add call the bank", std::nullopt);
  add("proposal", card.text, vx::json(card.payload));
  const auto ask = assistant_resolver::half_ask("09:00", false);
  add("question", ask.text, vx::json(ask.payload("create_task")));
  std::printf("%lld\n", static_cast<long long>(conversation));
  return 0;
}
