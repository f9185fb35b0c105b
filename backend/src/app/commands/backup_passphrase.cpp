// The passphrase commands of the Backup screen: rating a passphrase as it is typed and making up a strong one.
#include "app/command_bodies.hpp"
#include "backup/base/backup_passphrase.hpp"
#include "common/secret.hpp"

namespace command_bodies {

void install_backup_passphrase_commands(command_table::CommandTable& table) {
  table.implement("backup_check_passphrase", [](app_handle::AppHandle&, const command_table::Args& args) {
    std::string passphrase = args.text("passphrase");
    auto report = backup_passphrase::check(passphrase);
    vx::wipe(passphrase);
    return command_table::ok(backup_passphrase::to_json(report));
  });
  table.implement("backup_generate_passphrase", [](app_handle::AppHandle&, const command_table::Args&) {
    return command_table::ok(backup_passphrase::generate());
  });
}

}  // namespace command_bodies
