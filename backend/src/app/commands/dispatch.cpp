// The commands that the dispatch answers itself.
#include "app/command_bodies.hpp"
#include "platform/data_folder.hpp"
#include "platform/folder_notice.hpp"

namespace command_bodies {

void install_dispatch_commands(command_table::CommandTable& table) {
  table.implement("get_platform", [](auto&, const auto&) { return command_table::ok("macos"); });
  // What the frame says above every page about the data folder: that it can only be read, and why, or that it
  // was moved, or nothing. Asked afresh each time, since a drive can turn read-only while the application runs.
  table.implement("data_folder_notice", [](auto&, const auto&) {
    const auto notice = data_folder::notice(data_folder::data_dir());
    return notice ? command_table::ok(*notice) : command_table::ok(nullptr);
  });
  table.implement("greet", [](auto&, const command_table::Args& args) {
    return command_table::ok("Hello, " + args.text("name") + "! This greeting comes from the Voxmere backend.");
  });
}

}  // namespace command_bodies
