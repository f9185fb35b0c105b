#pragma once
// Downloads of catalogue models: one thread per request streams the file into "<file>.part" in the models
// folder, reports whole percents, checks the length and the SHA-256 digest and only then renames the file into
// place. The outcome reaches the windows only as events: "model-progress" {id, pct}, "model-done" (the id) and
// "model-error" {id, message}, where id is the id as asked. The application's stop ends a download at once,
// its partial file removed, with no event: nothing failed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/json.hpp"

namespace model_catalogue {
struct ModelSpec;
}

namespace model_download {

using Emit = std::function<void(const std::string& event, const vx::json& payload)>;

// Starts the download thread and returns at once; the thread's own failures come as "model-error". Answers the
// system's text when no thread could be started.
std::optional<std::string> download_ai_model(const std::filesystem::path& data_dir, const std::string& id, Emit emit);

// The thread's body, blocking.
void run_download(const std::filesystem::path& data_dir, const std::string& id, const Emit& emit);
// Its part after the Offline Lock and id checks: the transfer of one entry (tests give entries of their own
// files, since a catalogue digest names the publisher's file).
void download_entry(const std::filesystem::path& data_dir, const model_catalogue::ModelSpec& spec, const Emit& emit);

// The file's SHA-256 as 64 lower-case hex digits, read in pieces of 1 MiB. Throws vx::Failure with the error text,
// or the closing sentence when the application's stop begins.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace model_download
