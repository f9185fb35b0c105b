// Two different commands sent together to the real executable leave the stores as one after the other would.
// Each row runs many rounds, each on a fresh copy of one seeded data folder: the two calls go at once, and the
// stores afterwards (every row of every database, and the files kept beside them) with the two answers must be
// those of one of the two serial orders, run on copies of the same folder. The rows set every command that
// empties, sweeps, erases or prunes against every command that adds what it sweeps, and the pairs that decide on
// one existing thing from two sides. A command of the table that writes a store has a row here, or a place on
// the list of those that need none, with the reason; a new command on neither fails the walk of the table.
//
// Sweeps once wiped an attachment being copied in while answering 200 (its name stood on the trash before the
// copy existed), Restore answered 200 beside an erase that then took the task, and a create card's Undo beside an
// edit erased the edited task.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "protection/sql.hpp"
#include "support/bridge_process.hpp"
#include "support/command_rows.hpp"
#include "support/store_dump.hpp"
#include "support/temp_dir.hpp"
#include "tasks/reminders.hpp"
#include "tasks/task_files.hpp"
#include "tasks/tasks.hpp"

namespace {

namespace fs = std::filesystem;
using Reply = test_support::BridgeProcess::Reply;
using test_support::Seed;

// A file large enough that copying it in takes a while, so that a sweep at the same time meets the copy.
constexpr std::size_t kLargeFileBytes = 8 * 1024 * 1024;

std::string today() { return retention::now_utc().substr(0, 10); }

std::int64_t id_of(const Reply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return vx::json::parse(reply.body).at("id").get<std::int64_t>();
}

// ---- The seeded data folder ---------------------------------------------------------------------------------

// A done task with a file kept with its note, an open task, a removed task with a sub-task, one removed 31 days
// ago, a task for the board, and a card that creates a task; the files to attach lie outside the folder.
Seed seed(const fs::path& dir) {
  Seed s;
  s["TODAY"] = vx::json(today()).dump();
  const fs::path large = dir.parent_path() / "scan.pdf";
  {
    std::ofstream out(large, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < kLargeFileBytes / block.size(); ++i) {
      for (std::size_t j = 0; j < block.size(); ++j) block[j] = char((i * 131 + j * 7) & 0xff);
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
  const fs::path small = dir.parent_path() / "receipt.txt";
  std::ofstream(small) << "paid";
  s["LARGE"] = vx::json(large.string()).dump();
  s["SMALL"] = vx::json(small.string()).dump();
  {
    test_support::BridgeProcess bridge(dir);
    auto task = [&](const vx::json& input) {
      return std::to_string(id_of(bridge.invoke("task_create", vx::json{{"input", input}, {"tzOffsetMinutes", 0}}.dump())));
    };
    auto call = [&](const std::string& name, const vx::json& args) {
      const Reply reply = bridge.invoke(name, args.dump());
      EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
    };
    s["TD"] = task({{"title", "Pay the rent"}});
    call("task_complete", {{"id", std::stoll(s["TD"])}, {"input", vx::json::object()}, {"today", today()},
                           {"tzOffsetMinutes", 0}});
    call("task_add_completion_note",
         {{"id", std::stoll(s["TD"])}, {"note", "Paid"}, {"said", false},
          {"attachments", {{{"kind", "file"}, {"name", "receipt.txt"}, {"storedPath", small.string()}, {"size", 4}}}}});
    s["ATT"] = "1";
    s["TO"] = task({{"title", "Send the invoice"}});
    s["TB"] = task({{"title", "Sort the post"}});
    for (const char* name : {"TG", "TR", "TOLD"}) {
      s[name] = task({{"title", std::string("Old plans ") + name}});
      task({{"title", std::string("A step of ") + name}, {"parentId", std::stoll(s[name])}});
      call("task_remove", {{"id", std::stoll(s[name])}});
    }
    s["C1"] = std::to_string(id_of(bridge.invoke("conversation_new", "{}")));
    EXPECT_EQ(bridge.terminate(), 0);
  }
  data_folder::set_data_dir_override(dir);
  const std::string now = retention::now_utc();
  {
    auto tasks_db = tasks::open_tasks_db();
    const std::string long_ago = assistant_store::stamp_of(assistant_store::stamp_secs(now).value_or(0) - 31 * 86400);
    sql::Statement(tasks_db.get(), "UPDATE task SET removed_at = ?1 WHERE ?2 IN (id, parent_id)")
        .bind(1, long_ago)
        .bind(2, std::int64_t(std::stoll(s["TOLD"])))
        .run();
  }
  {
    auto store = assistant_store::open(dir / assistant_store::kFileName);
    auto tasks_db = tasks::open_tasks_db();
    assistant_store::NewMessage asked;
    asked.role = "user";
    asked.kind = "chat";
    asked.text = "add call the bank";
    const auto question = assistant_store::add_message(store.get(), std::stoll(s["C1"]), asked, now);
    assistant_resolver::Draft change;
    change.tool = "create_task";
    change.title = "Call the bank";
    const auto card = assistant_proposals::build_kept(tasks_db.get(), change, reminders::Ctx::create(now, 0), now,
                                                      "add call the bank", std::nullopt);
    assistant_store::NewMessage proposal;
    proposal.role = "assistant";
    proposal.kind = "proposal";
    proposal.text = card.text;
    proposal.reply_to = question;
    const auto id = assistant_store::add_message(store.get(), std::stoll(s["C1"]), proposal, now);
    assistant_store::set_payload(store.get(), id, vx::json(card.payload), false, now);
    s["P"] = std::to_string(id);
  }
  data_folder::set_data_dir_override({});
  return s;
}

// ---- Rows -----------------------------------------------------------------------------------------------------

struct Call {
  std::string name, args;  // args: JSON with "$NAME" for a seeded name and "$B0.key.0.key" for a reply before
};

struct Pair {
  std::string label;
  Call a, b;
  int rounds = 10;
  std::vector<Call> before;  // made once, on the folder every run of the row copies
  std::string tasks_sql;     // run on that folder's tasks database after them
};

std::ostream& operator<<(std::ostream& out, const Pair& pair) { return out << pair.label; }

const Call kNoteWithFile{"task_add_completion_note",
                         R"({"id":$TD,"note":"Scanned","said":false,"attachments":[{"kind":"file","name":"scan.pdf",)"
                         R"("storedPath":$LARGE,"size":1}]})"};
const Call kCompletionWithFile{"task_complete",
                               R"({"id":$TO,"input":{"note":"Sent","attachments":[{"kind":"file","name":"scan.pdf",)"
                               R"("storedPath":$LARGE,"size":1}]},"today":$TODAY,"tzOffsetMinutes":0})"};
const Call kAttachmentRemoval{"task_attachment_remove", R"({"id":$ATT})"};
const Call kEraseRemoved{"task_erase_removed", R"({"ids":[$TG]})"};
// The first call of a process to open the tasks database runs the day's clean-up: the purge of tasks removed 30
// days ago and the emptying of the files' trash.
const Call kDaysCleanUp{"tasks_unhandled_count", "{}"};
// A purge that fails is tried again, with the emptying after it, at the next open: so every open of a call at
// the same time as another runs the clean-up.
const char* kPurgeFails =
    "CREATE TRIGGER purge_fails BEFORE DELETE ON task WHEN old.title = 'Old plans TOLD' BEGIN SELECT "
    "RAISE(ABORT, 'disk I/O error'); END";

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = [] {
    std::vector<Pair> out;
    // Every sweep of the task files against every call that copies a file in.
    for (const auto& [adds, add] : {std::pair{"note_with_file", kNoteWithFile}, {"completion_with_file", kCompletionWithFile}})
      for (const auto& [sweeps, sweep] :
           {std::pair{"attachment_removal", kAttachmentRemoval}, {"erase_removed", kEraseRemoved}, {"days_clean_up", kDaysCleanUp}})
        out.push_back({std::string(adds) + "_with_" + sweeps, add, sweep, 20, {},
                       sweep.name == kDaysCleanUp.name ? kPurgeFails : ""});
    // A round's Undo erases the round with its files.
    out.push_back({"note_with_file_with_round_undo",
                   {"task_add_completion_note",
                    R"({"id":$B1.recordId,"note":"Scanned","said":false,"attachments":[{"kind":"file","name":"scan.pdf",)"
                    R"("storedPath":$LARGE,"size":1}]})"},
                   {"task_undo_round", R"({"recordId":$B1.recordId,"dueDate":$TODAY,"tzOffsetMinutes":0})"},
                   10,
                   {{"task_create", R"({"input":{"title":"Read the meter","dueDate":$TODAY,"repeat":{"kind":"daily",)"
                                    R"("every":1}},"tzOffsetMinutes":0})"},
                    {"task_complete", R"({"id":$B0.id,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"}}});
    out.push_back({"restore_with_erase", {"task_restore", R"({"id":$TR})"}, {"task_erase_removed", R"({"ids":[$TR]})"}, 20});
    out.push_back({"restore_with_days_purge", {"task_restore", R"({"id":$TOLD})"}, kDaysCleanUp, 30});
    out.push_back({"create_undo_with_edit",
                   {"proposal_undo", R"({"messageId":$P,"tzOffsetMinutes":0})"},
                   {"task_update", R"({"id":$B0.created.0.id,"patch":{"title":"Ring the bank"},"tzOffsetMinutes":0})"},
                   10,
                   {{"proposal_apply", R"({"messageId":$P,"tzOffsetMinutes":0})"}}});
    out.push_back({"apply_with_undo",
                   {"proposal_apply", R"({"messageId":$P,"tzOffsetMinutes":0})"},
                   {"proposal_undo", R"({"messageId":$P,"tzOffsetMinutes":0})"},
                   10});
    out.push_back({"board_move_with_completion",
                   {"task_set_status", R"({"id":$TB,"status":"in_progress"})"},
                   {"task_complete", R"({"id":$TB,"input":{},"today":$TODAY,"tzOffsetMinutes":0})"},
                   10});
    return out;
  }();
  return all;
}

// ---- Runs -----------------------------------------------------------------------------------------------------

// What a run left: both answers, then the stores and the files, as lines.
struct Outcome {
  std::vector<std::string> lines;
  bool operator==(const Outcome&) const = default;
};

std::string answer_line(const char* which, const Reply& reply) {
  return std::string("answer ") + which + " " + std::to_string(reply.status) + " " +
         test_support::without_moments(reply.body);
}

Outcome outcome_of(const fs::path& dir, const Reply& a, const Reply& b) {
  Outcome out;
  out.lines = {answer_line("a", a), answer_line("b", b)};
  for (auto* part : {&test_support::stores_of, &test_support::files_of}) {
    auto lines = (*part)(dir);
    out.lines.insert(out.lines.end(), lines.begin(), lines.end());
  }
  return out;
}

// Every file attachment names a kept copy of the file that was picked.
void expect_every_attachment_kept(const fs::path& dir, const Seed& seed) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((dir / tasks::kFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  {
    sql::Statement rows(db, "SELECT name, stored_path FROM attachment WHERE kind = 'file'");
    while (rows.step()) {
      const fs::path copy = dir / task_files::kFolderName / rows.text(1);
      const fs::path picked =
          vx::json::parse(seed.at(rows.text(0) == "scan.pdf" ? "LARGE" : "SMALL")).get<std::string>();
      EXPECT_TRUE(fs::is_regular_file(copy)) << rows.text(0) << " is attached, answered 200, but its copy is gone";
      if (fs::is_regular_file(copy))
        EXPECT_EQ(test_support::fingerprint_of(copy), test_support::fingerprint_of(picked)) << rows.text(0);
    }
  }
  sqlite3_close(db);
}

class AtOnce : public ::testing::TestWithParam<Pair> {
 protected:
  static void SetUpTestSuite() {
    folder = new test_support::TempDir();
    seeded = new Seed(seed(folder->path() / "seed"));
  }
  static void TearDownTestSuite() {
    delete seeded;
    delete folder;
    seeded = nullptr;
    folder = nullptr;
  }

  fs::path copy_of(const fs::path& from, const std::string& name) {
    const fs::path to = own.path() / name;
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
    return to;
  }

  // The row's folder: a copy of the seed with the calls before made.
  fs::path prepare(const Pair& pair) {
    const fs::path dir = copy_of(folder->path() / "seed", "prepared");
    test_support::BridgeProcess bridge(dir);
    std::vector<vx::json> replies;
    for (const Call& call : pair.before) {
      const Reply reply = bridge.invoke(call.name, test_support::filled(call.args, *seeded, replies));
      EXPECT_EQ(reply.status, 200) << call.name << ": " << reply.body;
      replies.push_back(reply.status == 200 ? vx::json::parse(reply.body) : vx::json());
    }
    EXPECT_EQ(bridge.terminate(), 0);
    before = std::move(replies);
    if (!pair.tasks_sql.empty()) {
      sqlite3* db = nullptr;
      sqlite3_open_v2((dir / tasks::kFileName).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      EXPECT_EQ(sqlite3_exec(db, pair.tasks_sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    }
    return dir;
  }

  std::string args_of(const Call& call) const { return test_support::filled(call.args, *seeded, before); }

  Outcome one_after_the_other(const fs::path& prepared, const Pair& pair, bool a_first) {
    const fs::path dir = copy_of(prepared, a_first ? "a-then-b" : "b-then-a");
    Reply a, b;
    {
      test_support::BridgeProcess bridge(dir);
      if (a_first) {
        a = bridge.invoke(pair.a.name, args_of(pair.a));
        b = bridge.invoke(pair.b.name, args_of(pair.b));
      } else {
        b = bridge.invoke(pair.b.name, args_of(pair.b));
        a = bridge.invoke(pair.a.name, args_of(pair.a));
      }
      EXPECT_EQ(bridge.terminate(), 0);
    }
    const Outcome out = outcome_of(dir, a, b);
    fs::remove_all(dir);
    return out;
  }

  // Both calls at once; round by round one of them sets off a little later, so that they meet at other steps.
  Outcome at_once(const fs::path& prepared, const Pair& pair, int round) {
    const fs::path dir = copy_of(prepared, "at-once");
    Reply a, b;
    {
      test_support::BridgeProcess bridge(dir);
      const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      const auto lag = std::chrono::milliseconds(round % 5 * 2);
      auto send = [&](const Call& call, std::chrono::milliseconds after) {
        std::this_thread::sleep_until(start + after);
        return bridge.invoke(call.name, args_of(call));
      };
      auto first = std::async(std::launch::async, send, pair.a, round % 2 ? lag : std::chrono::milliseconds(0));
      b = send(pair.b, round % 2 ? std::chrono::milliseconds(0) : lag);
      a = first.get();
      EXPECT_EQ(bridge.terminate(), 0);
    }
    expect_every_attachment_kept(dir, *seeded);
    const Outcome out = outcome_of(dir, a, b);
    fs::remove_all(dir);
    return out;
  }

  inline static test_support::TempDir* folder = nullptr;
  inline static Seed* seeded = nullptr;
  test_support::TempDir own;
  std::vector<vx::json> before;
};

// The lines of `got` that `order` lacks and those it has that `got` lacks.
std::string difference(const Outcome& got, const Outcome& order) {
  std::multiset<std::string> mine(got.lines.begin(), got.lines.end()), theirs(order.lines.begin(), order.lines.end());
  std::string out;
  for (const auto& line : mine)
    if (!theirs.count(line)) out += "  + " + line + "\n";
  for (const auto& line : theirs)
    if (!mine.count(line)) out += "  - " + line + "\n";
  return out;
}

TEST_P(AtOnce, TwoCommandsTogetherEndAsOneOrderWould) {
  const Pair& pair = GetParam();
  const fs::path prepared = prepare(pair);
  const Outcome a_then_b = one_after_the_other(prepared, pair, true);
  const Outcome b_then_a = one_after_the_other(prepared, pair, false);
  int other_results = 0;
  for (int round = 0; round < pair.rounds; ++round) {
    const Outcome got = at_once(prepared, pair, round);
    if (got == a_then_b || got == b_then_a) continue;
    ++other_results;
    ADD_FAILURE() << "round " << round << " ended as neither order; against " << pair.a.name << " then "
                  << pair.b.name << ":\n"
                  << difference(got, a_then_b) << "against " << pair.b.name << " then " << pair.a.name << ":\n"
                  << difference(got, b_then_a);
  }
  EXPECT_EQ(other_results, 0) << "of " << pair.rounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(Pairs, AtOnce, ::testing::ValuesIn(pairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) { return info.param.label; });

// ---- The walk of the table --------------------------------------------------------------------------------------

// Commands that need no row, by the reason. A command that writes something another command may sweep, erase or
// decide on at the same time belongs in a row instead.
const std::vector<std::pair<std::string, std::vector<std::string>>>& without_rows() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> all = {
      {"reads and answers; writes no store",
       {"data_folder_notice", "get_platform", "greet", "get_ai_polish_enabled", "get_assistant_agent_mode", "get_assistant_enabled",
        "get_assistant_read_history", "get_assistant_runtime", "get_auto_update_check", "get_code_mode",
        "get_electron_focus", "get_end_checkin_default", "get_max_dictation_secs", "get_patch_in_place",
        "get_recommended_settings_diff", "get_remind_at_task_time", "get_tasks_enabled", "get_offline_lock",
        "encryption_status", "get_active_shortcut", "get_hotkey", "get_input_device", "get_live_typing_enabled",
        "get_model_settings", "get_speech_engine", "get_use_whisper_final", "list_input_devices", "probe_audio_file",
        "get_code_mode_phrases", "get_snippets", "get_vocabulary", "get_polish_settings",
        "get_assistant_cloud_share_profile", "get_assistant_mode", "get_cleanup_readiness", "list_ai_models",
        "get_api_key_status", "get_audio_retention", "audio_storage", "get_audio", "get_history", "get_history_count",
        "get_history_stats", "get_note_audio", "history_today", "inspect_history_file", "insights", "list_notes",
        "scan_history_sources", "vocabulary_usage", "get_overlay_actions", "get_overlay_custom_icon", "icon_progress",
        "get_palette_hotkey", "prompt_image_dir", "read_prompt_image_source", "get_prompt", "page_prompts",
        "prompt_facet_values", "prompt_library_status", "search_prompts", "task_parse_when", "task_file_inspect",
        "get_24_hour_clock", "get_clock_zone", "task_add_pending", "task_suggest_start", "category_list",
        "safety_check", "task_get", "task_list", "task_range", "task_removed_list", "task_search_completed",
        "followup_main_person_get", "followups_pause_get", "followup_helping_get", "followups_quiet_hours_get",
        "reminder_items_list", "reminders_waiting", "goal_get", "plan_get", "planning_get", "planning_settings_get",
        "planning_week_progress", "goal_detail", "goal_list", "map_layout_get", "week_report",
        "get_assistant_claude_model", "get_assistant_context_size", "get_assistant_engine", "get_assistant_model",
        "assistant_status", "assistant_quick_state", "assistant_quick_target", "assistant_safety_card",
        "conversation_get", "conversation_list", "message_versions", "profile_get", "assistant_tip",
        "assistant_task_rows", "backup_estimate", "backup_inspect_file", "backup_check_passphrase",
        "backup_generate_passphrase", "backup_get_prefs", "backup_job", "backup_status", "backup_list",
        "get_agreement", "get_keep_awake", "get_keep_awake_settings", "get_login_item", "get_open_source_notices",
        "get_permissions", "login_item_supported", "setup_needed", "check_for_update", "generate_diagnostics_report",
        "task_attachment_open", "tasks_take_open_request"}},
      {"shows, moves or sizes a window, the floating icon, the tray or a system panel; writes no store",
       {"cancel_dictation", "open_microphone_settings", "request_microphone", "toggle_dictation_click",
        "fn_key_action", "copy_text_to_clipboard", "open_accessibility_settings", "icon_fullscreen", "card_ready",
        "dismiss_note_popup", "open_tasks_page", "set_overlay_dragging", "set_overlay_hit_area", "set_overlay_mark",
        "hide_prompt_palette", "open_prompt_palette", "open_prompts_page", "open_scratchpad", "task_add_close",
        "task_add_created", "task_add_drag_begin", "task_add_open_task", "task_add_ready", "toggle_task_add",
        "assistant_card_open_chat", "assistant_card_open_page", "toggle_assistant_card", "assistant_chat_start",
        "assistant_chat_cancel", "assistant_prepare", "open_keyboard_settings", "log_csp_violation",
        "login_item_note", "clear_keep_awake", "extend_keep_awake", "set_keep_awake", "backup_cancel",
        "save_report_to_file"}},
      {"writes the settings record alone, whole and under its one lock, which no other command sweeps",
       {"restore_recommended_settings", "set_electron_focus", "set_live_typing_enabled", "set_max_dictation_secs",
        "set_patch_in_place", "set_use_whisper_final", "set_offline_lock", "set_hotkey", "set_input_device",
        "set_model", "set_speech_engine", "set_code_mode", "set_ai_polish_enabled", "set_polish_provider",
        "set_active_ai_model", "set_assistant_read_history", "save_overlay_position", "set_overlay_actions",
        "set_overlay_look", "set_overlay_opacity", "set_overlay_progress", "set_overlay_scale",
        "set_overlay_tray_scale", "reset_overlay_look", "set_palette_height", "set_palette_hotkey",
        "set_tasks_enabled", "followups_pause_set", "set_end_checkin_default", "set_remind_at_task_time",
        "set_assistant_claude_model", "assistant_engine_set", "set_assistant_context_size", "set_assistant_model",
        "set_assistant_cloud_share_profile", "assistant_enabled_set", "assistant_first_run_done",
        "set_assistant_agent_mode", "set_assistant_mode", "set_assistant_runtime", "complete_setup",
        "set_auto_update_check", "set_keep_awake_default_minutes", "set_keep_awake_display_on",
        "set_login_item_enabled", "snooze_update_nudge", "store_managed_updates", "update_later",
        "accept_agreement", "save_snippets", "save_vocabulary", "backup_set_schedule", "backup_forget_passphrase",
        "backup_remember_passphrase", "followup_main_person_set", "set_provider_api_key"}},
      {"a long job under the one job lock, which refuses every other long job while it runs",
       {"encryption_set_aside", "encryption_turn_off", "encryption_turn_on", "encryption_unlock", "import_history",
        "backup_start", "backup_restore_start", "install_update", "download_ai_model", "delete_ai_model",
        "benchmark_cleanup_model", "import_audio_file"}},
      {"drops the recordings older than a cutoff, or all of them, and counts what it drops in one write of each "
       "store: a recording kept at the same time is counted and dropped, or kept whole",
       {"delete_recordings", "set_audio_retention"}},
      {"a picture is stored whole, under its bytes' name, before a prompt names it; the prune takes the pictures no "
       "saved prompt names that were not stored or named in the last hour, under one lock with storing and naming, "
       "and either order leaves no half-made file",
       {"store_prompt_image", "prune_prompt_images"}},
      {"changes one thing in one write transaction that decides on what it reads; nothing that a row's sweep or "
       "erase takes, and its repeats stand in the one-press table",
       {"create_note", "delete_note", "update_note", "create_note_from_pending", "delete_history_entries",
        "slot_still_going", "delete_prompt", "duplicate_prompt", "save_prompt", "set_prompt_favourite",
        "clear_prompt_library", "fetch_prompt_library", "save_library_prompt", "saved_copy_of_prompt", "use_prompt",
        "set_overlay_custom_icon", "remove_overlay_custom_icon", "category_create", "category_delete",
        "category_rename", "task_create", "task_remove", "task_reorder", "task_set_follower", "task_start_now",
        "task_start_now_undo", "followup_helping_answer", "followups_quiet_hours_set",
        "reminder_ack", "reminder_done", "reminder_item_pause", "reminder_item_resume", "reminder_item_to_task",
        "reminder_item_undo_taken", "reminder_later", "reminder_later_undo", "reminder_not_now",
        "reminder_not_now_undo", "reminder_remove", "reminder_snooze", "task_postpone", "goal_set", "plan_set",
        "planning_answer", "planning_save_day", "planning_save_evening", "planning_save_week",
        "planning_settings_set", "planning_undo", "goal_create", "goal_delete", "goal_finish", "goal_move_tasks",
        "goal_pause", "goal_reopen", "goal_resume", "goal_update", "map_layout_reset", "map_layout_save",
        "task_log_done", "assistant_message_rate", "assistant_quick_new", "assistant_quick_pin",
        "assistant_quick_unpin", "assistant_send", "assistant_set_style", "assistant_tip_shown",
        "conversation_archive", "conversation_new", "conversation_remove", "conversation_rename",
        "conversation_restore", "conversation_summary_set", "message_continue", "message_redo", "message_retry",
        "message_set_version", "profile_set", "question_answer", "proposal_cancel", "proposal_edit",
        "assistant_job_continue", "assistant_job_undo", "assistant_file_attach", "assistant_file_forget",
        "assistant_note_task_status"}},
  };
  return all;
}

TEST(AtOnceTable, EveryCommandHasARowOrTheReasonItNeedsNone) {
  std::set<std::string> in_table, placed;
  for (const auto& c : test_support::table_commands()) in_table.insert(c.name);
  for (const Pair& pair : pairs())
    for (const Call* call : {&pair.a, &pair.b}) {
      EXPECT_TRUE(in_table.count(call->name)) << call->name << " is not a command of the table";
      placed.insert(call->name);
    }
  for (const auto& [reason, names] : without_rows())
    for (const auto& name : names) {
      EXPECT_TRUE(in_table.count(name)) << name << " is not a command of the table";
      EXPECT_FALSE(placed.count(name)) << name << " has a row or a reason already";
      placed.insert(name);
    }
  for (const auto& name : in_table)
    EXPECT_TRUE(placed.count(name)) << name << ": give it a row of two commands at once, or list it with the reason "
                                    << "it needs none";
}

}  // namespace
