#include "tasks/tray_tasks.hpp"

#include <mutex>

#include "common/log.hpp"

namespace tray_tasks {
namespace {
std::mutex stash_mutex;
std::optional<Stash> kept;

window_shell::MenuItem entry(const char* id, const char* text, bool enabled) {
  window_shell::MenuItem item;
  item.id = id;
  item.text = text;
  item.enabled = enabled;
  return item;
}
}  // namespace

Lines Lines::build() {
  window_shell::MenuItem separator;
  separator.kind = window_shell::MenuItem::Kind::Separator;
  separator.id = "task-separator";
  return {{separator, entry("task-add-new", "Add a task...", true), entry("task-add-list", "Today's tasks", true),
           entry("task-next", "Nothing left today", false)}};
}

void remember(const Lines& lines, bool enabled) {
  std::lock_guard lock(stash_mutex);
  Stash s;
  for (size_t i = 0; i < lines.entries.size(); ++i) s.ids[i] = lines.entries[i].id;
  s.enabled = enabled;
  kept = s;
}

std::optional<Stash> stash() {
  std::lock_guard lock(stash_mutex);
  return kept;
}

void start(window_shell::WindowShell&) {
  vx::log("tray-tasks", "the task store is not in this build yet: the task lines are not refreshed");
}

}  // namespace tray_tasks
