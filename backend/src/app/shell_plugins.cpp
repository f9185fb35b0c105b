/*
 * Routes "plugin:" calls from pages to the shell: it checks the access list, splits the name into
 * plugin and operation, and sends the call to a dialog or to an operation answered at once.
 * Dialogs answer later through a copy of the call's respond function; the other branches respond
 * before handle returns. Arguments are read leniently, so a value of the wrong type counts as
 * missing. Paths answered by Save dialogs are kept in a set guarded by one mutex, which
 * chosen_in_save_dialog consults before a named file may be written.
 */
#include "app/shell_plugins.hpp"

#include <mutex>
#include <set>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>

#include "app/app_context.hpp"
#include "app/capabilities.hpp"
#include "common/log.hpp"

namespace shell_plugins {
namespace {

using window_shell::Answer;

std::atomic<long long> next_listener{1};

// The object test comes first because a payload may be null, a list or a plain value. A present
// key of another type also gives the fallback: {"title": 5} reads as if no title were given.
std::string text_arg(const vx::json& args, const char* key, std::string fallback = "") {
  if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
  return fallback;
}

bool bool_arg(const vx::json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

// Answers nothing instead of 0 for a missing number, so that set_position can tell an absent
// coordinate from the valid position 0.
std::optional<double> number_arg(const vx::json& args, const char* key) {
  if (args.is_object() && args.contains(key) && args[key].is_number()) return args[key].get<double>();
  return std::nullopt;
}

// Unusable parts are skipped without failing the call: an extension that is not text is dropped,
// while a filter with no name or no extensions still goes into the list with those fields empty.
std::vector<window_shell::FileFilter> filters_of(const vx::json& args) {
  std::vector<window_shell::FileFilter> out;
  if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return out;
  for (const auto& f : args["filters"]) {
    window_shell::FileFilter filter;
    filter.name = text_arg(f, "name");
    if (f.is_object() && f.contains("extensions") && f["extensions"].is_array())
      for (const auto& e : f["extensions"])
        if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Every read and write of the set from save_answers holds this mutex. Both are function statics,
// so each is built on first use.
std::mutex& save_answers_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<std::string>& save_answers() {
  static std::set<std::string> paths;
  return paths;
}

void file_dialog(app_handle::AppHandle& app, window_shell::Call& call, window_shell::FileDialog::Kind kind) {
  window_shell::FileDialog dialog;
  dialog.kind = kind;
  dialog.title = text_arg(call.payload, "title");
  dialog.default_path = text_arg(call.payload, "defaultPath");
  dialog.multiple = bool_arg(call.payload, "multiple");
  dialog.directory = bool_arg(call.payload, "directory");
  dialog.filters = filters_of(call.payload);
  // Only Open can answer a list. A Save call that passes multiple still gets a single path, the
  // shape its page expects.
  bool multiple = dialog.multiple && kind == window_shell::FileDialog::Kind::Open;
  app.shell().file_dialog(dialog, [respond = call.respond, multiple, kind](std::optional<std::vector<std::string>> paths) {
    // A cancelled dialog and an empty list both answer null; this also keeps the front() calls
    // below from reading an empty list.
    if (!paths || paths->empty()) return respond(Answer::of_json(nullptr));
    if (kind == window_shell::FileDialog::Kind::Save) {
      // The path is recorded before the page hears of it, so a write command sent straight after
      // the answer finds it. The lock ends with this block, so respond runs without it.
      std::lock_guard lock(save_answers_mutex());
      save_answers().insert(paths->front());
    }
    if (multiple) return respond(Answer::of_json(*paths));
    respond(Answer::of_json(paths->front()));
  });
}

void message_dialog(app_handle::AppHandle& app, window_shell::Call& call) {
  window_shell::MessageDialog dialog;
  dialog.title = text_arg(call.payload, "title", app_context::kProductName);
  dialog.message = text_arg(call.payload, "message");
  dialog.kind = text_arg(call.payload, "kind", "info");
  dialog.ok_label = text_arg(call.payload, "okLabel", "OK");
  // Set only when the page names a cancel button; otherwise the dialog keeps the field's default,
  // which an empty text would replace.
  if (call.payload.is_object() && call.payload.contains("cancelLabel") && call.payload["cancelLabel"].is_string())
    dialog.cancel_label = call.payload["cancelLabel"].get<std::string>();
  app.shell().message_dialog(dialog, [respond = call.respond](bool ok) { respond(Answer::of_json(ok)); });
}

Answer open_url(app_handle::AppHandle& app, const vx::json& args) {
  std::string url = text_arg(args, "url");
  // The scope check comes before the shell is asked to open anything. A missing url arrives here
  // as empty text and goes through the same check.
  if (!capabilities::url_in_scope(url)) return Answer::of_failure("That address is not one the app may open.");
  if (auto error = app.shell().open_url(url)) return Answer::of_failure("The address could not be opened.");
  return Answer::of_json(nullptr);
}

Answer reveal(app_handle::AppHandle& app, const vx::json& args) {
  std::filesystem::path path = text_arg(args, "path");
  if (path.empty() || !path.is_absolute()) return Answer::of_failure("That is not a path on this computer.");
  if (auto error = app.shell().open_url(file_url(path.parent_path())))
    return Answer::of_failure("The folder could not be opened.");
  return Answer::of_json(nullptr);
}

vx::json point(window_shell::Point p) { return {{"x", p.x}, {"y", p.y}}; }

// A page's coordinate as whole pixels, saturated to the range of int (converting a number beyond it is undefined).
int pixels(double v) {
  // The cast drops the fraction toward zero: 10.9 becomes 10 and -10.9 becomes -10, while 1e12 is
  // held at 2147483647.
  return int(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// One operation on the calling window, answered at once; nothing when `op` is not one of them.
std::optional<Answer> window_operation(app_handle::AppHandle& app, const std::string& op, const window_shell::Call& call) {
  auto& shell = app.shell();
  const std::string& label = call.window;
  if (op == "start_dragging") {
    shell.start_dragging(label);
    return Answer::of_json(nullptr);
  }
  if (op == "set_position") {
    auto x = number_arg(call.payload, "x"), y = number_arg(call.payload, "y");
    if (!x || !y) return Answer::of_failure("A window position needs x and y.");
    shell.set_window_position(label, {pixels(*x), pixels(*y)});
    return Answer::of_json(nullptr);
  }
  // Both names answer the same point, the shell's one window position; the size operations below
  // likewise make no difference between inner and outer.
  if (op == "outer_position" || op == "inner_position") {
    auto at = shell.window_position(label);
    if (!at) return Answer::of_failure("The window " + label + " is not open.");
    return Answer::of_json(point(*at));
  }
  if (op == "inner_size" || op == "outer_size") {
    auto size = shell.window_size(label);
    if (!size) return Answer::of_failure("The window " + label + " is not open.");
    // The shell's size is multiplied by the window's scale, so a width of 400 at scale 2 is
    // answered as 800.
    double scale = shell.window_scale(label);
    return Answer::of_json({{"width", size->width * scale}, {"height", size->height * scale}});
  }
  if (op == "set_theme") {
    // Stays empty for null, a missing theme or any other word, and the shell is then told that no
    // theme is chosen.
    std::optional<std::string> theme;
    std::string given = text_arg(call.payload, "theme");
    if (given == "light" || given == "dark") theme = given;
    shell.set_window_theme(label, theme);
    return Answer::of_json(nullptr);
  }
  if (op == "theme") return Answer::of_json("light");
  if (op == "scale_factor") return Answer::of_json(shell.window_scale(label));
  if (op == "is_visible") return Answer::of_json(shell.window_visible(label));
  return std::nullopt;
}

// The operations answered at once; nothing when `plugin` and `op` name none of them.
std::optional<Answer> immediate(app_handle::AppHandle& app, const std::string& plugin, const std::string& op,
                                const window_shell::Call& call) {
  if (plugin == "window") return window_operation(app, op, call);
  if (plugin == "event") {
    // Hands out a number unique in this run, starting at 1, and records nothing about the
    // listener; that is why unlisten has nothing to remove.
    if (op == "listen") return Answer::of_json(next_listener++);
    if (op == "unlisten") return Answer::of_json(nullptr);
    if (op == "emit" || op == "emit_to") {
      std::string event = text_arg(call.payload, "event");
      if (event.empty()) return Answer::of_failure("An event needs a name.");
      bool has_payload = call.payload.is_object() && call.payload.contains("payload");
      app.emit(event, has_payload ? call.payload["payload"] : vx::json(nullptr));
      return Answer::of_json(nullptr);
    }
  }
  if (plugin == "opener") {
    if (op == "open_url") return open_url(app, call.payload);
    if (op == "reveal_item_in_dir") return reveal(app, call.payload);
  }
  if (plugin == "app") {
    if (op == "version" || op == "shell_version") return Answer::of_json(app_context::kVersion);
    if (op == "name") return Answer::of_json(app_context::kProductName);
    if (op == "identifier") return Answer::of_json(app_context::kIdentifier);
  }
  return std::nullopt;
}

}  // namespace

bool handle(app_handle::AppHandle& app, window_shell::Call& call) {
  const std::string prefix = "plugin:";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. On false the call is left unanswered for the caller to handle.
  if (call.name.rfind(prefix, 0) != 0) return false;
  // Checked on the full name before any parsing or work. A refusal returns true because the call
  // has had its answer.
  if (!capabilities::allowed(call.name, call.window, call.local_page)) {
    call.respond(Answer::of_failure("Command " + call.name + " not allowed by ACL"));
    return true;
  }
  std::string key = call.name.substr(prefix.size());
  // Splits at the first bar: "plugin:window|set_theme" gives "window" and "set_theme". Without a
  // bar the whole key is the plugin and the operation is empty.
  size_t bar = key.find('|');
  std::string plugin = key.substr(0, bar);
  std::string op = bar == std::string::npos ? "" : key.substr(bar + 1);

  // The dialogs answer when the person has chosen.
  if (plugin == "dialog" && (op == "open" || op == "save")) {
    file_dialog(app, call, op == "open" ? window_shell::FileDialog::Kind::Open : window_shell::FileDialog::Kind::Save);
  } else if (plugin == "dialog" && op == "message") {
    message_dialog(app, call);
  } else if (auto answer = immediate(app, plugin, op, call)) {
    call.respond(std::move(*answer));
  } else {
    // A name that the access list allows but no branch knows still gets an answer, so the page is
    // not left waiting.
    call.respond(Answer::of_failure(call.name + " is not available in this shell."));
  }
  return true;
}

// Compares the exact text that the dialog answered; another spelling of the same file, such as one
// with "/./" in it, is not found. Entries are never removed while the process runs.
bool chosen_in_save_dialog(const std::string& path) {
  std::lock_guard lock(save_answers_mutex());
  return save_answers().count(path) > 0;
}

// A path as a file address: every byte but the unreserved ones and "/" percent-encoded, so that a name with
// a space, "#", "?" or "%" in it opens that path and no other.
std::string file_url(const std::filesystem::path& folder) {
  static const char* hex = "0123456789ABCDEF";
  std::string url = "file://";
  // The bytes are taken as unsigned: a negative char would be invalid for isalnum and would give a
  // wrong index into hex. The two bytes C3 A9 of a UTF-8 "é" become %C3%A9.
  for (unsigned char c : folder.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += char(c);
    } else {
      url += '%';
      url += hex[c >> 4];
      url += hex[c & 15];
    }
  }
  return url;
}

}  // namespace shell_plugins
