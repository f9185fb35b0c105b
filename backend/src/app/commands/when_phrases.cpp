// The command that reads a typed or dictated task line: a thin wrapper over task_parse::parse_when.
#include <variant>

#include "app/command_bodies.hpp"
#include "tasks/task_parse.hpp"

namespace command_bodies {

void install_when_phrase_commands(command_table::CommandTable& table) {
  table.implement("task_parse_when", [](app_handle::AppHandle&, const command_table::Args& args) {
    auto result = task_parse::parse_when(args.text("text"), args.text("today"), args.text("time"));
    if (auto* failure = std::get_if<std::string>(&result)) return command_table::fail(*failure);
    return command_table::ok(task_parse::to_json(std::get<task_parse::ParsedWhen>(result)));
  });
}

}  // namespace command_bodies
