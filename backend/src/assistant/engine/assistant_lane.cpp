/*
 * Binds the generic Lane to the application and offers it as free functions. Each call finds or
 * makes the shell's one lane, and the lane reaches settings, keys, the engine process and the
 * window through ShellHost. Changes of engine or of the on/off switch are stored first, then the
 * running answer is stopped, and a fresh status goes back to the caller. Dictation and the lane
 * meet in one process-wide Holds, which pauses a running segment. A background thread stops an
 * idle engine and lets the governor restart it with another context size.
 */
#include "assistant/engine/assistant_lane.hpp"

#include <cmath>
#include <mutex>
#include <system_error>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/engine/assistant_governor.hpp"
#include "assistant/engine/assistant_lane_core.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "dictation/assistant_proc.hpp"
#include "dictation/brain_server.hpp"
#include "dictation/machine_resources.hpp"
#include "dictation/model_catalogue.hpp"
#include "dictation/provider_keys.hpp"
#include "platform/data_folder.hpp"
#include "settings/settings.hpp"

namespace assistant_lane {
namespace {

// The same limit decides whether restart_engine() starts the engine and what status() reports;
// too_little_memory() has the figure 16 written into its sentence, so the two change together.
constexpr std::uint64_t kMinRamGb = 16;
constexpr std::uint64_t kUpWaitSecs = 120;
constexpr auto kReadyProbe = std::chrono::milliseconds(300);
constexpr const char* kTookTooLong = "The assistant took too long to start. Try again in a minute.";

std::string_view trim(std::string_view text) { return utf8::trim_white_space(text); }

std::string lower_ascii(std::string text) {
  // The cast matters: passing a negative char to std::tolower is undefined, and bytes of UTF-8
  // text above 127 are negative where char is signed.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The cloud providers the assistant can use: their endpoint path and model.
struct CloudProvider {
  std::string_view id;
  std::string_view path;
  std::string_view model;  // empty: the chosen Claude model
};
// An id added here also needs a case in provider_name() and in model_name(), which otherwise fall
// back to "the cloud provider" and to the local model's name, and a host in provider_keys, because
// cloud_target() dereferences that host unchecked.
constexpr CloudProvider kProviders[] = {
    {"anthropic", "/v1/messages", ""},
    {"openai", "/v1/chat/completions", "gpt-4o-mini"},
    {"groq", "/openai/v1/chat/completions", "openai/gpt-oss-120b"},
};

const CloudProvider* cloud_provider(std::string_view id) {
  for (const auto& provider : kProviders)
    if (provider.id == id) return &provider;
  return nullptr;
}

// The inverse of parse_engine(): Engine{"groq"} becomes "cloud:groq", which is both the stored
// form and the one status() reports.
std::string engine_text(const Engine& engine) { return engine.local() ? "local" : "cloud:" + *engine.provider; }

// The lane's host over the application: the window shell for events, the data folder, the settings (read afresh
// at each call) and the assistant engine process.
class ShellHost {
 public:
  explicit ShellHost(window_shell::WindowShell& shell) : shell_(&shell) {}

  // Gives either everything a request needs or the reason it cannot be made. An unknown id is
  // turned away before the key is looked up. Only an entry with an empty model reads the settings
  // for it; the others use the fixed model from the table.
  std::variant<CloudTarget, Missing> cloud_target(const std::string& id) {
    const CloudProvider* provider = cloud_provider(id);
    if (!provider)
      return Missing{"cloudProvider", "That cloud engine is not one the Assistant can use.", "Choose another engine."};
    auto key = provider_keys::provider_api_key(id);
    if (!key) return no_cloud_key(id);
    std::string model = provider->model.empty()
                            ? assistant_engine::claude_model_or_default(settings::load_settings().assistant_claude_model)
                            : std::string(provider->model);
    return CloudTarget{id, *provider_keys::provider_host(id) + std::string(provider->path), model, *key};
  }

  // The tests run from cheap to costly, so the health probe is sent only to a running process that
  // holds the chosen model. An engine still running the previously chosen model counts as not
  // ready.
  bool engine_ready() {
    if (!assistant_proc::running() || !runs_chosen_model()) return false;
    auto point = endpoint();
    return point && assistant_engine::health_ok(*point, kReadyProbe);
  }

  // Compares with the settings as they are now, so a new model choice makes a running engine
  // unsuitable at once, without any message to it.
  bool runs_chosen_model() {
    auto running = assistant_proc::model_id();
    return running && *running == assistant_engine::assistant_model_spec(settings::load_settings()).id;
  }

  // Returns nothing on success or a sentence for the user. failure_code() recognises the first two
  // sentences by their words "model is not on this computer" and "engine is missing", so rewording
  // them loses the code. A running engine with the right model skips the start and goes straight
  // to "loading".
  std::optional<std::string> prepare_engine(const std::function<void(const std::string&)>& progress) {
    auto data_dir = data_folder::data_dir();
    if (!assistant_model_present(data_dir)) return std::string("The AI model is not on this computer yet.");
    if (!brain_server::llama_server_path(data_dir)) return std::string("The AI engine is missing from this copy of Voxmere.");
    if (!(assistant_proc::running() && runs_chosen_model())) {
      if (assistant_proc::running()) {
        progress("restarting");
        diagnostic("restarting the engine with the model that was chosen");
      } else {
        progress("starting");
      }
      if (auto error = assistant_proc::start(data_dir)) return error;
    }
    progress("loading");
    if (!assistant_proc::wait_until_up(kUpWaitSecs)) return std::string(kTookTooLong);
    return std::nullopt;
  }

  // An empty result means that no error occurred, not that an engine is running. A forced call
  // stops the engine before it looks at the settings, so with the Assistant off, a cloud engine
  // chosen or less than 16 GB of memory the engine stays stopped and the result is still empty.
  // Without force, a running engine is left as it is.
  std::optional<std::string> restart_engine(bool forced) {
    auto data_dir = data_folder::data_dir();
    if (!forced && assistant_proc::running()) return std::nullopt;
    if (forced) assistant_proc::stop(data_dir);
    settings::AppSettings s = settings::load_settings();
    bool local = parse_engine(s.assistant_engine).value_or(Engine{}).local();
    if (s.assistant_enabled && local && machine_resources::device_ram_gb() >= kMinRamGb) {
      if (auto error = assistant_proc::start(data_dir)) return error;
      if (!assistant_proc::wait_until_up(kUpWaitSecs)) return std::string(kTookTooLong);
    }
    return std::nullopt;
  }

  HostSnapshot snapshot() {
    auto data_dir = data_folder::data_dir();
    // The settings are loaded once here so that the engine, the switch and the lock in one
    // snapshot belong together. An engine text that cannot be parsed counts as local.
    settings::AppSettings s = settings::load_settings();
    HostSnapshot snapshot;
    snapshot.engine = parse_engine(s.assistant_engine).value_or(Engine{}).provider;
    snapshot.ram_gb = machine_resources::device_ram_gb();
    snapshot.enabled = s.assistant_enabled;
    snapshot.offline_lock = s.offline_lock;
    snapshot.model_present = assistant_model_present(data_dir);
    snapshot.server_present = brain_server::llama_server_path(data_dir).has_value();
    return snapshot;
  }

  // The chat layer receives the event before the window does, so its own state is up to date when
  // the window's listeners react.
  void emit(const std::string& event, const vx::json& payload) {
    assistant_chat::lane_event(*shell_, event, payload);
    shell_->emit(event, payload);
  }

  bool engine_running() { return assistant_proc::running(); }

  std::optional<assistant_engine::Endpoint> endpoint() {
    auto point = assistant_proc::endpoint();
    if (!point) return std::nullopt;
    return assistant_engine::Endpoint{point->first, point->second};
  }

  // monitor_pass() measures idle time from this stamp, so use that is not noted here can let the
  // engine be stopped as idle.
  void note_engine_use() { assistant_proc::LAST_USED = assistant_governor::now_secs(); }
  void stop_engine() { assistant_proc::stop(data_folder::data_dir()); }
  sys_load::LoadSample sample(std::chrono::milliseconds gap) {
    // A battery that cannot be read must not cost the whole load sample: on an exception the
    // reading stays empty and the sample is taken without it.
    std::optional<power::Reading> battery;
    try {
      battery = shell_->power().read();
    } catch (const std::exception&) {
    }
    return sys_load::sample(gap, battery);
  }
  void diagnostic(const std::string& line) { vx::log_line("assistant", line); }

 private:
  window_shell::WindowShell* shell_;
};

using ShellLane = Lane<ShellHost>;

LaneConfig default_config() { return LaneConfig{}; }

std::mutex lane_mutex;

// The lock covers both the lookup and the creation, so two first calls at the same moment cannot
// make two lanes. The shared pointer lets background work keep the lane alive after the caller has
// returned.
std::shared_ptr<ShellLane> lane(window_shell::WindowShell& shell) {
  std::lock_guard lock(lane_mutex);
  if (auto found = shell.managed<ShellLane>()) return found;
  auto fresh = std::make_shared<ShellLane>(ShellHost(shell), shared_holds(), default_config());
  shell.manage(fresh);
  return fresh;
}

// A cloud engine does not depend on this computer's load, and during dictation the level is
// already known, so both cases return before the measurement. Their answers have no freeMemoryMb,
// cpuPercent or onBattery keys; a reader has to allow for that.
vx::ordered_json busy_report(ShellLane& lane, const HostSnapshot& snapshot) {
  auto null = vx::ordered_json(nullptr);
  if (snapshot.engine) return {{"level", "notChecked"}, {"message", null}, {"retryInSecs", null}};
  if (lane.holds().count() != 0) return {{"level", "dictating"}, {"message", null}, {"retryInSecs", null}};
  auto [sample, verdict] = lane.measure_load();
  vx::ordered_json cpu = null;
  // Rounds to a whole percent, 37.6 to 38; without a CPU reading the value stays null rather than
  // 0.
  if (sample.busy_percent) cpu = std::lround(*sample.busy_percent);
  return {{"level", assistant_engine::busy_json(verdict.level)},
          {"message", vx::or_null(verdict.sentence)},
          {"retryInSecs", verdict.level == assistant_engine::BusyLevel::Strong ? vx::ordered_json(15) : null},
          {"freeMemoryMb", vx::or_null(sample.reusable_mb)},
          {"cpuPercent", cpu},
          {"onBattery", sample.on_battery}};
}

std::string model_name(const settings::AppSettings& s) {
  Engine engine = parse_engine(s.assistant_engine).value_or(Engine{});
  // An empty provider compares unequal to each of these names, so the local engine falls through
  // to the last line.
  if (engine.provider == "anthropic")
    return "Claude " + std::string(assistant_engine::claude_model(assistant_engine::claude_model_or_default(
                                                                       s.assistant_claude_model))
                                       .name);
  if (engine.provider == "openai") return "gpt-4o-mini";
  if (engine.provider == "groq") return "openai/gpt-oss-120b";
  return "Qwen3.5 4B";
}

std::string tier_label(std::uint8_t tier, bool capital) {
  static const char* labels[] = {"low", "medium", "high"};
  // A tier above 2 is clamped to "high", which keeps the index inside the table.
  std::string label = labels[std::min<std::uint8_t>(tier, 2)];
  if (capital) label[0] = char(std::toupper(static_cast<unsigned char>(label[0])));
  return label;
}

}  // namespace

// Counts code points rather than bytes: "é" in its two-byte form counts as one. The loop has no
// step for the position, because decode() moves it forward itself.
std::size_t character_count(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) utf8::decode(text, at);
  return count;
}

// ---- engine setting, provider names, prerequisites, refusal sentences ----

std::optional<Engine> parse_engine(std::string_view text) {
  // Only the white space around the text is forgiven. The comparison is case-sensitive, so "
  // cloud:openai " is read as OpenAI but "Local" gives nothing. Callers decide what nothing means:
  // most take it as local, engine_set() refuses it.
  text = trim(text);
  if (text == "local") return Engine{};
  for (const auto& provider : kProviders)
    if (text == "cloud:" + std::string(provider.id)) return Engine{std::string(provider.id)};
  return std::nullopt;
}

std::string provider_name(std::string_view id) {
  if (id == "openai") return "OpenAI";
  if (id == "groq") return "Groq";
  if (id == "anthropic") return "Claude";
  return "the cloud provider";
}

vx::ordered_json Missing::to_json() const { return {{"code", code}, {"message", message}, {"nextStep", next_step}}; }

// failure_code() finds this refusal by "key on this computer"; keep these words when the sentence
// changes.
Missing no_cloud_key(std::string_view provider) {
  return {"cloudKey", "There is no " + provider_name(provider) + " key on this computer.", "Add your key on the Cloud page."};
}

// The opening words "Offline Lock is on" are what failure_code() looks for, and the first entry it
// tries.
Missing offline_locked(std::string_view provider) {
  return {"offlineLock", "Offline Lock is on, so the Assistant cannot use " + provider_name(provider) + ".",
          "Turn off Offline Lock in Settings, or switch the Assistant to this computer."};
}

Missing too_little_memory(std::uint64_t ram_gb) {
  return {"memory",
          "The Assistant needs at least 16 GB of memory to run on this computer. This one has " +
              std::to_string(ram_gb) + " GB.",
          "You can choose a cloud engine for the Assistant instead."};
}

bool assistant_model_present(const std::filesystem::path& data_dir) {
  try {
    auto folder = model_catalogue::models_dir(data_dir);
    // With the error code, exists() answers false instead of throwing when the path cannot be
    // examined; the catch covers the folder lookup and the settings. Every failure therefore reads
    // as "not present".
    std::error_code error;
    auto file = assistant_engine::assistant_model_spec(settings::load_settings()).file;
    return std::filesystem::exists(folder / std::string(file), error);
  } catch (const std::exception&) {
    return false;
  }
}

// Recovers a machine-readable code from a finished sentence by searching for fixed words. The
// table is tied to the sentences written elsewhere in this code: "The Assistant needs at least 16
// GB…" gives "memory", for example. A sentence with none of the words gives nothing.
std::optional<std::string> failure_code(std::string_view sentence) {
  // In this order: a sentence that names the lock is the lock's, whatever else it says.
  static constexpr std::pair<std::string_view, std::string_view> kCodes[] = {
      {"Offline Lock is on", "offlineLock"},       {"key on this computer", "cloudKey"},
      {"rejected the saved API key", "keyRejected"}, {"is switched off", "switchedOff"},
      {"needs at least", "memory"},                {"model is not on this computer", "model"},
      {"engine is missing", "engine"},             {"conversation is too long", "tooLong"}};
  for (const auto& [words, code] : kCodes)
    if (sentence.find(words) != std::string_view::npos) return std::string(code);
  return std::nullopt;
}

// Turns an engine's or provider's error into a sentence for the user. The message text is examined
// before the status, because an overlong conversation and a used-up balance are recognised by
// their words, whatever status comes with them. A null target means the local engine.
std::string refusal_sentence(std::uint16_t status, const std::string& message, const std::string& body,
                             const CloudTarget* target) {
  std::string text = lower_ascii(message);
  if (contains(text, "context") || contains(text, "reduce the length") || contains(text, "prompt is too long") ||
      (!target && contains(text, "exceed")))
    return "This conversation is too long for the assistant. Start a new one, or make it shorter.";
  if (target) {
    std::string p = provider_name(target->provider);
    if (contains(text, "credit balance"))
      return p + " says there is no credit left on your account. Add credit in your " + p + " account, then try again.";
    if (status == 401 || status == 403)
      return provider_keys::cloud_failure_sentence(p, status, body, "The Assistant could not answer.");
    if (status == 429) return p + " is limiting requests right now. Try again in a minute.";
    // This has to stand before the 500 to 599 range, which contains 529 and would give the general
    // sentence instead.
    if (status == 529) return p + " is overloaded right now. Try again in a minute.";
    if (status >= 500 && status <= 599) return p + " is having trouble right now. Try again in a minute.";
    return kCouldNotAnswer;
  }
  // Of the local engine's statuses only 503 gets its own sentence, as the one that goes away by
  // waiting.
  if (status == 503) return "The assistant is still starting. Try again in a moment.";
  return kCouldNotAnswer;
}

std::string end_label(const SegmentEnd& end) {
  using Kind = SegmentEnd::Kind;
  switch (end.kind) {
    case Kind::Stop: return "stop";
    case Kind::Length: return "length";
    case Kind::Cancelled: return "canceled (" + assistant_engine::cancel_kind_name(end.cancel) + ")";
    case Kind::Stalled: return end.before_first_word ? "stalled before the first word" : "stalled while writing";
    case Kind::EngineGone: return "engine gone";
    case Kind::CutOff: return "cut off";
    case Kind::Refused: return "refused (" + std::to_string(end.status) + ")";
    case Kind::Failed: return "failed (" + end.message + ")";
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return "cut off";
}

// ---- holds ----

HoldGuard::~HoldGuard() { holds_->release(); }

// The count rises before the token is cancelled, so whoever is woken by the pause already finds
// the hold in place. A token registered after the cancel misses it, but the raised count still
// shows the hold. serial_ is not lowered on release, so comparing two values reveals a hold that
// came and went in between.
std::unique_ptr<HoldGuard> Holds::hold() {
  count_.fetch_add(1);
  serial_.fetch_add(1);
  {
    std::lock_guard lock(pausable_mutex_);
    if (pausable_) pausable_->cancel(CancelKind::Paused);
  }
  return std::make_unique<HoldGuard>(*this);
}

// The count has to fall before the wake-up; a waiter woken earlier would still see the hold and go
// back to sleep.
void Holds::release() {
  count_.fetch_sub(1);
  wake_all();
}

// Can return before the time is up, through wake_all() or a spurious wake-up, and does not say
// which. Callers have to test their own condition again after each return.
void Holds::wait(std::chrono::milliseconds duration) const {
  std::unique_lock lock(gate_);
  changed_.wait_for(lock, duration);
}

void Holds::wake_all() const {
  std::lock_guard lock(gate_);
  changed_.notify_all();
}

// Uses the same mutex as the cancel in hold(). Once set_pausable(nullopt) has returned, a new hold
// can no longer cancel the token of a finished segment.
void Holds::set_pausable(std::optional<CancelToken> token) {
  std::lock_guard lock(pausable_mutex_);
  pausable_ = std::move(token);
}

// One object for the whole process: a hold taken by dictation is seen by any lane that lane()
// creates. The static pointer also keeps the reference from holds() valid.
std::shared_ptr<Holds> shared_holds() {
  static std::shared_ptr<Holds> process_holds = std::make_shared<Holds>();
  return process_holds;
}

Holds& holds() { return *shared_holds(); }

// ---- records ----

std::string done_json(DoneReason reason) {
  switch (reason) {
    case DoneReason::Stop: return "stop";
    case DoneReason::Length: return "length";
    case DoneReason::Cancelled: return "cancelled";
    case DoneReason::Paused: return "paused";
    // Error shares the last return with values outside the enumerators, so the result is never
    // empty and done_name() can change its first letter.
    case DoneReason::Error: break;
  }
  return "error";
}

std::string done_name(DoneReason reason) {
  std::string name = done_json(reason);
  name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// Sums tokens, pauses and segments but leaves ms alone; the receiver keeps its own duration, which
// to_json() then reports.
void Usage::add(const Usage& other) {
  prompt_tokens += other.prompt_tokens;
  completion_tokens += other.completion_tokens;
  cached_tokens += other.cached_tokens;
  pauses += other.pauses;
  segments += other.segments;
}

vx::ordered_json Usage::to_json() const {
  return {{"promptTokens", prompt_tokens}, {"completionTokens", completion_tokens}, {"cachedTokens", cached_tokens},
          {"ms", ms},                      {"pauses", pauses},                      {"segments", segments}};
}

vx::ordered_json StartReply::to_json() const {
  return {{"accepted", accepted},
          {"state", state},
          {"engine", engine},
          {"code", vx::or_null(code)},
          {"message", vx::or_null(message)},
          {"nextStep", vx::or_null(next_step)},
          {"retryInSecs", vx::or_null(retry_in_secs)},
          {"warning", vx::or_null(warning)},
          {"disclosure", vx::or_null(disclosure)}};
}

// ---- the application's lane ----

StartReply chat(window_shell::WindowShell& shell, const std::string& chat_id, std::vector<ChatMessage> messages,
                ChatParams params) {
  return lane(shell)->start(chat_id, std::move(messages), std::move(params));
}

bool chat_cancel(window_shell::WindowShell& shell, const std::string& chat_id) {
  return lane(shell)->chat_cancel(chat_id);
}

bool idle(window_shell::WindowShell& shell) { return lane(shell)->idle(); }

void stop_active(window_shell::WindowShell& shell, CancelKind kind) { lane(shell)->stop_active(kind); }

void offline_lock_on(window_shell::WindowShell& shell) {
  // Looks the lane up without creating it: where no lane has been made, there is no cloud answer
  // to stop.
  if (auto made = shell.managed<ShellLane>()) made->stop_cloud();
}

// Gathers what the interface needs to show about the Assistant. This is not a cheap read for a
// local engine: it can include a health probe and a load measurement. The lane is created if it
// does not exist yet.
vx::ordered_json status(window_shell::WindowShell& shell) {
  auto the_lane = lane(shell);
  ShellHost& host = the_lane->host();
  HostSnapshot snapshot = host.snapshot();
  auto missing = the_lane->missing_items(snapshot, true);
  bool cloud = snapshot.engine.has_value();
  // A cloud engine skips the probe, so engineLoaded is false there even if a local engine is still
  // running.
  bool loaded = !cloud && host.engine_ready();
  vx::ordered_json busy = busy_report(*the_lane, snapshot);
  vx::ordered_json active = nullptr;
  if (auto current = the_lane->active()) {
    // The table follows the numeric order of the lane's states; values above 2 are shown as
    // "loading" instead of reading past its end.
    static const char* phases[] = {"running", "paused", "loading"};
    active = {{"chatId", current->first}, {"state", phases[std::min<std::uint8_t>(current->second, 2)]}};
  }
  vx::ordered_json missing_json = vx::ordered_json::array();
  for (const auto& item : missing) missing_json.push_back(item.to_json());
  std::optional<std::string> provider, disclosure;
  if (cloud) {
    provider = provider_name(*snapshot.engine);
    disclosure = "Your message and the names of your categories and goals go to " + *provider + ".";
  }
  settings::AppSettings s = settings::load_settings();
  // Later tests overwrite earlier ones: with both switches on, the sentence for assistant_runtime
  // stands. Without a provider the disclosure stays null, since it only tells what goes to a cloud
  // service.
  if (s.assistant_agent_mode && provider)
    disclosure = "Your message and your task titles, notes, goals and reminders go to " + *provider +
                 " while Agent mode is on.";
  if (s.assistant_runtime && provider)
    disclosure = "Your message and your task titles, notes, goals and reminders go to " + *provider +
                 " while the new brain is on.";
  vx::ordered_json answer;
  answer["enabled"] = snapshot.enabled;
  answer["ready"] = missing.empty();
  answer["engine"] = engine_text(Engine{snapshot.engine});
  answer["engineKind"] = cloud ? "cloud" : "local";
  answer["provider"] = vx::or_null(provider);
  answer["disclosure"] = vx::or_null(disclosure);
  answer["modelPresent"] = snapshot.model_present;
  answer["ramGb"] = snapshot.ram_gb;
  answer["minRamGb"] = kMinRamGb;
  answer["ramOk"] = snapshot.ram_gb >= kMinRamGb;
  answer["engineLoaded"] = loaded;
  answer["contextTokens"] = assistant_governor::LANE_WINDOW.load();
  answer["offlineLock"] = snapshot.offline_lock;
  answer["dictating"] = the_lane->holds().count() != 0;
  answer["busy"] = std::move(busy);
  answer["active"] = std::move(active);
  answer["missing"] = std::move(missing_json);
  // Only the first missing item sets the next step, so the order in which missing_items() lists
  // them decides what the user is told to do first.
  answer["nextStep"] = missing.empty() ? vx::ordered_json(nullptr) : vx::ordered_json(missing[0].next_step);
  answer["agentMode"] = s.assistant_agent_mode;
  answer["claudeModel"] = assistant_engine::claude_model_or_default(s.assistant_claude_model);
  answer["runtime"] = s.assistant_runtime;
  answer["contextSize"] = context_size();
  answer["modelWhere"] = cloud ? "cloud" : "computer";
  answer["modelName"] = model_name(s);
  answer["attribution"] = "";
  answer["assistantModel"] = model_info();
  return answer;
}

// Both parts are parsed before the lane is touched, so a malformed request does not disturb an
// answer in progress. Separate try blocks let the failure say whether the messages or the
// parameters were at fault.
vx::ordered_json chat_start(window_shell::WindowShell& shell, const std::string& chat_id, const vx::json& messages,
                            const vx::json& params) {
  std::vector<ChatMessage> read_messages;
  ChatParams read_params;
  try {
    read_messages = assistant_engine::messages_from_json(messages);
  } catch (const std::exception&) {
    throw vx::Failure("A message in this conversation is not one the assistant can read.");
  }
  try {
    read_params = assistant_engine::params_from_json(params);
  } catch (const std::exception&) {
    throw vx::Failure("The request's settings could not be read.");
  }
  return chat(shell, chat_id, std::move(read_messages), std::move(read_params)).to_json();
}

// Checks what a cloud provider needs, stores the choice, stops the current answer and returns the
// new status. Choosing the engine already in use writes nothing and interrupts nothing, though a
// cloud provider's lock and key are still checked.
vx::ordered_json engine_set(window_shell::WindowShell& shell, const std::string& text) {
  auto engine = parse_engine(text);
  if (!engine) throw vx::Failure("That engine is not one the Assistant can use.");
  // The check reads the keyring, which may be slow: check and write are one step, so the last choice stands.
  static std::mutex choosing;
  std::lock_guard lock(choosing);
  // Read so that a switch that could not be read for want of a descriptor is refused as that, not as the lock.
  settings::AppSettings s = settings::load_settings_or_refuse();
  if (engine->provider) {
    auto refuse = [](const Missing& item) { throw vx::Failure(item.message + " " + item.next_step); };
    if (s.offline_lock) refuse(offline_locked(*engine->provider));
    if (!provider_keys::provider_api_key(*engine->provider)) refuse(no_cloud_key(*engine->provider));
  }
  // A stored text that does not read counts as local for "local" and as a change for a cloud provider.
  auto differs = [&](const std::string& stored) {
    auto current = parse_engine(stored);
    return current ? *current != *engine : !engine->local();
  };
  if (differs(s.assistant_engine)) {
    std::string stored = engine_text(*engine);
    bool changed = false;
    // The test is repeated on the settings inside the update, because another writer may have
    // changed them since they were loaded. Only a change made by this very call stops the answer
    // and sends the event.
    auto error = settings::update([&](settings::AppSettings& fresh) {
      changed = differs(fresh.assistant_engine);
      if (changed) fresh.assistant_engine = stored;
    });
    if (error) throw vx::Failure(*error);
    if (changed) {
      // Comes after the write, so that work started after the stop already reads the new engine.
      stop_active(shell, CancelKind::EngineChanged);
      vx::log("assistant", "engine set to {}", stored);
      try {
        shell.emit("assistant-engine", stored);
      } catch (const std::exception&) {
      }
    }
  }
  return status(shell);
}

vx::ordered_json prepare(window_shell::WindowShell& shell) { return lane(shell)->prepare(); }

// fitsRam compares with the chosen model's own minimum from its spec, not with kMinRamGb.
vx::ordered_json model_info() {
  const auto& spec = assistant_engine::assistant_model_spec(settings::load_settings());
  return {{"id", spec.id},
          {"name", spec.label},
          {"sizeMb", spec.size_mb},
          {"minRamGb", spec.min_ram_gb},
          {"fitsRam", machine_resources::device_ram_gb() >= spec.min_ram_gb},
          {"installed", assistant_model_present(data_folder::data_dir())}};
}

vx::ordered_json enabled_set(window_shell::WindowShell& shell, bool on) {
  if (settings::load_settings().assistant_enabled != on) {
    bool changed = false;
    auto error = settings::update([&](settings::AppSettings& fresh) {
      // Compared again inside the update, so if two calls switch the same way at once, only the
      // one that made the change stops the lane.
      changed = fresh.assistant_enabled != on;
      fresh.assistant_enabled = on;
    });
    if (error) throw vx::Failure(*error);
    if (changed) {
      vx::log_line("assistant", on ? "switched on" : "switched off");
      if (!on) {
        auto the_lane = lane(shell);
        the_lane->stop_active(CancelKind::SwitchedOff);
        // The engine is stopped in the background so that the caller need not wait for the process
        // to end; the captured pointer keeps the lane alive until then. The status returned below
        // can still show the engine as loaded.
        vx::spawn_background("assistant-off", [the_lane] { the_lane->stop_engine(); });
      }
    }
  }
  return status(shell);
}

std::optional<std::string> busy_sentence(window_shell::WindowShell& shell, bool start_anyway) {
  return lane(shell)->busy_sentence(start_anyway);
}

std::pair<std::string, Usage> complete_text(window_shell::WindowShell& shell, const std::string& key,
                                            std::vector<ChatMessage> messages, ChatParams params) {
  return lane(shell)->complete_text(key, std::move(messages), std::move(params));
}

std::pair<vx::json, Usage> complete_json_usage(window_shell::WindowShell& shell, const std::string& key,
                                               const vx::json& schema, std::vector<ChatMessage> messages,
                                               ChatParams params) {
  return lane(shell)->complete_json_usage(key, schema, std::move(messages), std::move(params));
}

vx::json complete_json(window_shell::WindowShell& shell, const std::string& key, const vx::json& schema,
                       std::vector<ChatMessage> messages, ChatParams params) {
  return complete_json_usage(shell, key, schema, std::move(messages), std::move(params)).first;
}

std::optional<std::string> restart_engine_locked(window_shell::WindowShell& shell) {
  return lane(shell)->restart_engine_locked();
}

void stop_assistant_engine(window_shell::WindowShell& shell) { lane(shell)->stop_engine(); }

// Uses an existing lane only, so that leaving the application does not create one. The lock is
// released before stop_active(), which keeps a slow stop from blocking other callers of lane().
void stop_for_exit(window_shell::WindowShell& shell) {
  std::shared_ptr<ShellLane> running;
  {
    std::lock_guard lock(lane_mutex);
    running = shell.managed<ShellLane>();
  }
  if (running) running->stop_active(CancelKind::User);
}

// ---- context size, the context monitor and the engine's model ----

namespace {

constexpr auto kMonitorEvery = std::chrono::seconds(30);
// The log line in monitor_pass() says "10 minutes" in words; change both together.
constexpr std::uint64_t kIdleStopSecs = 600;

// The governor's view of the application.
class GovernorMachine : public assistant_governor::Machine {
 public:
  explicit GovernorMachine(window_shell::WindowShell& shell) : shell_(shell) {}
  std::optional<assistant_governor::MemorySample> memory() override {
    return assistant_governor::read_memory(assistant_proc::pid(), brain_server::brain_engine_pid(),
                                           settings::load_settings().ai_polish_enabled);
  }
  bool quiet() override { return assistant_chat::chats(shell_)->is_quiet(); }
  // The error, if there is one, makes check() report RestartFailed; an empty result counts as
  // restarted.
  std::optional<std::string> restart() override { return restart_engine_locked(shell_); }

 private:
  window_shell::WindowShell& shell_;
};

// The choice and the running tier can differ until the engine restarts. With high chosen while low
// is running, mode is "high", tier is "low", window is 4096 and the line reads "Context size:
// Low".
vx::ordered_json report(std::optional<std::uint8_t> choice, std::uint8_t tier) {
  std::string line = "Context size: " + tier_label(tier, true) + (choice ? "" : " (automatic)");
  return {{"mode", choice ? tier_label(*choice, false) : "auto"},
          {"tier", tier_label(tier, false)},
          {"window", (std::uint32_t(tier) + 1) * 4096},
          {"line", line}};
}

}  // namespace

vx::ordered_json context_size() {
  auto choice = assistant_governor::choice_from_setting(settings::load_settings().assistant_context_size);
  // Without a running engine the tier is reported as low, in line with the 4,096 that LANE_WINDOW
  // holds then.
  return report(choice, assistant_governor::global().current().value_or(0));
}

// Stores the word and tells the governor, but does not restart the engine. The governor turns a
// differing choice into a proposal, which a later monitor pass carries out once the chats are
// quiet, so the reply can still show the old tier.
vx::ordered_json context_size_set(const std::string& mode) {
  auto choice = assistant_governor::choice_from_setting(mode);
  std::string word = choice ? tier_label(*choice, false) : "auto";
  // choice_from_setting() gives nothing both for "auto" and for unknown words, and this comparison
  // tells them apart. " Medium" becomes "medium" and passes; "huge" has the word "auto" beside it,
  // does not match and is refused.
  if (lower_ascii(std::string(trim(mode))) != word) throw vx::Failure("Choose Automatic, Low, Medium or High.");
  if (settings::load_settings().assistant_context_size != word) {
    if (auto error = settings::update([&](settings::AppSettings& s) { s.assistant_context_size = word; }))
      throw vx::Failure(*error);
  }
  assistant_governor::global().set_choice(choice);
  return context_size();
}

// Call this once for each start: pick_for_start() uses up the governor's pending tier, so a second
// call could get a different answer. A fresh pending tier also wins over the choice, in which case
// the tier logged need not be the one chosen in Settings.
std::uint8_t pick_context_tier(const settings::AppSettings& s) {
  auto choice = assistant_governor::choice_from_setting(s.assistant_context_size);
  auto sample = assistant_governor::read_memory(assistant_proc::pid(), brain_server::brain_engine_pid(),
                                                s.ai_polish_enabled);
  std::uint8_t tier = assistant_governor::global().pick_for_start(choice, sample, assistant_governor::assistant_footprint(),
                                                                  assistant_governor::now_secs());
  vx::log("assistant engine", "the Assistant's lane holds a {} context ({})", tier_label(tier, false),
          choice ? "chosen in Settings" : "picked from the memory now");
  return tier;
}

// The condition is handed to the lane instead of being tested here, so that it is evaluated as
// part of the stop. A chat that began after the caller's own look at quiet can then still prevent
// it.
bool stop_engine_if_quiet(window_shell::WindowShell& shell) {
  return lane(shell)->stop_engine_if(
      [&shell] { return assistant_proc::running() && assistant_chat::chats(shell)->is_quiet(); });
}

// One round of the monitor: idle stop first, then the governor. An absent time means that the
// clock stands before 1970; the idle stop is then skipped and the governor gets 0.
void monitor_pass(window_shell::WindowShell& shell, std::optional<std::uint64_t> now) {
  bool quiet = assistant_chat::chats(shell)->is_quiet();
  if (assistant_proc::running()) {
    if (!quiet) {
      // While a chat is active the stamp moves along with each pass, so the ten minutes begin only
      // when the work has ended, not when it began.
      assistant_proc::LAST_USED = now.value_or(0);
    } else if (now) {
      std::uint64_t last = assistant_proc::LAST_USED.load();
      // Last used at 1,000 and now 1,600 gives 600 seconds, enough to stop. A stamp later than now
      // counts as 0 seconds, so a clock set back does not wrap round to a huge idle time.
      if (*now - std::min(*now, last) >= kIdleStopSecs && stop_engine_if_quiet(shell))
        vx::log("assistant engine", "not used for 10 minutes: the engine is stopped and its memory given back");
    }
  }
  // The governor's memory figures belong to this one model, so an engine running another model is
  // not judged by them. An empty id, with no engine, does not match either.
  if (assistant_proc::model_id() == std::string(assistant_governor::assistant_footprint().id)) {
    GovernorMachine machine(shell);
    assistant_governor::global().check(machine, assistant_governor::assistant_footprint(), now.value_or(0));
  }
}

// The wait comes first, so the first pass runs 30 seconds after the start, and the thread ends
// when the wait reports that the application is stopping. The shell is captured by reference and
// has to outlive the thread.
void start_context_monitor(window_shell::WindowShell& shell) {
  vx::spawn_background("assistant-governor", [&shell] {
    while (vx::sleep_unless_stopping(kMonitorEvery)) {
      auto since = std::chrono::system_clock::now().time_since_epoch();
      std::optional<std::uint64_t> now;
      if (since.count() >= 0) now = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(since).count());
      monitor_pass(shell, now);
    }
  });
}

// Returns nothing on success or the sentence to show. It only stores the choice: a running engine
// keeps its model until prepare_engine() finds that it no longer matches and starts the chosen
// one.
std::optional<std::string> model_set_sentence(const std::filesystem::path& data_dir, const std::string& id) {
  const model_catalogue::ModelSpec* spec = model_catalogue::spec_for(trim(id));
  // Being in the catalogue as an assistant model is not enough; the id must also be this one, the
  // same that assistant_footprint() describes for the governor.
  if (!spec || spec->kind != "assistant" || spec->id != "qwen3.5-4b")
    return std::string("That is not a model the Assistant can use.");
  try {
    std::error_code error;
    if (!std::filesystem::exists(model_catalogue::models_dir(data_dir) / std::string(spec->file), error))
      return std::string("Download this model first.");
  } catch (const std::exception& failure) {
    return std::string(failure.what());
  }
  std::string chosen(spec->id);
  // Choosing the stored model again writes nothing; otherwise an error from the update is passed
  // on as the sentence.
  if (settings::load_settings().assistant_model != chosen)
    return settings::update([&](settings::AppSettings& s) { s.assistant_model = chosen; });
  return std::nullopt;
}

vx::ordered_json model_set(const std::string& id) {
  if (auto error = model_set_sentence(data_folder::data_dir(), id)) throw vx::Failure(*error);
  return model_info();
}

}  // namespace assistant_lane
