// The commands of data protection: the encryption commands and the Offline Lock switch.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/offline_lock_switch.hpp"

namespace command_bodies {

void install_encryption_commands(command_table::CommandTable& table) {
  offline_lock_switch::install_gate();

  table.implement("get_offline_lock", [](app_handle::AppHandle&, const command_table::Args&) {
    return command_table::ok(vx::json(offline_lock_switch::get()));
  });
  table.implement("set_offline_lock", [](app_handle::AppHandle& app, const command_table::Args& args) {
    if (auto failure = offline_lock_switch::set(app, args.boolean("on"))) return command_table::fail(*failure);
    return command_table::ok();
  });
}

}  // namespace command_bodies
