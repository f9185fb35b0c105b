#include "app/offline_lock_switch.hpp"

#include <mutex>
#include <thread>

#include "common/files.hpp"
#include "common/log.hpp"
#include "common/offline_gate.hpp"
#include "platform/data_folder.hpp"
#include "protection/offline_lock.hpp"

namespace offline_lock_switch {
namespace {

// Stand-in for the settings record until it lands: the switch's six keys read from and written into
// "settings.json" in place, other keys kept, every change under one process-wide lock. `load` and `update`
// have the shape of the settings record's own, so they are swapped for those one for one.
struct Fields {
  bool offline_lock = false;
  std::int64_t offline_lock_since = 0;
  std::int64_t update_nudge_snoozed = 0;
  std::int64_t update_nudge_notified = 0;
  std::string speech_engine = "whisper";
  std::string polish_provider;
};

std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::filesystem::path settings_file() { return data_folder::data_dir() / "settings.json"; }

vx::json read_object() {
  try {
    auto text = vx::read_text_file(settings_file());
    if (!text) return vx::json::object();
    auto value = vx::json::parse(*text);
    return value.is_object() ? value : vx::json::object();
  } catch (const std::exception&) {
    return vx::json::object();
  }
}

Fields fields_of(const vx::json& object) {
  Fields fields;
  try {
    fields.offline_lock = object.value("offline_lock", false);
    fields.offline_lock_since = object.value("offline_lock_since", std::int64_t(0));
    fields.update_nudge_snoozed = object.value("update_nudge_snoozed", std::int64_t(0));
    fields.update_nudge_notified = object.value("update_nudge_notified", std::int64_t(0));
    fields.speech_engine = object.value("speech_engine", std::string("whisper"));
    fields.polish_provider = object.value("polish_provider", std::string());
  } catch (const std::exception&) {
    return Fields{};  // a broken record reads as the defaults
  }
  return fields;
}

Fields load() { return fields_of(read_object()); }

std::optional<std::string> update(const std::function<void(Fields&)>& change) {
  std::lock_guard lock(store_mutex());
  vx::json object = read_object();
  Fields fields = fields_of(object);
  change(fields);
  object["offline_lock"] = fields.offline_lock;
  object["offline_lock_since"] = fields.offline_lock_since;
  object["update_nudge_snoozed"] = fields.update_nudge_snoozed;
  object["update_nudge_notified"] = fields.update_nudge_notified;
  object["speech_engine"] = fields.speech_engine;
  object["polish_provider"] = fields.polish_provider;
  try {
    std::filesystem::create_directories(settings_file().parent_path());
    vx::write_file_atomic(settings_file(), object.dump(2));
  } catch (const std::system_error& e) {
    return std::string(e.code().message()) + " (os error " + std::to_string(e.code().value()) + ")";
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// One flip: `choose` sees the stored switch inside the lock and answers the new one.
std::optional<std::string> apply(app_handle::AppHandle& app, const std::function<bool(bool stored)>& choose) {
  bool on = false;
  bool engines_changed = false;
  auto failure = update([&](Fields& fields) {
    on = choose(fields.offline_lock);
    engines_changed = offline_lock::flip(fields, on, offline_lock::now_unix());
  });
  if (failure) return failure;
  app.emit("offline-lock", on);
  if (engines_changed) app.emit("engine-changed", nullptr);
  return std::nullopt;
}

}  // namespace

vx::ordered_json get() {
  Fields fields = load();
  if (offline_lock::lacks_since(fields)) {
    std::int64_t now = offline_lock::now_unix();
    update([now](Fields& stored) {
      if (offline_lock::lacks_since(stored)) stored.offline_lock_since = now;
    });  // a failed save is ignored: the answer below still counts from now
    fields.offline_lock_since = now;
  }
  return offline_lock::status(fields, offline_lock::now_unix());
}

std::optional<std::string> set(app_handle::AppHandle& app, bool on) {
  return apply(app, [on](bool) { return on; });
}

void menu_toggle(app_handle::AppHandle& app) {
  std::thread([&app] {
    if (auto failure = apply(app, [](bool stored) { return !stored; }))
      vx::log("offline-lock", "menu bar: {}", *failure);
  }).detach();
}

void install_gate() {
  offline_gate::set_reader([] { return load().offline_lock; });
}

}  // namespace offline_lock_switch
