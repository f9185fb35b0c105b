// The two commands that the dispatch answers itself.
#include "app/command_bodies.hpp"

namespace command_bodies {

void install_dispatch_commands(command_table::CommandTable& table) {
  table.implement("get_platform", [](auto&, const auto&) { return command_table::ok("macos"); });
  table.implement("greet", [](auto&, const command_table::Args& args) {
    return command_table::ok("Hello, " + args.text("name") + "! This greeting comes from the Voxmere backend.");
  });
}

}  // namespace command_bodies
