// The commands of the local models, the engines, the provider keys and the assistant's engine settings: thin
// wrappers over the catalogue, downloads, model commands, benchmark and provider keys.
#include <future>

#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "assistant/engine/assistant_engine.hpp"
#include "common/failure.hpp"
#include "dictation/cleanup_benchmark.hpp"
#include "dictation/model_catalogue.hpp"
#include "dictation/model_commands.hpp"
#include "dictation/model_download.hpp"
#include "dictation/provider_keys.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::fail;
using command_table::ok;
using command_table::Reply;

// Turns the convention of the model modules into a reply: a value is an error sentence, an empty
// optional is success. Testing it the other way round would report every success as a failure.
Reply done_or(const std::optional<std::string>& error) { return error ? fail(*error) : ok(); }

// The order of the tests decides: with both settings on the answer is "new", with only the agent
// setting "agent", and with neither "classic".
std::string assistant_mode(const settings::AppSettings& s) {
  if (s.assistant_runtime) return "new";
  if (s.assistant_agent_mode) return "agent";
  return "classic";
}

// Blocking work runs on a thread of its own so that it never holds a worker of the runtime for minutes.
vx::json run_blocking(std::function<vx::json()> work) {
  // A promise cannot be copied, so it is held by a shared pointer, which lets the closure be
  // copied and keeps the promise alive for as long as the thread needs it.
  auto promise = std::make_shared<std::promise<vx::json>>();
  auto answer = promise->get_future();
  const bool started = vx::Runtime::spawn_blocking([promise, work = std::move(work)] {
    try {
      promise->set_value(work());
    } catch (...) {
      // An exception from the work is stored in place of a result, and get() below throws it again
      // in the caller, so a failure looks the same as if the work had been called directly.
      promise->set_exception(std::current_exception());
    }
  });
  // Without a thread the promise would never be fulfilled, so this has to be tested before waiting
  // on the future.
  if (!started) throw vx::Failure(vx::kClosingSentence);
  return answer.get();
}

// Every window hears of a key saved, wherever it was saved: a reply whose key the provider rejected can be
// answered again from that moment on.
void announce_key_saved(app_handle::AppHandle& app, const std::string& provider) {
  // The key is already saved by now, so an event that cannot be sent is dropped and does not turn
  // the save into a failure.
  try {
    app.emit("provider-key-saved", vx::ordered_json{{"provider", provider}});
  } catch (const std::exception&) {
  }
}

}  // namespace

// Links the assistant's engine to the dictation services first, then registers the model, key and
// assistant commands.
void install_model_commands(command_table::CommandTable& table) {
  assistant_engine::link_engine_services(dictation_services::services());
  table.implement("list_ai_models", [](app_handle::AppHandle& app, const Args&) {
    return ok(model_catalogue::list_ai_models(app.data_dir()));
  });
  table.implement("download_ai_model", [](app_handle::AppHandle& app, const Args& args) {
    // The progress callback copies this pointer and keeps no reference to the handler's parameter;
    // the shell itself must exist for as long as progress is reported.
    auto* shell = &app.shell();
    return done_or(model_download::download_ai_model(
        app.data_dir(), args.text("id"),
        [shell](const std::string& event, const vx::json& payload) { shell->emit(event, payload); }));
  });
  table.implement("delete_ai_model", [](app_handle::AppHandle& app, const Args& args) {
    return done_or(model_commands::delete_ai_model(app.data_dir(), args.text("id")));
  });
  table.implement("set_active_ai_model", [](app_handle::AppHandle& app, const Args& args) {
    return done_or(model_commands::set_active_ai_model(app.data_dir(), args.text("id")));
  });
  table.implement("get_cleanup_readiness", [](app_handle::AppHandle& app, const Args&) {
    return ok(model_commands::get_cleanup_readiness(app.data_dir()));
  });
  table.implement("benchmark_cleanup_model", [](app_handle::AppHandle& app, const Args&) {
    // The folder is copied into the closure, because the benchmark runs on another thread.
    auto data_dir = app.data_dir();
    return ok(run_blocking([data_dir] { return cleanup_benchmark::benchmark_cleanup_model_blocking(data_dir); }));
  });

  table.implement("get_api_key_status", [](app_handle::AppHandle&, const Args& args) {
    return ok(provider_keys::get_api_key_status(args.text("provider")));
  });
  table.implement("set_provider_api_key", [](app_handle::AppHandle& app, const Args& args) {
    const std::string provider = args.text("provider");
    const std::string key = args.text("key");
    // A refused key returns here, so no window is told of a key that was not saved.
    if (auto error = provider_keys::set_provider_api_key(provider, key)) return fail(*error);
    // Only a key with some visible character is announced: "  " finds none and stays quiet, while
    // " abc" finds one at position 1.
    if (key.find_first_not_of(" \t\r\n\f\v") != std::string::npos) announce_key_saved(app, provider);
    return ok();
  });

  table.implement("get_assistant_mode", [](app_handle::AppHandle&, const Args&) {
    // The settings are loaded for each call, so the answer follows a change made since the last
    // one.
    return ok(assistant_mode(settings::load_settings()));
  });
  table.implement("get_assistant_cloud_share_profile", [](app_handle::AppHandle&, const Args&) {
    return ok(settings::load_settings().assistant_cloud_share_profile);
  });
  table.implement("set_assistant_read_history", [](app_handle::AppHandle& app, const Args& args) {
    // The argument is read before the update begins, so a call without a usable value leaves the
    // settings untouched.
    bool enabled = args.boolean("enabled");
    if (auto error = settings::update([&](settings::AppSettings& s) { s.assistant_read_history = enabled; }))
      return fail(*error);
    // The event follows the save, so a window that reloads the settings on hearing it finds the
    // new value. If sending fails, the setting still stands and the command still succeeds.
    try {
      app.emit("assistant-read-history", enabled);
    } catch (const std::exception&) {
    }
    return ok(enabled);
  });
}

}  // namespace command_bodies
