/*
 * Keeps the menu's task lines in step with the settings and the task store. A steady background
 * thread and a short-lived one for bursts both end in sync, which shows or hides the lines and
 * then replaces the text of the last one. Reading happens on the calling thread, while menu
 * changes are posted to the main thread. The lines must be handed over through remember first;
 * until then sync returns without doing anything.
 */
#include "tasks/tray_tasks.hpp"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/time_text.hpp"
#include "common/utf8.hpp"
#include "library/floating_icon.hpp"
#include "protection/data_lock.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_days.hpp"

namespace tray_tasks {
namespace {

// Guards STASH alone; SHOWN and WAITING are atomic, and BUSY is held for the length of a refresh.
std::mutex stash_mutex;
std::optional<Stash> STASH;
std::atomic<bool> SHOWN{false};
std::atomic<bool> WAITING{false};
std::mutex BUSY;

window_shell::MenuItem entry(const char* id, const char* text, bool enabled) {
  window_shell::MenuItem item;
  item.id = id;
  item.text = text;
  item.enabled = enabled;
  return item;
}

// Menus change on the main thread only.
void show_lines(window_shell::WindowShell& shell, const Stash& stash, bool visible) {
  // The ids are copied into the closure because it can run after the caller's copy of the stash is
  // gone. SHOWN changes once the work is posted, not when the menu itself has changed.
  shell.post_main([&shell, ids = stash.ids, visible] {
    for (const std::string& id : ids) shell.change_menu_item(id, {.visible = visible});
  });
  SHOWN = visible;
}

bool trailing_mark(char32_t c) { return c == ',' || c == '.' || c == '?' || c == ';' || c == ':' || c == '!'; }

std::u32string characters(std::string_view text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) out += utf8::decode(text, at);
  return out;
}
std::string text_of(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) utf8::append(out, c);
  return out;
}

// A gap is written only when another character follows, so white space at either end disappears: "
// Call   the bank " becomes "Call the bank".
std::u32string collapsed(std::string_view title) {
  std::u32string out;
  bool gap = false;
  for (char32_t c : characters(title)) {
    if (utf8::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += U' ';
    gap = false;
    out += c;
  }
  return out;
}

// Lengths are in characters, not bytes. A long title keeps at most 27 plus the ellipsis, cut at
// the last space unless that lies before index 14, where too little would be left. "Prepare the
// quarterly budget report" has its last usable space at index 21 and gives "Prepare the
// quarterly…".
std::u32string shortened(std::u32string title) {
  const auto drop_marks = [](std::u32string& t) {
    while (!t.empty() && trailing_mark(t.back())) t.pop_back();
  };
  if (title.size() <= 28) {
    drop_marks(title);
    return title;
  }
  std::u32string cut = title.substr(0, 27);
  const std::size_t space = cut.rfind(U' ');
  if (space != std::u32string::npos && space >= 14) cut.resize(space);
  while (!cut.empty() && utf8::is_white_space(cut.back())) cut.pop_back();
  drop_marks(cut);
  return cut + U'\u2026';
}

// At most four digits are read, so the value cannot overflow; an empty text, a sign or a space
// gives none.
std::optional<unsigned> unsigned_number(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value;
}

// "3:30 PM" → "15:30"; any text that is not such a clock stays as it is.
std::string on_24_hours(const std::string& time) {
  const std::string trimmed(utf8::trim_white_space(time));
  const std::size_t space = trimmed.find(' ');
  if (space == std::string::npos) return time;
  const std::string clock = trimmed.substr(0, space), suffix = trimmed.substr(space + 1);
  const std::size_t colon = clock.find(':');
  if (colon == std::string::npos) return time;
  const auto hours = unsigned_number(std::string_view(clock).substr(0, colon));
  const auto minutes = unsigned_number(std::string_view(clock).substr(colon + 1));
  if (!hours || !minutes || *hours < 1 || *hours > 12 || *minutes > 59 || (suffix != "AM" && suffix != "PM"))
    return time;
  // Twelve counts as zero before PM adds its half day: "12:05 AM" gives 00:05 and "12:05 PM" gives
  // 12:05.
  unsigned hour = *hours % 12;
  if (suffix == "PM") hour += 12;
  return fmt::format("{:02}:{:02}", hour, *minutes);
}

// A single ampersand in menu text can be taken as the mark of a shortcut letter, so "R&D" is
// passed as "R&&D".
std::string doubled_ampersands(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

// The next line's text, or none when something on the way could not be read (the line then stays as it was).
std::optional<std::string> next_text() {
  const std::filesystem::path folder = data_folder::data_dir();
  if (folder.empty()) return std::nullopt;
  std::error_code error;
  if (!std::filesystem::exists(folder / tasks::kFileName, error)) return next_line(std::nullopt, false);
  const std::int64_t offset = reminders::local_offset_or_utc();
  const data_lock::BackgroundUse round;  // no look while the store is being converted: the line stays
  if (!round) return std::nullopt;
  try {
    const auto ctx = reminders::Ctx::create(retention::now_utc(), offset);
    auto db = tasks::open_tasks_db();
    const auto progress = floating_icon::icon_progress_at(db.get(), tasks::date_text(ctx.day), ctx.minute);
    const auto* read = std::get_if<vx::ordered_json>(&progress);
    if (!read) return std::nullopt;
    std::optional<NextTask> next;
    if (const auto& found = (*read)["next"]; found.is_object()) {
      next = NextTask{found.value("title", ""), std::nullopt};
      if (found["time"].is_string()) next->time = found["time"].get<std::string>();
    }
    return next_line(next, time_text::hour24());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Lines Lines::build() {
  window_shell::MenuItem separator;
  separator.kind = window_shell::MenuItem::Kind::Separator;
  separator.id = "task-separator";
  // sync changes the text of the fourth id, so "task-next" has to stay last.
  return {{separator, entry("task-add-new", "Add a task...", true), entry("task-add-list", "Today's tasks", true),
           entry("task-next", "Nothing left today", false)}};
}

void remember(const window_shell::WindowShell& menu, const Lines& lines, bool shown_now) {
  std::lock_guard lock(stash_mutex);
  // A second call for the same menu only updates SHOWN; another menu replaces the kept ids.
  if (!STASH || STASH->menu != &menu) {
    Stash s;
    s.menu = &menu;
    for (std::size_t i = 0; i < lines.entries.size(); ++i) s.ids[i] = lines.entries[i].id;
    STASH = s;
  }
  SHOWN = shown_now;
}

std::optional<Stash> stash() {
  std::lock_guard lock(stash_mutex);
  return STASH;
}

bool shown() { return SHOWN.load(); }

void start(window_shell::WindowShell& shell) {
  // The thread holds the shell by reference, so the shell has to outlive it.
  if (!vx::spawn_background("tray-tasks", [&shell] {
        if (!vx::sleep_unless_stopping(std::chrono::seconds(3))) return;
        do sync(shell);
        while (vx::sleep_unless_stopping(std::chrono::seconds(60)));
      }))
    throw std::runtime_error("failed to spawn thread");
}

void sync_soon(window_shell::WindowShell& shell) {
  if (WAITING.exchange(true)) return;
  if (!vx::spawn_background("tray-tasks-soon", [&shell] {
        const bool going_on = vx::sleep_unless_stopping(std::chrono::milliseconds(300));
        // Cleared before the refresh reads anything, so a change that arrives while it runs can
        // ask for another one.
        WAITING = false;
        if (going_on) sync(shell);
      }))
    WAITING = false;
}

void sync(window_shell::WindowShell& shell) {
  const auto kept = stash();
  if (!kept || kept->menu != &shell) return;
  // The steady thread and the burst thread can meet here; taking turns keeps an older text from
  // being posted after a newer one.
  std::lock_guard busy(BUSY);
  const bool enabled = settings::load_settings().tasks_enabled;
  if (!enabled) {
    if (SHOWN) show_lines(shell, *kept, false);
    return;
  }
  if (!SHOWN) show_lines(shell, *kept, true);
  if (auto text = next_text())
    shell.post_main([&shell, id = kept->ids[3], text = *text] { shell.change_menu_item(id, {.text = text}); });
}

std::string next_line(const std::optional<NextTask>& next, bool hour24) {
  if (!next) return "Nothing left today";
  // Ampersands are doubled after shortening, so the extra ones neither use up the 28 characters
  // nor get split by the cut.
  std::string line = "Next: " + doubled_ampersands(text_of(shortened(collapsed(next->title))));
  if (next->time) line += ", " + (hour24 ? on_24_hours(*next->time) : *next->time);
  return line;
}

bool hour24() { return time_text::locale_uses_24_hours(); }

}  // namespace tray_tasks
