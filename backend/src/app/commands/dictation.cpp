// The dictation commands: cancel and the floating icon's click, the dictation key, the speech engine and model
// choices, the input devices and the microphone's settings; thin wrappers over the dictation modules.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "dictation/audio_import.hpp"
#include "dictation/dictation_worker.hpp"
#include "dictation/input_devices.hpp"
#include "dictation/shortcut_choice.hpp"
#include "dictation/speech_commands.hpp"
#include "dictation/trigger_keys.hpp"
#include "platform/process_runner.hpp"
#include "settings/settings.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::fail;
using command_table::ok;

// Registers handlers that keep no state of their own: they read the arguments, call into a
// dictation module or the settings and wrap the result as a reply. Calls that act on the running
// app are given its shell; handlers that don't need the app take it as an unnamed auto&. The
// setters for the key, engine, model and device share one convention with the audio import: the
// module returns an optional error, and an empty one means success.
void install_dictation_commands(command_table::CommandTable& table) {
  table.implement("cancel_dictation", [](app_handle::AppHandle& app, const Args&) {
    dictation_worker::cancel_dictation(app.shell());
    return ok();
  });
  table.implement("toggle_dictation_click", [](app_handle::AppHandle& app, const Args&) {
    trigger_keys::toggle_dictation_click(app.shell());
    return ok();
  });

  table.implement("get_hotkey", [](auto&, const Args&) { return ok(shortcut_choice::get_hotkey()); });
  table.implement("set_hotkey", [](app_handle::AppHandle& app, const Args& args) {
    // A value here is the error text, not the new key, so the branch is taken on failure only.
    if (auto error = shortcut_choice::set_hotkey(app.shell(), args.text("hotkey"))) return fail(*error);
    return ok();
  });
  table.implement("get_active_shortcut", [](auto&, const Args&) {
    auto active = shortcut_choice::active_shortcut();
    // Two pairs that each start with a string make the JSON library build an object, such as
    // {"label": "F5", "registered": true}, not a nested array.
    return ok({{"label", active.label}, {"registered", active.registered}});
  });
  table.implement("fn_key_action", [](auto&, const Args&) {
    return ok(shortcut_choice::fn_key_action(process_runner::system_runner()));
  });
  table.implement("get_live_typing_enabled",
                  [](auto&, const Args&) { return ok(settings::load_settings().live_typing_enabled); });

  table.implement("get_speech_engine", [](auto&, const Args&) { return ok(speech_commands::get_speech_engine()); });
  table.implement("set_speech_engine", [](app_handle::AppHandle& app, const Args& args) {
    if (auto error = speech_commands::set_speech_engine(app.shell(), args.text("engine"))) return fail(*error);
    return ok();
  });
  table.implement("get_model_settings", [](auto&, const Args&) { return ok(speech_commands::get_model_settings()); });
  table.implement("set_model", [](auto&, const Args& args) {
    if (auto error = speech_commands::set_model(args.text("model"))) return fail(*error);
    return ok();
  });
  table.implement("get_use_whisper_final",
                  [](auto&, const Args&) { return ok(settings::load_settings().use_whisper_final); });

  table.implement("probe_audio_file", [](auto&, const Args& args) {
    auto probed = audio_import::probe_audio_file(args.text("path"));
    // The variant holds either an error text or the JSON description. Testing for the text first
    // is what makes the std::get below unable to throw.
    if (auto* error = std::get_if<std::string>(&probed)) return fail(*error);
    return ok(std::get<vx::ordered_json>(probed));
  });
  table.implement("import_audio_file", [](app_handle::AppHandle& app, const Args& args) {
    if (auto error = audio_import::import_audio_file(app.shell(), args.text("path"))) return fail(*error);
    return ok();
  });

  table.implement("list_input_devices", [](app_handle::AppHandle& app, const Args&) {
    return ok(input_devices::list_input_devices(app.shell()));
  });
  table.implement("get_input_device", [](app_handle::AppHandle& app, const Args&) {
    return ok(input_devices::get_input_device(app.shell()));
  });
  table.implement("set_input_device", [](app_handle::AppHandle& app, const Args& args) {
    if (auto error = input_devices::set_input_device(app.shell(), args.text("name"))) return fail(*error);
    return ok();
  });
  table.implement("request_microphone", [](auto&, const Args&) {
    // The call returns nothing, so the ok reply means that access was requested, not that it was
    // granted.
    input_devices::request_microphone();
    return ok();
  });
  table.implement("open_microphone_settings", [](auto&, const Args&) {
    input_devices::open_microphone_settings();
    return ok();
  });
}

}  // namespace command_bodies
