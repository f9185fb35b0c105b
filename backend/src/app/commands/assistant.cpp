// The commands of the assistant lane and of its model settings: thin wrappers over assistant_lane.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/engine/assistant_lane.hpp"
#include "common/utf8.hpp"
#include "settings/settings.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::fail;
using command_table::ok;

namespace {

// An event that cannot be sent never changes a command's result.
void tell(app_handle::AppHandle& app, const std::string& event, const vx::json& payload) {
  // The callers have already saved their change when they get here, so an exception from emit
  // would report a failure for something that did take effect.
  try {
    app.emit(event, payload);
  } catch (const std::exception&) {
  }
}

}  // namespace

// The handlers mostly let exceptions pass; run_call turns them into the failure answer.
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

  table.implement("get_assistant_engine", [](app_handle::AppHandle&, const Args&) {
    // "local" answers two cases: the saved text does not parse as an engine, or the engine has no
    // provider. With a provider the answer is "cloud:" followed by its name.
    auto engine = assistant_lane::parse_engine(settings::load_settings().assistant_engine);
    return ok(engine && engine->provider ? "cloud:" + *engine->provider : std::string("local"));
  });
  table.implement("get_assistant_claude_model", [](app_handle::AppHandle&, const Args&) {
    return ok(assistant_engine::claude_model_or_default(settings::load_settings().assistant_claude_model));
  });
  table.implement("set_assistant_claude_model", [](app_handle::AppHandle& app, const Args& args) {
    std::string wanted = args.text("model");
    std::string id = assistant_engine::claude_model_or_default(wanted);
    // The lookup's result is compared with the trimmed request. If it answers with a different id,
    // the request is refused instead of another model being saved silently; surrounding white
    // space alone does not cause a refusal.
    if (id != utf8::trim_white_space(wanted)) return fail("That is not a Claude model the Assistant can use.");
    // The save comes before the event: when it fails, the handler returns here and other windows
    // are not told of a model that was not stored.
    if (auto error = settings::update([&](settings::AppSettings& s) { s.assistant_claude_model = id; })) return fail(*error);
    tell(app, "assistant-claude-model", id);
    return ok(id);
  });
  table.implement("set_assistant_model", [](app_handle::AppHandle& app, const Args& args) {
    // If the change throws, no event goes out. The event's payload is built from `info` before the
    // last line moves it away.
    auto info = assistant_lane::model_set(args.text("id"));
    tell(app, "assistant-model", vx::json(info));
    return ok(std::move(info));
  });
  table.implement("get_assistant_context_size",
                  [](app_handle::AppHandle&, const Args&) { return ok(assistant_lane::context_size()); });
  table.implement("set_assistant_context_size", [](app_handle::AppHandle& app, const Args& args) {
    // Same order as for the model: change first, then the event, then the report is moved into the
    // answer.
    auto report = assistant_lane::context_size_set(args.text("mode"));
    tell(app, "assistant-context-size", vx::json(report));
    return ok(std::move(report));
  });
}

}  // namespace command_bodies
