/*
 * Holds one process-wide record per menu entry, each built on first use, and turns a recorded
 * identifier into a check-mark change on the main thread.
 */
#include "platform/tray_records.hpp"

namespace tray_records {

SetOnce<KeepAwakeMenu>& keep_awake_menu() {
  static SetOnce<KeepAwakeMenu> record;
  return record;
}
SetOnce<std::string>& code_mode_menu() {
  static SetOnce<std::string> record;
  return record;
}
SetOnce<std::string>& input_device_menu() {
  static SetOnce<std::string> record;
  return record;
}
SetOnce<std::string>& offline_lock_menu() {
  static SetOnce<std::string> record;
  return record;
}

void set_check_mark(window_shell::WindowShell& shell, const SetOnce<std::string>& record, bool checked) {
  auto id = record.get();
  if (!id) return;
  // The identifier and the flag are copied because a posted task can run after this function
  // returns. The shell is held by reference and must outlive the task.
  auto apply = [&shell, id = *id, checked] {
    window_shell::MenuChange change;
    change.checked = checked;
    shell.change_menu_item(id, change);
  };
  if (shell.on_main_thread()) {
    apply();
  } else {
    shell.post_main(apply);
  }
}

}  // namespace tray_records
