// The refusals a person meets every day, with no fault at all, say their own reason. Every command of the table is
// sent, on a seeded data folder, the values that are refused in ordinary use: an unknown id, a task removed, done or
// still open (whichever the command does not take), a card whose task was removed, a text too long in characters
// and one too long in bytes (accented), a file to attach that is missing, a folder, a script or a device, and a name
// another item has. Each refusal is judged by every row of every store and every kept file before and after it:
// when none of the person's changed (the marks a body keeps for itself, listed below, are left out), the answer is
// one of the bodies' own sentences and never says that a part may stand; when one changed, it says what may stand.
//
// Attaching a script to a done task once answered "Voxmere was interrupted after it had begun saving, so part of
// that may stand." because the names of the copies went onto the file trash before the file was looked at; an
// agent card whose task was removed did the same for its own "applying" and "failed" marks, and so did a message
// too long for the assistant, for the conversation made and taken back for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_dispatch.hpp"
#include "assistant/agent/assistant_agent.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/json.hpp"
#include "library/retention.hpp"
#include "tasks/planning.hpp"
#include "support/command_harness.hpp"
#include "support/sentence_check.hpp"
#include "support/source_files.hpp"
#include "support/store_dump.hpp"
#include "support/table_arguments.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using window_shell::Answer;

// ---- The marks a body keeps for itself ------------------------------------------------------------------------

// What the stores hold that is not the person's data, as the code names it: the file trash (names of copies not
// yet wiped or still being made) and a card's own progress (the mark of an apply or undo under way, the failed
// state and its sentence). A row differing only in these is no change of the person's.
struct Bookkeeping {
  const char* line_start;                // a row's line as the dump writes it, up to its own columns
  std::vector<const char*> payload_keys;  // for a card's payload: the keys that are its own progress
};
const std::vector<Bookkeeping> kBookkeeping = {
    {"voxmere-tasks.sqlite meta | file_trash |", {}},
    {"voxmere-assistant.sqlite message |", {"applying", "undoing", "status", "error"}},
};

// The row as the person's data: the card progress keys of any JSON object among its columns taken out, or nothing
// when the whole row is bookkeeping.
std::optional<std::string> persons_part(const std::string& line) {
  for (const auto& mark : kBookkeeping) {
    if (!line.starts_with(mark.line_start)) continue;
    if (mark.payload_keys.empty()) return std::nullopt;
    std::string out;
    std::size_t from = 0;
    while (from <= line.size()) {
      std::size_t to = line.find(" | ", from);
      if (to == std::string::npos) to = line.size();
      std::string column = line.substr(from, to - from);
      if (column.starts_with("{")) {
        vx::json value = vx::json::parse(column, nullptr, false);
        if (value.is_object()) {
          for (const char* key : mark.payload_keys) value.erase(key);
          column = value.dump();
        }
      }
      out += column + " | ";
      from = to + 3;
    }
    return out;
  }
  return line;
}

std::multiset<std::string> persons_rows(const fs::path& dir) {
  std::multiset<std::string> rows;
  for (const auto& line : test_support::stores_of(dir))
    if (auto part = persons_part(line)) rows.insert(*part);
  return rows;
}

struct Contents {
  std::multiset<std::string> rows;
  std::vector<std::string> files;
  bool operator==(const Contents&) const = default;
};

Contents contents_of(const fs::path& dir) { return {persons_rows(dir), test_support::files_of(dir)}; }

std::string differences(const Contents& was, const Contents& is) {
  std::string out;
  for (const auto& line : was.rows)
    if (!is.rows.count(line)) out += "  - " + line.substr(0, 240) + "\n";
  for (const auto& line : is.rows)
    if (!was.rows.count(line)) out += "  + " + line.substr(0, 240) + "\n";
  const std::set<std::string> a(was.files.begin(), was.files.end()), b(is.files.begin(), is.files.end());
  for (const auto& line : a)
    if (!b.count(line)) out += "  - " + line + "\n";
  for (const auto& line : b)
    if (!a.count(line)) out += "  + " + line + "\n";
  return out;
}

// ---- The bodies' own sentences --------------------------------------------------------------------------------

// Every string literal of the backend's sources that ends a sentence, with adjacent literals joined, as a pattern:
// a format field ("{}") or a literal's open end stands for any text, since a sentence may quote a value or be
// built from pieces.
class OwnSentences {
 public:
  OwnSentences() {
    for (const auto& file : test_support::backend_sources()) {
      std::string text;
      for (const auto& line : file.lines) text += line + "\n";
      for (const std::string& literal : literals_of(text)) {
        if (ends_a_sentence(literal) && literal.size() >= 6) patterns_.push_back(pattern_of(literal));
        else if (opens_a_sentence(literal)) openings_.push_back(pattern_of(literal).front());
      }
    }
  }
  // Whether the answer ends with one of the sentences (what comes before may be a quoted value or another piece).
  // A sentence built of pieces ("Unknown hotkey '" + name + "'.") begins with its opening.
  bool contains(const std::string& answer) const {
    for (const auto& pieces : patterns_)
      if (matches(answer, pieces)) return true;
    for (const auto& opening : openings_)
      if (answer.starts_with(opening)) return true;
    return false;
  }

 private:
  // The literal's fixed pieces between its format fields, in order: a formatted one begins the answer with its
  // first piece and ends it with its last; a plain one ends it.
  static bool matches(const std::string& answer, const std::vector<std::string>& pieces) {
    if (!answer.ends_with(pieces.back())) return false;
    if (pieces.size() == 1) return true;
    if (!answer.starts_with(pieces.front())) return false;
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
      at = answer.find(pieces[i], at);
      if (at == std::string::npos) return false;
      at += pieces[i].size();
    }
    return at <= answer.size() - pieces.back().size();
  }
  static bool opens_a_sentence(const std::string& s) {
    return s.size() >= 8 && std::isupper(static_cast<unsigned char>(s.front())) && s.find(' ') != std::string::npos &&
           s.find('{') == std::string::npos;
  }
  static bool ends_a_sentence(const std::string& s) {
    return !s.empty() && (s.back() == '.' || s.back() == '?' || s.back() == '!') && !s.ends_with("..");
  }
  // The literals of a source with adjacent ones joined; raw strings and characters are skipped.
  static std::vector<std::string> literals_of(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    bool joined = false;
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
        i = std::min(text.find('\n', i), text.size());
        continue;
      }
      if (c == '\'') {  // a character ('"', '\\'') is skipped; a digit separator (200'000) is no literal
        if (i + 2 < text.size() && text[i + 2] == '\'') i += 3;
        else if (i + 3 < text.size() && text[i + 1] == '\\' && text[i + 3] == '\'') i += 4;
        else ++i;
        continue;
      }
      if (c == '"' && (i == 0 || text[i - 1] != 'R')) {
        std::string literal;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            literal += text[i] == 'n' ? '\n' : text[i];
          } else {
            literal += text[i];
          }
        }
        ++i;
        current = joined ? current + literal : literal;
        joined = true;
        continue;
      }
      if (c == '"' ) {  // a raw string: skipped whole
        const std::size_t end = text.find(")\"", i);
        i = end == std::string::npos ? text.size() : end + 2;
        continue;
      }
      if (!std::isspace(static_cast<unsigned char>(c)) && joined) {
        out.push_back(current);
        joined = false;
      }
      ++i;
    }
    if (joined) out.push_back(current);
    return out;
  }
  static std::vector<std::string> pattern_of(const std::string& literal) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (literal[i] == '{') {
        const std::size_t close = literal.find('}', i);
        if (close != std::string::npos) {
          pieces.emplace_back();
          i = close;
          continue;
        }
      }
      pieces.back() += literal[i];
    }
    return pieces;
  }
  std::vector<std::vector<std::string>> patterns_;
  std::vector<std::string> openings_;
};

// The sentences that say a part of the call stands.
const std::set<std::string> kSaysWhatStands = {command_dispatch::kMayStandSentence, planning::kPartlySaved};

bool says_what_stands(const std::string& text) {
  return kSaysWhatStands.contains(text) || text.find("may stand") != std::string::npos;
}

const std::initializer_list<const char*> kRawWords = {"os error", "SQLite", "sqlite", "database is locked",
                                                      "malformed", "disk I/O", "No space"};

// ---- The everyday values --------------------------------------------------------------------------------------

// A value a person sends in ordinary use that some command refuses, with what it is.
struct Value {
  std::string what;
  vx::json value;
};

// The things of the seeded folder the values name.
struct Seeded {
  std::int64_t open_task = 0, done_task = 0, removed_task = 0, card = 0;
  fs::path kept_file, folder, script, missing;
};

constexpr std::int64_t kUnknownId = 987654;

bool is_id(const command_table::Param& param) {
  using Base = command_table::Kind::Base;
  const auto base = param.kind.base;
  if (base != Base::Int && base != Base::Uint && base != Base::Size) return false;
  return param.key == "id" || param.key.ends_with("Id") || param.key == "ids" || param.key.ends_with("Ids");
}

std::vector<Value> ids_of(const command_table::Param& param, const Seeded& s) {
  std::vector<Value> out = {{"an unknown id", kUnknownId}};
  if (param.key == "messageId") out.push_back({"a card whose task was removed", s.card});
  else
    for (const auto& [what, id] : std::vector<std::pair<const char*, std::int64_t>>{
             {"a removed task", s.removed_task}, {"a done task", s.done_task}, {"an open task", s.open_task}})
      out.push_back({what, id});
  if (param.kind.list)
    for (auto& v : out) v.value = vx::json::array({v.value});
  return out;
}

// Too long in characters (an accented letter, two bytes each) and too long in bytes within a character bound.
std::vector<Value> long_texts() {
  std::string five_thousand, hundred_thousand;
  for (int i = 0; i < 5000; ++i) five_thousand += "é";
  for (int i = 0; i < 100000; ++i) hundred_thousand += "é";
  return {{"5,000 accented letters (10,000 bytes)", five_thousand},
          {"100,000 accented letters", hundred_thousand}};
}

// Names the seeded folder already has: a category, the other category's, a goal's.
std::vector<Value> taken_names() { return {{"a name another category has", "Work"}, {"a goal's name", "Garden"}}; }

std::vector<Value> files_to_attach(const Seeded& s) {
  auto attachment = [](const fs::path& path) {
    return vx::json::array(
        {{{"kind", "file"}, {"name", path.filename().string()}, {"storedPath", path.string()}, {"size", 5}}});
  };
  return {{"a file that can be kept", attachment(s.kept_file)},
          {"a missing file", attachment(s.missing)},
          {"a folder", attachment(s.folder)},
          {"a script", attachment(s.script)},
          {"a device file", attachment("/dev/null")}};
}

std::vector<Value> paths(const Seeded& s) {
  return {{"a missing file", s.missing.string()},
          {"a folder", s.folder.string()},
          {"a script", s.script.string()},
          {"a device file", "/dev/null"}};
}

// Where a record takes a list of files to attach.
const std::map<std::string, std::string> kAttachmentsIn = {{"CompleteInput", "attachments"}};

struct Case {
  std::string command, what;
  vx::json args;
};

// The cases of one row: each everyday value of each of its arguments on valid arguments; a file to attach goes
// with every id the row takes, so that a refused file meets an open, a done and an unknown task.
std::vector<Case> cases_of(const command_table::Row& row, const vx::json& valid, const Seeded& s) {
  std::vector<Case> out;
  auto add = [&](const std::string& key, const Value& v, vx::json args) {
    args[key] = v.value;
    out.push_back({row.name, key + ": " + v.what, std::move(args)});
  };
  std::vector<std::pair<std::string, std::vector<Value>>> ids;
  for (const auto& param : row.params)
    if (is_id(param)) ids.push_back({param.key, ids_of(param, s)});
  for (const auto& param : row.params) {
    using Base = command_table::Kind::Base;
    if (is_id(param)) {
      for (const auto& v : ids_of(param, s)) add(param.key, v, valid);
    } else if (param.kind.base == Base::Text && !param.kind.list) {
      for (const auto& v : long_texts()) add(param.key, v, valid);
      if (param.key == "path")
        for (const auto& v : paths(s)) add(param.key, v, valid);
      if (param.key == "name")
        for (const auto& v : taken_names()) add(param.key, v, valid);
    } else if (param.kind.named == "AttachmentInput" || kAttachmentsIn.count(param.kind.named)) {
      for (const auto& file : files_to_attach(s)) {
        vx::json value = file.value;
        if (auto in = kAttachmentsIn.find(param.kind.named); in != kAttachmentsIn.end())
          value = {{"note", "Paid in full"}, {in->second, file.value}};
        for (const auto& [key, values] : ids)
          for (const auto& id : values) {
            vx::json args = valid;
            args[key] = id.value;
            add(param.key, {file.what + " with " + id.what, value}, args);
          }
      }
    }
  }
  return out;
}

// ---- The check ------------------------------------------------------------------------------------------------

// Commands a refusal is sent to beside those every walk of the table runs: the value is refused before the
// language model is asked.
const std::set<std::string> kAlsoSent = {"assistant_send"};

class EverydayRefusals : public test_support::CommandHarness {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(files_dir / "a folder");
    std::ofstream(files_dir / "receipt.txt") << "paid";
    std::ofstream(files_dir / "tidy.sh") << "#!/bin/sh\nrm -rf ~\n";
    data_folder::set_data_dir_override(work);
    CommandHarness::SetUp();
    seed();
    settle();
    fs::copy(work, seed_dir, fs::copy_options::recursive);  // the folder each case starts from
  }
  void TearDown() override {
    CommandHarness::TearDown();
    data_folder::set_data_dir_override({});
  }

  // Setup done, the assistant in plain chat, four tasks (open, done, removed, and one an agent card changes that is
  // removed after the card was made), two categories, a goal, a note and snippets.
  void seed() {
    must("accept_agreement", {{"version", "1.0"}});
    must("complete_setup", vx::json::object());
    must("set_assistant_runtime", {{"enabled", false}});  // a message goes to plain chat
    must("save_snippets", {{"snippets", {{{"trigger", "brb"}, {"expansion", "Be right back"}}}}});
    auto task = [&](const char* title) {
      return must("task_create", {{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}})["id"].get<std::int64_t>();
    };
    seeded.open_task = task("Pay the rent");
    seeded.done_task = task("Call the bank");
    must("task_complete", {{"id", seeded.done_task}, {"input", vx::json::object()}, {"today", "2026-03-02"},
                           {"tzOffsetMinutes", 0}});
    seeded.removed_task = task("Old idea");
    must("task_remove", {{"id", seeded.removed_task}});
    const std::int64_t ferns = task("Water the ferns");
    must("category_create", {{"name", "Home"}});
    must("category_create", {{"name", "Work"}});
    must("goal_create", {{"input", {{"name", "Garden"}, {"tasks", {{{"title", "Dig the beds"}}}}}},
                         {"today", "2026-03-02"},
                         {"tzOffsetMinutes", 0}});
    must("create_note", {{"body", "tea at four"}});
    must("get_prompt", {{"id", 1}});  // the first look at the prompts sets up the starter set
    seeded.card = agent_card_on(ferns);
    must("task_remove", {{"id", ferns}});
    seeded.kept_file = files_dir / "receipt.txt";
    seeded.folder = files_dir / "a folder";
    seeded.script = files_dir / "tidy.sh";
    seeded.missing = files_dir / "gone.txt";
  }

  // An agent card that renames the task, as a turn leaves it.
  std::int64_t agent_card_on(std::int64_t task) {
    memory_shell::MemoryShell quiet;
    assistant_chat::AppBackend backend{quiet};
    auto store = backend.open_store();
    auto tasks_db = backend.open_tasks();
    const std::string now = retention::now_utc();
    const auto conversation = assistant_store::create_conversation(store.get(), "plain", now).id;
    assistant_agent_tools::Staged staged;
    const auto staging = assistant_agent_tools::run({tasks_db.get(), reminders::Ctx::create(now, 0), 1800}, staged,
                                                    "update_tasks",
                                                    {{"changes", {{{"id", task}, {"title", "Water the palms"}}}}});
    EXPECT_TRUE(std::holds_alternative<vx::json>(staging));
    auto [text, payload] = assistant_agent::build_card(staged.entries, now);
    payload["agent"] = true;
    assistant_store::NewMessage message;
    message.role = "assistant";
    message.kind = "proposal";
    message.text = text;
    const std::int64_t id = assistant_store::add_message(store.get(), conversation, message, now);
    assistant_store::set_payload(store.get(), id, payload, false, now);
    return id;
  }

  // Waits until a long job a call started has ended, at most a minute.
  void settle() {
    for (int i = 0; i < 600 && !call("backup_job").value.is_null(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Every case of every row, on valid arguments from the row's kinds.
  std::vector<Case> all_cases() {
    std::map<std::string, vx::json> valid;
    for (const auto& c : test_support::commands_run_here(seed_dir.parent_path() / "backups"))
      valid[c.name] = vx::json::parse(c.args);
    std::vector<Case> out;
    for (const auto& row : table.rows()) {
      auto args = valid.find(row.name);
      if (args == valid.end() && !kAlsoSent.count(row.name)) continue;
      vx::json base = args != valid.end() ? args->second : vx::json::object();
      for (const auto& param : row.params) {
        if (base.contains(param.key) || param.kind.optional) continue;
        base[param.key] = test_support::value_of(param);
      }
      if (row.name == "assistant_send") base.update({{"source", "typed"}, {"startAnyway", true}});
      for (auto& param : row.params)  // a list of records the table's values cannot fill: none of them
        if (param.kind.list && param.kind.base == command_table::Kind::Base::Named &&
            !test_support::by_record().count(param.kind.named))
          base[param.key] = vx::json::array();
      for (auto& c : cases_of(row, base, seeded)) out.push_back(std::move(c));
    }
    return out;
  }

  test_support::TempDir place;
  fs::path seed_dir = place.path() / "seed", work = place.path() / "work", files_dir = place.path() / "picked";
  Seeded seeded;
};

TEST_F(EverydayRefusals, ARefusalWithNothingOfThePersonsChangedIsTheBodysOwnSentence) {
  const OwnSentences own;
  const std::vector<Case> cases = all_cases();
  Contents before = contents_of(work);
  int refusals = 0, unchanged = 0, changed = 0, not_reached = 0, wrong = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " with " + c.what);
    const Answer answer = call(c.command, c.args);
    settle();
    Contents after = contents_of(work);
    const std::string diff = differences(before, after);
    if (answer.kind == Answer::Kind::Failure) {
      const std::string& text = answer.failure;
      if (text.starts_with("invalid args")) {
        ++not_reached;  // the arguments as a whole did not read; the body never ran
      } else {
        ++refusals;
        // A sentence may open with the path the person named.
        std::optional<std::string> fault =
            test_support::sentence_fault(text.starts_with("/") ? "A" + text : text, kRawWords);
        if (diff.empty()) {
          ++unchanged;
          if (says_what_stands(text)) fault = "says a part may stand, yet nothing of the person's changed";
          else if (!own.contains(text)) fault = "not one of the bodies' own sentences";
        } else {
          ++changed;
          if (!says_what_stands(text)) fault = "refused as if nothing stood, yet this changed:\n" + diff;
        }
        if (fault) {
          ++wrong;
          ADD_FAILURE() << *fault << ": " << text.substr(0, 300);
          std::cout << "[everyday] wrong: " << c.command << " with " << c.what << ": " << fault->substr(0, 60) << ": "
                    << text.substr(0, 120) << "\n";
        }
        std::cout << "[everyday] " << c.command << " with " << c.what << ": " << text.substr(0, 160) << "\n";
      }
    }
    if (!diff.empty()) {  // the next case starts from the seeded folder again
      test_support::restore_folder(seed_dir, work);
      before = contents_of(work);
    }
  }
  std::cout << "[everyday] " << cases.size() << " cases: " << refusals << " refusals (" << unchanged
            << " with nothing changed, " << changed << " with a change), " << not_reached
            << " arguments that did not read; " << wrong << " wrong\n";
}

}  // namespace
