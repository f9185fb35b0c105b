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

}  // namespace tray_records
