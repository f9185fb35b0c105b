/*
 * Holds the fixed table of downloadable models and answers questions about it: where a model is
 * fetched from, which file it lives in, whether it suits a task, and how it stands on this
 * machine. Lookups go through spec_for, and the pointers and references handed out lead into the
 * constant table, so they stay valid. The one piece of changing state is the mutex-guarded list of
 * running downloads, which DownloadGuard fills and empties and which list_ai_models consults, by
 * way of the sweep, before it reports what is installed.
 */
#include "dictation/model_catalogue.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/service_address.hpp"
#include "dictation/machine_resources.hpp"
#include "settings/settings.hpp"

// A build may serve every model from one mirror of the publishers' files.
#ifndef VOXMERE_MODELS_BASE
#define VOXMERE_MODELS_BASE ""
#endif

namespace model_catalogue {
namespace {

constexpr std::string_view kWhisperBase = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";

// Entries are filled by position, so a value must keep its place among its neighbours. The local
// file name and the remote one may differ, as for qwen3-4b, where only the case and a prefix
// separate them. The Whisper entries follow the main branch of their repository; the others name a
// fixed revision. A seventh entry means changing the array size here and in the type that
// catalogue() returns.
const std::array<ModelSpec, 6> kCatalogue = {{
    {"whisper-tiny", "speech", "Tiny", "ggml-tiny.en.bin", kWhisperBase, "ggml-tiny.en.bin",
     "Fastest. Fine for short, clear dictation; weaker on accents.",
     "Turns speech into text quickly, using very little memory.",
     "Struggles with accents, background noise and long dictation. Cannot do AI cleanup.", 78,
     "921e4cf8686fdd993dcd081a5da5b6c365bfde1162e72b08d75ac75289920b1f", 4, false},
    {"whisper-base", "speech", "Base", "ggml-base.en.bin", kWhisperBase, "ggml-base.en.bin",
     "The balanced default: quick and accurate enough for most people.",
     "Turns speech into text. The best speed-to-accuracy balance for most people.",
     "Cannot do AI cleanup. That is a separate model below.", 148,
     "a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002", 8, false},
    {"whisper-small", "speech", "Small", "ggml-small.en.bin", kWhisperBase, "ggml-small.en.bin",
     "Noticeably better on accents and long dictation, but slower.",
     "Turns speech into text, handling accents and long recordings better than Base.",
     "About 3x slower than Base. Cannot do AI cleanup.", 488,
     "c6138d6d58ecc8322097e0f987c32f1be8bb0a18532a3f88f734d1bbf9c41e5d", 16, false},
    {"qwen-1.5b", "cleanup", "Small (1.5B), not suitable for cleanup", "qwen2.5-1.5b-instruct-q4_k_m.gguf",
     "https://huggingface.co/Qwen/Qwen2.5-1.5B-Instruct-GGUF/resolve/91cad51170dc346986eccefdc2dd33a9da36ead9",
     "qwen2.5-1.5b-instruct-q4_k_m.gguf",
     "Measured 2026-08-30 as unsafe for cleanup: it rewrote a speaker's own name on longer dictation. Kept here "
     "only so you can remove it.",
     "Nothing this app still uses. It was the old cleanup default before testing found it unreliable.",
     "Cannot be selected for cleanup. On longer dictation it altered words the speaker actually said, so it is no "
     "longer offered.",
     1117, "6a1a2eb6d15622bf3c96857206351ba97e1af16c30d7a74ee38970e434e9407e", 8, false},
    {"qwen3-4b", "cleanup", "Accurate (4B)", "qwen3-4b-instruct-2507-q4_k_m.gguf",
     "https://huggingface.co/bartowski/Qwen_Qwen3-4B-Instruct-2507-GGUF/resolve/"
     "ae44f08e1392f39c0e474af10c3ff8355c8b6688",
     "Qwen_Qwen3-4B-Instruct-2507-Q4_K_M.gguf",
     "The only local model that can do AI cleanup. Fixes fillers, stutters, spoken corrections and your custom "
     "vocabulary.",
     "Removes fillers and stutters, resolves spoken self-corrections (\"Monday, no wait, Wednesday\"), and fixes "
     "names from your vocabulary list.",
     "Takes a few seconds on long dictation, and needs 16GB of memory. Occasionally leaves a correction unresolved "
     "rather than guessing.",
     2497, "2fde00ce69dd4899c70d020845e2638353015bba0fdf161b3eb965f2bca4464e", 16, true},
    {"qwen3.5-4b", "assistant", "Assistant (4B)", "Qwen3.5-4B-Q4_K_M.gguf",
     "https://huggingface.co/ggml-org/Qwen3.5-4B-GGUF/resolve/8d43d974efc48399cb58957ad49c8b26bf5a109c",
     "Qwen3.5-4B-Q4_K_M.gguf",
     "The AI the Assistant uses on this computer. It answers and plans, and everything stays on this computer.",
     "Answers questions, plans your work and changes your tasks when you ask, without sending anything out.",
     "Takes a while to answer on an older computer, and longer for big jobs. Needs 16 GB of memory. Cannot do AI "
     "cleanup of your dictation.",
     2741, "217002fa8008ef4fc6d548353a3aebef055a96e6ff8e0e2c0953ef8254a89c14", 16, false},
}};

// Must name an entry of the table, because assistant_entry dereferences its lookup without a
// check.
constexpr std::string_view kAssistantId = "qwen3.5-4b";
constexpr std::string_view kCleanupDefault = "qwen3-4b";

std::mutex registry_mutex;
// Holds catalogue ids, not file names, each at most once because DownloadGuard::take turns down a
// repeat.
std::vector<std::string> running;  // DOWNLOADS_RUNNING

// Lets a bare file name be compared with the "models/" path that model_filename gives.
bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The error_code form makes a path that cannot be examined count as absent instead of throwing.
bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Removes ".part" files that no running download writes. Files that cannot be removed are passed over.
void sweep_stale_parts(const std::filesystem::path& folder) {
  // Partial files are named after the model's file while the registry holds ids, so the ids are
  // translated first.
  std::vector<std::string> busy_files;
  for (const auto& id : downloads_running())
    if (const ModelSpec* spec = spec_for(id)) busy_files.emplace_back(spec->file);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  for (const auto& entry : entries) {
    const auto& path = entry.path();
    if (path.extension() != ".part") continue;
    // Only the last extension goes: "ggml-base.en.bin.part" becomes "ggml-base.en.bin", which is
    // what the busy list holds.
    std::string stem = path.stem().string();
    if (std::find(busy_files.begin(), busy_files.end(), stem) != busy_files.end()) continue;
    std::error_code removed;
    if (std::filesystem::remove(path, removed) && !removed)
      vx::log("models", "removed stale partial download: {}", path.string());
  }
}

// Compares with the settings alone, so a model can be active without being installed. For speech
// the setting is resolved to a file first, so an unrecognised value marks Base as active; a
// cleanup model must match the saved id exactly.
bool is_active(const ModelSpec& spec, const settings::AppSettings& s) {
  if (spec.kind == "speech") return ends_with(model_filename(s.model), spec.file);
  if (spec.kind == "assistant") return spec.id == assistant_entry(s).id;
  return spec.id == s.brain_model;
}

bool is_default(const ModelSpec& spec) {
  if (spec.kind == "speech") return ends_with(model_filename("base"), spec.file);
  if (spec.kind == "assistant") return spec.id == kAssistantId;
  return spec.id == kCleanupDefault;
}

}  // namespace

const std::array<ModelSpec, 6>& catalogue() { return kCatalogue; }

const ModelSpec* spec_for(std::string_view id) {
  for (const auto& spec : kCatalogue)
    if (spec.id == id) return &spec;
  return nullptr;
}

// The last base that is set wins: the VOXMERE_MODELS_URL override, then the build's mirror, then
// the entry's own publisher. The remote file name is used with all three, so a mirror has to keep
// the publishers' names. The slash is added here, so a base should not end in one.
std::string download_url(const ModelSpec& spec) {
  std::string base(spec.base);
  if (std::string_view(VOXMERE_MODELS_BASE).size()) base = VOXMERE_MODELS_BASE;
  if (auto stand_in = service_address::loopback_override("VOXMERE_MODELS_URL")) base = *stand_in;
  return base + "/" + std::string(spec.remote_file);
}

// Takes the short setting or the catalogue id. Anything else, an empty value included, falls back
// to Base, so the lookup below always finds an entry.
std::string model_filename(std::string_view model_setting) {
  std::string_view id = "whisper-base";
  if (model_setting == "tiny" || model_setting == "whisper-tiny") id = "whisper-tiny";
  if (model_setting == "small" || model_setting == "whisper-small") id = "whisper-small";
  return "models/" + std::string(spec_for(id)->file);
}

std::filesystem::path models_dir(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) throw vx::Failure("The data folder could not be found.");
  std::filesystem::path folder = data_dir / "models";
  // While the data folder is away its models are read where they began, and no folder is made at its old path.
  if (vx::moved_folder_refusal(folder)) return vx::as_held(folder);
  std::error_code error;
  // A folder that already exists is no error, so this can run on each call.
  std::filesystem::create_directories(vx::through_held_folder(folder), error);
  if (error) throw vx::Failure(vx::error_text(error));
  return folder;
}

// An unknown id, a speech model and the retained qwen-1.5b entry all give false.
bool is_valid_cleanup_model(std::string_view id) {
  const ModelSpec* spec = spec_for(id);
  return spec && spec->kind == "cleanup" && spec->cleanup_capable;
}

// A saved choice counts only when it names kAssistantId; a missing, unknown or other id leads to
// that same entry, so callers always get a usable reference.
const ModelSpec& assistant_entry(const settings::AppSettings& s) {
  const ModelSpec* chosen = spec_for(s.assistant_model);
  if (chosen && chosen->kind == "assistant" && chosen->id == kAssistantId) return *chosen;
  return *spec_for(kAssistantId);
}

// The search and the insertion share one lock, so two callers cannot both claim the same model.
// None means a download of it is already running. The guard has to live as long as the download,
// since the sweep of partial files spares only registered models.
std::optional<DownloadGuard> DownloadGuard::take(std::string_view id) {
  std::lock_guard lock(registry_mutex);
  if (std::find(running.begin(), running.end(), id) != running.end()) return std::nullopt;
  running.emplace_back(id);
  return DownloadGuard(std::string(id));
}

// The source is cleared explicitly because a moved-from string has no promised content; if it kept
// the id, its destructor would end the registration while the new guard still needs it.
DownloadGuard::DownloadGuard(DownloadGuard&& other) noexcept : id_(std::move(other.id_)) { other.id_.clear(); }

DownloadGuard::~DownloadGuard() {
  if (id_.empty()) return;
  std::lock_guard lock(registry_mutex);
  std::erase(running, id_);
}

// Returns a copy, so callers can walk it without holding the lock.
std::vector<std::string> downloads_running() {
  std::lock_guard lock(registry_mutex);
  return running;
}

// Without a usable models folder the list is still built, with nothing shown as installed.
// Installed means only that the file exists under its final name; its size and content are not
// examined. Too little memory does not hide a model: with 8 GB, an entry that asks for 16 is
// listed with fitsRam false.
vx::json list_ai_models(const std::filesystem::path& data_dir) {
  std::optional<std::filesystem::path> folder;
  try {
    folder = models_dir(data_dir);
  } catch (const vx::Failure&) {
  }
  settings::AppSettings s = settings::load_settings();
  std::uint64_t ram_gb = machine_resources::device_ram_gb();
  if (folder) sweep_stale_parts(*folder);

  vx::json models = vx::json::array();
  for (const auto& spec : kCatalogue) {
    bool installed = folder && file_exists(*folder / spec.file);
    // A cleanup model that may no longer be chosen is listed only while its file is on disk, so
    // that it can still be removed.
    if (spec.kind == "cleanup" && !spec.cleanup_capable && !installed) continue;
    models.push_back({{"id", spec.id},
                      {"kind", spec.kind},
                      {"name", spec.label},
                      {"sizeMb", spec.size_mb},
                      {"blurb", spec.blurb},
                      {"canDo", spec.can_do},
                      {"cannotDo", spec.cannot_do},
                      {"installed", installed},
                      {"active", is_active(spec, s)},
                      {"isDefault", is_default(spec)},
                      {"fitsRam", ram_gb >= spec.min_ram_gb},
                      {"cleanupCapable", spec.cleanup_capable}});
  }
  return {{"models", std::move(models)}, {"ramGb", ram_gb}};
}

}  // namespace model_catalogue
