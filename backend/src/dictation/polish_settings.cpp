/*
 * Reads and changes the stored polish choices. The setters return a sentence when a choice is
 * refused or cannot be stored, and nothing when it now stands; only the on/off switch also touches
 * the engine.
 */
#include "dictation/polish_settings.hpp"

#include <mutex>

#include "common/json_read.hpp"
#include "common/offline_gate.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/provider_keys.hpp"
#include "settings/settings.hpp"

namespace polish_settings {
namespace {

constexpr const char* kCloudProviders[] = {"groq", "openai", "anthropic"};

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

}  // namespace

vx::json get_polish_settings() {
  vx::json keys = vx::json::object();
  for (const char* id : kCloudProviders) keys[id] = provider_keys::get_api_key_status(id);
  return {{"provider", settings::load_settings().polish_provider}, {"keys", keys}};
}

std::optional<std::string> set_polish_provider(const std::string& provider) {
  // The check reads the keyring, which may be slow: check and write are one step, so the last choice stands.
  static std::mutex choosing;
  std::lock_guard lock(choosing);
  // An empty provider means none and skips both checks, so going back to the device works under
  // Offline Lock and without a key.
  if (!blank(provider))
    if (auto why = settings::offline_lock_refusal(offline_gate::kRefusal)) return why;
  if (!provider.empty()) {
    auto shown = provider_keys::provider_label(provider);
    if (!shown) return "Unknown polish provider '" + json_read::quoted_part(provider) + "'.";
    if (!provider_keys::get_api_key_status(provider))
      return "Add a " + *shown + " API key for AI polish on the Cloud page before selecting it.";
  }
  return settings::update([&](settings::AppSettings& s) { s.polish_provider = provider; });
}

std::optional<std::string> set_ai_polish_enabled(const std::filesystem::path& data_dir, bool enabled) {
  // The switch has to be stored first: sync_brain_server is not handed the new value. A failed
  // store returns before it and leaves the engine alone.
  if (auto error = settings::update([&](settings::AppSettings& s) { s.ai_polish_enabled = enabled; })) return error;
  brain_server::sync_brain_server(data_dir);
  return std::nullopt;
}

}  // namespace polish_settings
