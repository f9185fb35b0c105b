// The commands of data protection: the encryption commands and the Offline Lock switch.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/encryption_jobs.hpp"
#include "app/offline_lock_switch.hpp"
#include "protection/data_lock_convert.hpp"

namespace command_bodies {

// Registers handlers that forward to encryption_jobs and offline_lock_switch. The two set-up calls
// come first, so none of these commands can be reached before both have run.
void install_encryption_commands(command_table::CommandTable& table) {
  data_lock::plug_in();
  offline_lock_switch::install_gate();

  table.implement("encryption_status", [](app_handle::AppHandle& app, const command_table::Args&) {
    return command_table::ok(encryption_jobs::status(app));
  });
  table.implement("encryption_turn_on", [](app_handle::AppHandle& app, const command_table::Args& args) {
    // Nothing comes back to test here, so a failure can reach the caller only as an exception; a
    // normal return is answered with an empty success.
    encryption_jobs::turn_on(app, args.text("passphrase"));
    return command_table::ok();
  });
  table.implement("encryption_turn_off", [](app_handle::AppHandle& app, const command_table::Args&) {
    encryption_jobs::turn_off(app);
    return command_table::ok();
  });
  table.implement("encryption_unlock", [](app_handle::AppHandle& app, const command_table::Args& args) {
    // Whatever unlock returns becomes the reply, so a caller has to read the answer and not only
    // see that the command succeeded.
    return command_table::ok(encryption_jobs::unlock(app, args.text("passphrase")));
  });
  table.implement("encryption_set_aside", [](app_handle::AppHandle& app, const command_table::Args&) {
    return command_table::ok(encryption_jobs::set_aside(app));
  });

  table.implement("get_offline_lock", [](app_handle::AppHandle&, const command_table::Args&) {
    return command_table::ok(offline_lock_switch::get());
  });
  table.implement("set_offline_lock", [](app_handle::AppHandle& app, const command_table::Args& args) {
    // A value in failure is the sentence to show; an empty one means that the switch took the new
    // position.
    if (auto failure = offline_lock_switch::set(app, args.boolean("on"))) return command_table::fail(*failure);
    return command_table::ok();
  });
}

}  // namespace command_bodies
