// The diagnostics report, saving it, opening at sign-in and the housekeeping pass, through the real command
// table on a memory shell with a data folder of the test's own.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "app/diagnostics_report.hpp"
#include "app/housekeeping.hpp"
#include "app/login_item.hpp"
#include "app/shell_plugins.hpp"
#include "common/base64.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "library/history_db.hpp"
#include "platform/keychain.hpp"
#include "settings/settings.hpp"
#include "support/command_harness.hpp"

namespace {

using window_shell::Answer;

// Base fixture supplies the shell, the dispatcher, app, the data folder dir and call(); this class
// adds the routing and a way to plant history rows. Each test therefore drives a command by name
// and sees the same answer or failure text a page would.
class SystemCommands : public test_support::CommandHarnessWithData {
 protected:
  void SetUp() override {
    CommandHarnessWithData::SetUp();
    // The shell's own operations come first, as the application routes them.
    shell.set_command_handler([this](window_shell::Call& call) {
      // The || keeps the order: the dispatcher sees a call only when the shell plugins returned
      // false for it. That is how "plugin:dialog|save" and "generate_diagnostics_report" can both
      // go through call().
      return shell_plugins::handle(app, call) || dispatcher.handle(call);
    });
  }
  // Plants one finished dictation straight into the History table, stamped with the current time,
  // so rows added by one test fall together in the report's day count. A null provider is stored
  // as SQL NULL and stands for a dictation that was not polished. The ASSERT lines leave only this
  // helper, not the test that called it.
  void add_dictation(const char* text, const char* engine, int stt_ms, double duration, const char* provider,
                     int polish_ms, int words) {
    data_lock::Connection db = history_db::open_history_db();
    sqlite3_stmt* s = nullptr;
    // The numbered ?1 is used twice, so a single bind fills both asrText and formattedText; the
    // bind indexes below follow these numbers, not the column order.
    const std::string sql = std::string("INSERT INTO History (timestamp, asrText, formattedText, numWords, duration, "
                                        "sttMs, engine, polishMs, polishProvider) VALUES (") +
                            history_db::kNowStampSql + ", ?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)";
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr), SQLITE_OK);
    sqlite3_bind_text(s, 1, text, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 2, words);
    sqlite3_bind_double(s, 3, duration);
    sqlite3_bind_int(s, 4, stt_ms);
    sqlite3_bind_text(s, 5, engine, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 6, polish_ms);
    if (provider) {
      sqlite3_bind_text(s, 7, provider, -1, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(s, 7);
    }
    ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
    sqlite3_finalize(s);
  }
};

TEST_F(SystemCommands, ReportCarriesFactsAndTimingsButNothingPrivate) {
  auto keychain = std::make_shared<keychain::MemoryClient>();
  keychain::set_client(keychain);
  // A fixed 32-byte key, so that its hex and base64 forms can be worked out again below and
  // searched for in the report.
  const std::string history_key(32, '\x5a');
  keychain->put("com.tollanvik.voxmere", "byok-groq", "gsk_plantedsecretkey0123456789");
  keychain->put("com.tollanvik.voxmere", "history-key", vx::base64_encode(history_key));
  vx::write_file_atomic(dir / "vocabulary.txt", "Quetzalcoatlterm\n");
  vx::write_file_atomic(dir / "snippets.json", R"([{"trigger": "sigplant", "expansion": "Warmest regards, Xyloria"}])");
  add_dictation("the zanzibarword meeting | moved\nto noon", "whisper", 100, 1.25, "local", 300, 6);
  add_dictation("second zanzibarword line", "whisper", 201, 1.3, nullptr, 0, 3);
  add_dictation("third", "groq", 50, 2.0, "groq", 801, 1);

  Answer answer = call("generate_diagnostics_report");
  ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
  const std::string report = answer.value.get<std::string>();
  keychain::set_client(nullptr);

  EXPECT_EQ(report.rfind("# Voxmere diagnostics report\n\nMade ", 0), 0u);
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(Made \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC by Voxmere 1\.0\.4\.)")));
  for (const char* heading : {"## System", "## Settings", "## Dictation timings"})
    EXPECT_NE(report.find(heading), std::string::npos) << heading;
  // Averages over the two whisper rows: (100 + 201) / 2 = 150.5 ms is shown as 151, and (1.25 +
  // 1.3) / 2 = 1.275 s as 1.3.
  EXPECT_NE(report.find("| whisper | 2 | 151 ms | 1.3 s |"), std::string::npos) << report;
  EXPECT_NE(report.find("| groq | 1 | 50 ms | 2.0 s |"), std::string::npos);
  EXPECT_LT(report.find("| whisper |"), report.find("| groq |")) << "engines by rows";
  // This is the polish table: 801 ms is the groq row's polishMs, while the engine table above
  // shows its sttMs of 50. The second whisper row has no provider, so local counts 1 and not 2.
  EXPECT_NE(report.find("| groq | 1 | 801 ms |"), std::string::npos);
  EXPECT_NE(report.find("| local | 1 | 300 ms |"), std::string::npos);
  // Words are 6 + 3 + 1 = 10.
  EXPECT_NE(report.find("Totals: 3 dictations, 10 words, on 1 days."), std::string::npos);
  EXPECT_NE(report.find("| Microphone |"), std::string::npos) << "settings by their labels";

  const std::string hex = [&] {
    std::string out;
    for (unsigned char c : history_key) out += fmt::format("{:02x}", c);
    return out;
  }();
  // One marker for each private source: dictated text, vocabulary, both halves of a snippet, the
  // provider key, the history key in two encodings and the data folder's path. Only the start of
  // the provider key is searched for, so a shortened key would be found too.
  for (const std::string& planted :
       {std::string("zanzibarword"), std::string("Quetzalcoatlterm"), std::string("Xyloria"), std::string("sigplant"),
        std::string("gsk_planted"), hex, vx::base64_encode(history_key), dir.path().string()})
    EXPECT_EQ(report.find(planted), std::string::npos) << planted;
}

TEST(DiagnosticsCells, PipesAndLineBreaksCannotBreakATable) {
  // The pipe gains a backslash, and a line break becomes the two visible characters \n. The pair
  // \r\n counts as one break, so it gives one \n and not two.
  EXPECT_EQ(diagnostics_report::cell("a|b\nc\r\nd"), "a\\|b\\nc\\nd");
}

TEST_F(SystemCommands, SavesTheReportOnlyWhereASaveDialogAnswered) {
  const std::string target = (dir / "report.md").string();
  EXPECT_EQ(call("save_report_to_file", {{"content", "# report"}, {"path", target}}).failure,
            "Choose where to save the report first.");
  EXPECT_FALSE(std::filesystem::exists(target));
  // The same save that was refused above goes through once the dialog has returned this path.
  shell.answer_save_dialogs(target);
  EXPECT_EQ(call("plugin:dialog|save", vx::json::object()).value, target);
  EXPECT_EQ(call("save_report_to_file", {{"content", "# report"}, {"path", target}}).kind, Answer::Kind::Json);
  EXPECT_EQ(vx::read_text_file(target), "# report");
  // Permission belongs to the chosen path, not its folder: settings.json sits beside report.md and
  // is still refused.
  EXPECT_EQ(call("save_report_to_file", {{"content", "x"}, {"path", (dir / "settings.json").string()}}).failure,
            "Choose where to save the report first.");
}

TEST_F(SystemCommands, PermissionsAnswerAuthorizedWithOrWithoutADevice) {
  // No permission guards recording here: the answer is "authorized" whether or not an input device exists, never
  // "unknown" (which would leave the microphone row neither granted nor askable).
  for (const bool with_device : {false, true}) {
    if (with_device) {
      audio_capture::ScriptedDevice device;
      device.name = "USB microphone";
      shell.microphones().add_device(device);
      shell.microphones().set_default(0);
    }
    Answer answer = call("get_permissions");
    ASSERT_EQ(answer.kind, Answer::Kind::Json);
    EXPECT_EQ(answer.value["microphone"], "authorized") << with_device;
    EXPECT_TRUE(answer.value["accessibility"].is_boolean());
  }
}

// A page's policy report is one log line, each part cut to 200 characters, whatever the page sent.
TEST_F(SystemCommands, PolicyReportsAreOneLogLineEach) {
  std::vector<std::string> lines;
  vx::set_log_observer([&](const std::string& line) {
    if (line.starts_with("[csp]")) lines.push_back(line);
  });
  const std::string long_address = "https://" + std::string(300, 'a');
  // The second report tests both limits: an address of 8 + 300 = 308 characters must be cut to
  // 200, and the line break in the source must become a space so that the rest cannot start a log
  // line of its own.
  for (const vx::json& args : {vx::json{{"directive", "script-src-elem"}, {"blocked", "inline"}, {"source", "index.html:12"}},
                               vx::json{{"directive", "img-src"}, {"blocked", long_address}, {"source", "a\n[csp] forged"}}}) {
    const Answer answer = call("log_csp_violation", args);
    ASSERT_EQ(answer.kind, Answer::Kind::Json);
    EXPECT_TRUE(answer.value.is_null());
  }
  vx::set_log_observer({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[csp] blocked script-src-elem: inline (index.html:12)");
  EXPECT_EQ(lines[1], "[csp] blocked img-src: " + long_address.substr(0, 200) + " (a [csp] forged)");
}

TEST(LoginItem, DesktopEntryQuotesThePath) {
  // Desktop entries are unescaped twice, first as a string value and then by the Exec quoting
  // rules. A quote, dollar sign or backtick therefore takes two backslashes, and one backslash
  // becomes four. A percent sign is doubled because a single one starts a field code.
  const std::pair<const char*, const char*> rows[] = {
      {"/opt/Voxmere/voxmere", R"("/opt/Voxmere/voxmere")"},
      {"/home/a b/voxmere", R"("/home/a b/voxmere")"},
      {"/x/50%/v", R"("/x/50%%/v")"},
      {"/x/\"q\"/v", R"("/x/\\"q\\"/v")"},
      {"/x/$HOME/`v`", R"("/x/\\$HOME/\\`v\\`")"},
      {"/x/back\\slash", R"("/x/back\\\\slash")"},
  };
  for (const auto& [path, quoted] : rows) EXPECT_EQ(login_item::quote_exec_argument(path), quoted) << path;
  EXPECT_EQ(login_item::desktop_entry("/opt/voxmere"),
            "[Desktop Entry]\nType=Application\nName=Voxmere\nExec=\"/opt/voxmere\"\nTerminal=false\n");
  // A path with a line break or tab gets no entry at all, where the characters above are escaped.
  EXPECT_EQ(login_item::desktop_entry("/opt/vox\nmere"), std::nullopt);
  EXPECT_EQ(login_item::desktop_entry("/opt/vox\tmere"), std::nullopt);
}

TEST_F(SystemCommands, LaunchAtLoginWritesAndRemovesTheEntry) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv
  // changes the variable.
  const std::string previous = saved ? saved : "";
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::filesystem::path entry = dir / "config" / "autostart" / "com.tollanvik.voxmere.desktop";
  EXPECT_EQ(call("get_login_item").value, false);
  EXPECT_EQ(call("set_login_item_enabled", {{"enabled", true}}).kind, Answer::Kind::Json);
  EXPECT_EQ(call("get_login_item").value, true);
  const auto text = vx::read_text_file(entry);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=\"" + login_item::running_executable() + "\"\n"), std::string::npos) << *text;
  EXPECT_EQ(call("set_login_item_enabled", {{"enabled", false}}).kind, Answer::Kind::Json);
  EXPECT_FALSE(std::filesystem::exists(entry));

  // The inner folder keeps the directory from being empty; std::filesystem::remove would delete an
  // empty one without an error.
  std::filesystem::create_directories(entry / "inside");  // a folder in its place cannot be removed as a file
  // Only the start of the message is compared, as what follows the colon is the reason for the
  // failure.
  EXPECT_EQ(call("set_login_item_enabled", {{"enabled", false}}).failure.rfind(
                "Launch at login could not be turned off: ", 0),
            0u);
  // A variable that was not set must be unset again, since an empty value is a different state for
  // the tests that follow in this process.
  if (saved) {
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(SystemCommands, HousekeepingRemindsOfAStaleLockMonthlyAndChecksDaily) {
  constexpr std::int64_t day = 86'400;
  // Two clocks, both read through the lambdas, so the test moves time by changing these variables.
  // The monotonic one spaces the hourly work; the unix one gives the age of the lock and of the
  // last update check.
  std::int64_t monotonic = 1000, unix_now = 1'700'000'000;
  int checks = 0;
  housekeeping::Housekeeping keeping(shell, {[&] { return monotonic; }, [&] { return unix_now; }}, [&] { ++checks; });
  settings::update([&](settings::AppSettings& r) {
    r.offline_lock = true;
    r.offline_lock_since = unix_now - 31 * day;
    // Two days old, so a check is already due and only the lock can hold it back.
    r.update_last_check = unix_now - 2 * day;
  });
  keeping.pass();
  ASSERT_EQ(shell.notifications().size(), 1u);
  EXPECT_EQ(shell.notifications()[0].first, "Offline Lock has been on for 31 days");
  EXPECT_EQ(checks, 0) << "no check while Offline Lock is on";
  monotonic += 3600;
  // The lock is now 32 days old, still past the limit, but the last reminder is only a day old.
  unix_now += day;
  keeping.pass();
  EXPECT_EQ(shell.notifications().size(), 1u) << "once a month";
  monotonic += 3600;
  // This makes 31 days since the first reminder, so a second one is due.
  unix_now += 30 * day;
  keeping.pass();
  EXPECT_EQ(shell.notifications().size(), 2u);

  settings::update([](settings::AppSettings& r) { r.offline_lock = false; });
  // Only a minute after the last hourly run: the lock is off and the last check is 33 days old,
  // yet nothing happens until the hour is up.
  monotonic += 60;
  keeping.pass();
  EXPECT_EQ(checks, 0) << "the hourly part waits its hour";
  monotonic += 3600;
  keeping.pass();
  EXPECT_EQ(checks, 1);
  settings::update([&](settings::AppSettings& r) { r.update_last_check = unix_now; });
  monotonic += 3600;
  keeping.pass();
  EXPECT_EQ(checks, 1) << "a day has not passed since the last check";
  // A last check of 0 makes one long overdue, so the switched-off setting is the only thing left
  // to stop it.
  settings::update([&](settings::AppSettings& r) {
    r.update_last_check = 0;
    r.auto_update_check = false;
  });
  monotonic += 3600;
  keeping.pass();
  EXPECT_EQ(checks, 1) << "automatic checks turned off";
}

}  // namespace
