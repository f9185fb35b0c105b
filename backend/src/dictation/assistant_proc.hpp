#pragma once
// The assistant engine: a second `llama-server` child with its own port, key and "assistant-brain.pid", a
// context of (tier + 1) × 4096 tokens, and the same rule as the clean-up engine: its endpoint is known only
// once the child itself listens on its port.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace assistant_proc {

// Unix seconds of the engine's last use; the lane stops an engine unused for ten minutes.
extern std::atomic<std::uint64_t> LAST_USED;

struct StartPlan {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::string key;
  std::string model_id;
  std::optional<std::filesystem::path> pid_file;
  std::uint16_t port = 0;
};

// Makes sure the engine runs the chosen model; nothing, or the sentence for the person.
std::optional<std::string> start(const std::filesystem::path& data_dir);
// Starts the child and records it: the pid, or the sentence.
struct Spawned {
  std::optional<std::uint32_t> pid;
  std::string error;
};
Spawned spawn(StartPlan plan);
// Waits until the child listens on its own port and answers its health probe; false when the time runs out, the
// engine ends, or another process holds the port (the engine is then stopped).
bool wait_until_up(std::uint64_t seconds);
bool running();
// The port and key once the child itself listens on that port; nothing before or without an engine.
std::optional<std::pair<std::uint16_t, std::string>> endpoint();
std::optional<std::string> model_id();
std::optional<std::uint32_t> pid();
bool kill();
void stop(const std::filesystem::path& data_dir);
std::optional<std::filesystem::path> pid_file(const std::filesystem::path& data_dir);

}  // namespace assistant_proc
