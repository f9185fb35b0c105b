#pragma once
// The fixed catalogue of the local models (speech, clean-up, assistant), the models folder, the registry of
// downloads in progress and the list that the models page and the set-up wizard show.
//
// Each entry is fetched from one fixed revision of its publisher's repository: the address is the entry's base
// followed by "/" and the remote file name. VOXMERE_MODELS_URL (loopback only) replaces every base, so tests
// serve the files from a stand-in. The digest, not the address, decides whether a file is accepted.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace settings {
struct AppSettings;
}

namespace model_catalogue {

struct ModelSpec {
  std::string_view id;
  std::string_view kind;  // "speech", "cleanup" or "assistant"
  std::string_view label;
  std::string_view file;  // the name in the models folder
  std::string_view base;  // the publisher's repository at a fixed revision
  std::string_view remote_file;
  std::string_view blurb;
  std::string_view can_do;
  std::string_view cannot_do;
  std::uint64_t size_mb = 0;
  std::optional<std::string_view> sha256;  // lower-case hex
  std::uint64_t min_ram_gb = 0;
  bool cleanup_capable = false;
};

// The six entries in catalogue order.
const std::array<ModelSpec, 6>& catalogue();

// The entry with exactly this id (case-sensitive), or nothing.
const ModelSpec* spec_for(std::string_view id);

// The download address: the base (or VOXMERE_MODELS_URL when it names a loopback address) + "/" + remote name.
std::string download_url(const ModelSpec& spec);

// "models/" + the speech model file that the `model` setting names ("tiny"/"whisper-tiny", "small"/
// "whisper-small", anything else the base model), relative to the data folder.
std::string model_filename(std::string_view model_setting);

// The data folder's "models", created with its parents on every call. Throws vx::Failure with the error's text.
std::filesystem::path models_dir(const std::filesystem::path& data_dir);

// A catalogue id that may be chosen as the clean-up model.
bool is_valid_cleanup_model(std::string_view id);

// The assistant entry that the settings choose: the `assistant_model` entry when it is the built-in assistant
// model, otherwise that model's entry itself.
const ModelSpec& assistant_entry(const settings::AppSettings& settings);

// One id in the process-wide registry of downloads in progress, for as long as the guard lives.
class DownloadGuard {
 public:
  // Nothing when the id is already downloading.
  static std::optional<DownloadGuard> take(std::string_view id);
  DownloadGuard(DownloadGuard&& other) noexcept;
  DownloadGuard& operator=(DownloadGuard&&) = delete;
  DownloadGuard(const DownloadGuard&) = delete;
  ~DownloadGuard();

 private:
  explicit DownloadGuard(std::string id) : id_(std::move(id)) {}
  std::string id_;
};
// The ids downloading now.
std::vector<std::string> downloads_running();

// The list of the models page: {"models": [...], "ramGb": n}. Sweeps stale ".part" files first; never fails.
vx::json list_ai_models(const std::filesystem::path& data_dir);

}  // namespace model_catalogue
