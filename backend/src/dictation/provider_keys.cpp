/*
 * Checks, stores, reads and removes the providers' API keys, and words the sentences people see
 * when that fails. A save is shared between the calling thread and a background worker through a
 * `Save` record: the worker asks the provider, then writes the keychain, while the caller waits
 * with a time limit. Whichever side changes the phase first under the record's mutex decides
 * whether the key is stored. A blank key takes another road, which clears the entry and resets
 * settings that still select the provider. Provider facts come from one constant table, looked up
 * by id.
 */
#include "dictation/provider_keys.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/json_read.hpp"
#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "common/service_address.hpp"
#include "common/utf8.hpp"
#include "protection/keychain_store.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace provider_keys {
namespace {

struct Provider {
  std::string_view id;
  std::string_view label;
  std::string_view host;
  const char* host_knob;
  std::string_view models_path;
};

constexpr Provider kProviders[] = {
    {"groq", "Groq", "https://api.groq.com", "VOXMERE_GROQ_URL", "/openai/v1/models"},
    {"openai", "OpenAI", "https://api.openai.com", "VOXMERE_OPENAI_URL", "/v1/models"},
    {"anthropic", "Claude", "https://api.anthropic.com", "VOXMERE_ANTHROPIC_URL", "/v1/models"},
};

// The pointer leads into the constant table, so it stays valid for the life of the program. Ids
// are compared exactly: "groq" is found, "Groq" gives null.
const Provider* find(std::string_view id) {
  for (const auto& provider : kProviders)
    if (provider.id == id) return &provider;
  return nullptr;
}

// Reading, writing and clearing must agree on this name; with another prefix, keys stored earlier
// would no longer be found.
std::string account(std::string_view id) { return "byok-" + std::string(id); }

// Once `begin` is found, the second search cannot fail, as there is at least that one character.
// For " ab\n" begin is 1 and the last is 2, so the length is 2 + 1 - 1 = 2.
std::string trimmed(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n\f\v") + 1 - begin);
}

// Tells a refusal written by the provider's API from a page put in front of it. A body that is not
// JSON, such as HTML, makes the parser throw and counts as having no error member.
bool has_error_member(const std::string& body) {
  try {
    vx::json parsed = vx::json::parse(body);
    return parsed.is_object() && parsed.contains("error");
  } catch (const vx::json::exception&) {
    return false;
  }
}

// Guards `give_up_after`, which may be set on one thread while a save on another reads it.
std::mutex limit_mutex;
std::chrono::milliseconds give_up_after{40'000};

std::chrono::milliseconds give_up_limit() {
  std::lock_guard lock(limit_mutex);
  return give_up_after;
}

// One save between the caller and its worker. Both decide under `mutex`: the worker stores only while the caller
// still waits, and a caller whose time ran out waits for a store already under way, so the answer always tells
// what the keychain holds.
struct Save {
  // The worker goes from Checking to Storing to Done, or from Checking straight to Done when the
  // key is refused. The caller sets GaveUp, and only from Checking. Lost means the worker threw or
  // could not be started.
  enum class Phase { Checking, Storing, Done, GaveUp, Lost };
  std::mutex mutex;
  std::condition_variable changed;
  Phase phase = Phase::Checking;
  // With phase Done, nothing means the key is stored; otherwise it holds the sentence to show.
  std::optional<std::string> result;
};

// Sets the phase without looking at the current one, so for Done it may be used only after Storing
// was reached, when the caller can no longer give up.
void finish(Save& save, Save::Phase phase, std::optional<std::string> result) {
  std::lock_guard lock(save.mutex);
  save.phase = phase;
  save.result = std::move(result);
  save.changed.notify_all();
}

// With `offline` set the key is stored without asking the provider.
void run_worker(const std::shared_ptr<Save>& save, const std::string& provider, std::string key, bool offline) {
  if (!offline) {
    // The request runs without the mutex. The caller needs that mutex to wake from its timed wait,
    // so holding it here would keep the caller from giving up on time.
    if (auto refused = check_provider_key(provider, key)) {
      vx::wipe(key);
      std::lock_guard lock(save->mutex);
      if (save->phase != Save::Phase::Checking) return;
      save->phase = Save::Phase::Done;
      save->result = std::move(refused);
      save->changed.notify_all();
      return;
    }
  }
  {
    std::lock_guard lock(save->mutex);
    if (save->phase != Save::Phase::Checking) {  // the caller gave up: the key was reported not saved
      vx::wipe(key);
      return;
    }
    // This is the point of no return: from here the caller waits for the result however long it
    // takes, so the keychain can be written outside the lock without contradicting a "not saved"
    // answer.
    save->phase = Save::Phase::Storing;
  }
  auto error = keychain_store::keychain_write(keychain_store::kService, account(provider), key);
  vx::wipe(key);
  finish(*save, Save::Phase::Done, std::move(error));
}

// Clears the keychain entry first, then touches the settings only if the provider is selected for
// speech or polish. The result is the error of the settings update, or nothing.
std::optional<std::string> remove_key(const std::string& provider) {
  keychain_store::keychain_clear(keychain_store::kService, account(provider));
  settings::AppSettings current = settings::load_settings();
  if (current.speech_engine != provider && current.polish_provider != provider) return std::nullopt;
  // The selections are tested again on the record handed in by the update, because `current` was
  // loaded earlier and may be out of date by now. An empty polish provider means local polish.
  return settings::update([&](settings::AppSettings& s) {
    if (s.speech_engine == provider) {
      vx::log("byok", "{} key removed while selected — reverting speech engine to whisper", provider);
      s.speech_engine = "whisper";
    }
    if (s.polish_provider == provider) {
      vx::log("byok", "{} key removed while selected — reverting AI polish to local", provider);
      s.polish_provider.clear();
    }
  });
}

}  // namespace

std::optional<std::string> provider_label(std::string_view id) {
  if (const Provider* provider = find(id)) return std::string(provider->label);
  return std::nullopt;
}

std::optional<std::string> provider_host(std::string_view id) {
  const Provider* provider = find(id);
  if (!provider) return std::nullopt;
  if (auto stand_in = service_address::loopback_override(provider->host_knob)) return stand_in;
  return std::string(provider->host);
}

// The id is not looked up here: whatever is not "anthropic" gets the bearer form. The returned
// pairs contain the key, so the caller has to wipe them after use.
std::vector<std::pair<std::string, std::string>> auth_headers(std::string_view id, const std::string& key) {
  if (id == "anthropic") return {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}};
  return {{"Authorization", "Bearer " + key}};
}

std::optional<std::string> provider_api_key(std::string_view id) {
  if (!find(id)) return std::nullopt;
  auto probe = keychain_store::keychain_probe(keychain_store::kService, account(id));
  if (probe.outcome != keychain_store::Probe::Outcome::Value) return std::nullopt;
  return std::move(probe.value);
}

// Reads the whole key just to learn that it exists, hence the wipe of the copy before answering.
bool get_api_key_status(std::string_view id) {
  auto key = provider_api_key(id);
  if (!key) return false;
  vx::wipe(*key);
  return true;
}

// An unknown id is refused before anything is touched, and a key of white space alone means
// removal. Otherwise the call blocks until the worker answers or the wait runs out.
std::optional<std::string> set_provider_api_key(const std::string& provider, const std::string& raw_key) {
  if (!find(provider)) return "Unknown provider '" + json_read::quoted_part(provider) + "'.";
  std::string key = trimmed(raw_key);
  if (key.empty()) return remove_key(provider);

  bool offline = settings::load_settings().offline_lock;
  vx::log("byok", "{}: checking and saving a key ({} characters)", provider, key.size());
  // Shared ownership, because a caller that gives up returns while the worker may still need the
  // mutex and the phase.
  auto save = std::make_shared<Save>();
  if (!vx::spawn_background("provider-key", [save, provider, key, offline]() mutable {
        try {
          run_worker(save, provider, std::move(key), offline);
        } catch (...) {
          // Without this, an exception after the phase became Storing would leave the caller in
          // its second wait, which has no time limit, forever.
          finish(*save, Save::Phase::Lost, std::nullopt);
        }
      }))
    finish(*save, Save::Phase::Lost, std::nullopt);
  // The worker has its own copy from the lambda's capture, so wiping this one does not disturb it.
  vx::wipe(key);

  std::unique_lock lock(save->mutex);
  // The condition is tested before sleeping too, so a worker that finished before this line is not
  // missed. Storing is not an answer, so the wait can end in that phase.
  bool answered = save->changed.wait_for(lock, give_up_limit(), [&] {
    return save->phase == Save::Phase::Done || save->phase == Save::Phase::Lost;
  });
  // A write already begun cannot be called back, so the caller stays for its real outcome instead
  // of reporting a guess.
  if (!answered && save->phase == Save::Phase::Storing) {
    save->changed.wait(lock, [&] { return save->phase == Save::Phase::Done || save->phase == Save::Phase::Lost; });
    answered = true;
  }
  if (!answered) {
    // Set while the mutex is still held from the wait. A worker that returns from its check later
    // finds a phase other than Checking and drops the key.
    save->phase = Save::Phase::GaveUp;
    vx::log("byok", "{}: still working after 40 seconds, gave up waiting", provider);
    return std::string("Saving took too long, so the key was not saved. Check your connection and try again.");
  }
  if (save->phase == Save::Phase::Lost) {
    vx::log("byok", "{}: the save stopped unexpectedly", provider);
    return std::string("Saving stopped unexpectedly, so the key was not saved. Try again; if it happens again, tell us.");
  }
  vx::log("byok", "{}: {}", provider, save->result ? "not saved" : "saved");
  return save->result;
}

// Requests the model list with the key and judges by the status alone, except for 403, where the
// body decides whether the key or something else was refused.
std::optional<std::string> check_provider_key(std::string_view id, const std::string& key) {
  const Provider* provider = find(id);
  if (!provider) return std::nullopt;
  std::string label(provider->label);
  http_client::Request request;
  // The dereference relies on the lookup above: provider_host gives nothing only for an unknown
  // id.
  request.url = *provider_host(id) + std::string(provider->models_path);
  // Shorter than the default wait of 40 seconds in set_provider_api_key, so a slow provider
  // normally ends in the sentence below and not in a given-up save.
  request.timeout_ms = 15'000;
  request.headers = auth_headers(id, key);
  request.max_body_bytes = http_client::kAnswerLimit;
  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const vx::Failure& failure) {
    // The headers hold a second copy of the key, so they are wiped on this path as well as after a
    // normal answer.
    for (auto& [name, value] : request.headers) vx::wipe(value);
    if (http_client::cut_by_stop(failure)) return "The key was not checked because Voxmere is closing; it was not saved.";
    return "Could not reach " + label + " to check the key (" + failure.what() +
           "). The key was not saved; try again when you are online.";
  }
  for (auto& [name, value] : request.headers) vx::wipe(value);
  long status = response.status;
  if (status >= 200 && status <= 299) return std::nullopt;
  if (status == 401 || (status == 403 && has_error_member(response.body)))
    return label + " rejected this key (" + std::to_string(status) + "). It was not saved. Copy the whole key again from your " +
           label + " account and paste it in one piece.";
  std::string sentence = cloud_failure_sentence(label, std::uint16_t(status), response.body, "");
  while (!sentence.empty() && sentence.back() == ' ') sentence.pop_back();
  // Avoids a doubled full stop. Status 500 with the body "busy" gives "Groq error 500: busy",
  // which gets its full stop in the last line; wording that already ends in one takes this branch.
  if (!sentence.empty() && sentence.back() == '.') return sentence + " The key was not saved; try again in a moment.";
  return sentence + ". The key was not saved; try again in a moment.";
}

// The order of the tests matters: 401, or 403 with an error member, blames the key; any other 403
// blames a filter on the way; the rest quote the status and the body. `tail` appears only in the
// first two kinds.
std::string cloud_failure_sentence(const std::string& label, std::uint16_t status, const std::string& body,
                                   const std::string& tail) {
  std::string code = std::to_string(status);
  bool error_member = has_error_member(body);
  if (status == 401 || (status == 403 && error_member))
    return label + " rejected the saved API key (" + code + "). " + tail + " Check the key on the Cloud page.";
  if (status == 403)
    return label + " refused the request before it reached their API (" + code + "). That is a security filter between this device and " +
           label + ", not your key, so pasting a new key will not change it. " + tail;
  return label + " error " + code + ": " + utf8::capped(body, 200);
}

// A save that is already waiting keeps the limit it started with, since the limit is read once per
// wait.
void set_give_up_after(std::chrono::milliseconds limit) {
  std::lock_guard lock(limit_mutex);
  give_up_after = limit;
}

}  // namespace provider_keys
