// The commands of the assistant lane: thin wrappers over assistant_lane.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/engine/assistant_lane.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::ok;

void install_assistant_commands(command_table::CommandTable& table) {
  table.implement("assistant_status",
                  [](app_handle::AppHandle& app, const Args&) { return ok(assistant_lane::status(app.shell())); });
  table.implement("assistant_chat_start", [](app_handle::AppHandle& app, const Args& args) {
    return ok(assistant_lane::chat_start(app.shell(), args.text("chatId"), args["messages"], args["params"]));
  });
  table.implement("assistant_engine_set", [](app_handle::AppHandle& app, const Args& args) {
    return ok(assistant_lane::engine_set(app.shell(), args.text("engine")));
  });
  table.implement("assistant_prepare",
                  [](app_handle::AppHandle& app, const Args&) { return ok(assistant_lane::prepare(app.shell())); });
  table.implement("get_assistant_model", [](app_handle::AppHandle&, const Args&) { return ok(assistant_lane::model_info()); });
}

}  // namespace command_bodies
