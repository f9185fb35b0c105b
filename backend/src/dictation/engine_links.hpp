#pragma once
// The calls that the engine processes here make upward, into the assistant (which sits above dictation/): the
// engine argument lists, the health probe, the context tier, the load governor, the assistant's model change
// and whether the Assistant is quiet. The application installs the assistant's functions at start-up
// (`assistant_engine::install_engine_links`); until then each link has the least body noted beside it.
//
// This is the least interface of the dictation services record for these calls; the record, when it lands,
// takes them over.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace settings {
struct AppSettings;
}

namespace engine_links {

struct Links {
  // (model path, port, context size, threads) → the twelve arguments of every engine.
  std::function<std::vector<std::string>(const std::string&, std::uint16_t, std::uint32_t, std::uint32_t)>
      base_engine_args;
  // (model path, port, threads, context size) → the assistant engine's arguments.
  std::function<std::vector<std::string>(const std::string&, std::uint16_t, std::uint32_t, std::uint32_t)>
      assistant_engine_args;
  // (port, key, time-out) → whether GET /health answers 200.
  std::function<bool(std::uint16_t, const std::optional<std::string>&, std::chrono::milliseconds)> health_ok;
  // The assistant engine's next context tier; least body 0.
  std::function<std::uint8_t(const settings::AppSettings&)> pick_context_tier;
  // The load governor: the engine started (tier, Unix seconds) or stopped; least bodies do nothing.
  std::function<void(std::uint8_t, std::uint64_t)> governor_started;
  std::function<void()> governor_stopped;
  // Makes an assistant model the chosen one (checks, saves, restarts the engine); nothing or the error text.
  std::function<std::optional<std::string>(const std::filesystem::path& data_dir, const std::string& id)>
      assistant_model_set;
  // No assistant turn under way, the lane idle, no holds; least body true.
  std::function<bool()> chats_is_quiet;
};

// The links in force; every member is set (installed ones or the least bodies).
const Links& links();
// Installs the given links; members left empty keep what was there.
void install(Links replacement);

}  // namespace engine_links
