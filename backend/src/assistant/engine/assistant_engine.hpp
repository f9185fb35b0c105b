#pragma once
// The assistant engine's request side: the engine argument lists (shared with the clean-up engine), the health
// probe, and the assistant model that the settings choose.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "dictation/dictation_services.hpp"
#include "dictation/model_catalogue.hpp"

namespace settings {
struct AppSettings;
}

namespace assistant_engine {

// ---- messages and generation settings ----

// One message of a model request. `wire`, when set, is the message exactly as it goes to an OpenAI-style
// endpoint (tool calls, tool results) and replaces role and content there; it is never read from or written to
// JSON.
struct ChatMessage {
  std::string role;
  std::string content;
  std::optional<std::string> source;
  std::optional<vx::json> wire;

  ChatMessage() = default;
  ChatMessage(std::string role, std::string content) : role(std::move(role)), content(std::move(content)) {}
  bool operator==(const ChatMessage&) const = default;
};

struct ChatParams {
  std::optional<std::vector<vx::json>> tools;  // native tools for a cloud model; never read from JSON
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  std::optional<float> top_p;
  std::optional<std::uint32_t> top_k;
  std::optional<float> min_p;
  std::optional<float> presence_penalty;
  std::optional<vx::json> schema;
  bool allow_files = false;
  bool allow_history = false;
  bool start_anyway = false;
};

// "-m" path "--host" "127.0.0.1" "--port" port "-c" context "-t" threads "--no-slots" "--no-webui".
std::vector<std::string> base_engine_args(const std::string& model_path, std::uint16_t port, std::uint32_t context,
                                          std::uint32_t threads);
// The base arguments with the context raised to at least 4096, then one lane, small batches, no prompt cache in
// memory and a short reasoning budget.
std::vector<std::string> assistant_engine_args(const std::string& model_path, std::uint16_t port,
                                               std::uint32_t threads, std::uint32_t context);
// A plain GET /health on 127.0.0.1:port (bearer key when known); true only for an HTTP 200 status line.
bool health_ok(std::uint16_t port, const std::optional<std::string>& key, std::chrono::milliseconds timeout);
const model_catalogue::ModelSpec& assistant_model_spec(const settings::AppSettings& settings);

// Fills the engine members of the dictation services record with these and the lane's, governor's and chat
// service's calls, for the engine processes in dictation/.
void link_engine_services(dictation_services::Services& services);

}  // namespace assistant_engine
