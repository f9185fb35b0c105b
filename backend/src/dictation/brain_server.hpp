#pragma once
// The on-device clean-up engine: the outside `llama-server` started as a child on a loopback port with a fresh
// 64-hex-digit key in its environment (LLAMA_API_KEY), recorded in "brain.pid", stopped and started to follow
// the AI clean-up setting, and warmed up after each start.
//
// The endpoint that every local request uses (port and key) is published only once the child itself listens on
// its port: a port that another process holds by then gets no request, so neither the key nor any text ever
// reaches a process that is not our engine. Requests to the engine carry the local-engine mark, so Offline
// Lock lets them through and nothing else.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/http_client.hpp"

namespace brain_server {

struct BrainEndpoint {
  std::uint16_t port = 0;
  std::string key;
};

// The published endpoint of the running engine, if any.
std::optional<BrainEndpoint> brain_endpoint();

// Starts the engine when AI clean-up is on; otherwise logs that it stays off.
void spawn_brain_server(const std::filesystem::path& data_dir);
// One start attempt whatever the setting says; every outcome is logged.
void spawn_brain_server_inner(const std::filesystem::path& data_dir);
// Makes the engine follow `ai_polish_enabled`.
void sync_brain_server(const std::filesystem::path& data_dir);
// Kills and reaps the child, forgets the endpoint, removes "brain.pid".
void stop_brain_server(const std::filesystem::path& data_dir);
// True while the child is alive; a child found ended is forgotten (logged).
bool brain_server_running(const std::filesystem::path& data_dir);
std::optional<std::uint32_t> brain_engine_pid();
// Before a dictation: starts the engine in the background when it should run and does not, at most once a minute.
void ensure_brain_server_soon(const std::filesystem::path& data_dir);

// The base address of the local engine and the key to send: QIB_BRAIN_PORT (a valid port) points every client
// at an engine started elsewhere, without a key; else the published endpoint; else port 0, which fails.
struct Base {
  std::string url;
  std::optional<std::string> key;
};
Base brain_base();
// A marked POST to the engine at `path`, with the bearer key when there is one; the caller adds body and time-out.
http_client::Request brain_post(const std::string& path);
// A marked GET of "/health" without a key.
http_client::Request health_request(const std::string& base_url);

std::optional<std::uint16_t> free_loopback_port();
// The port a new engine gets: `free_loopback_port`, unless a test chose another answer.
std::optional<std::uint16_t> pick_port();
// VOXMERE_LLAMA_SERVER (an absolute path to a file), then the places beside the application and in its data
// folder, then PATH.
std::optional<std::filesystem::path> llama_server_path(const std::filesystem::path& data_dir);
std::optional<std::filesystem::path> brain_pid_file(const std::filesystem::path& data_dir);
// Ends an engine of an earlier run recorded in `pid_file`, only when that id still names a llama-server.
void stop_leftover_engine_at(const std::filesystem::path& pid_file);
// 32 random bytes as 64 lower-case hex digits; nothing when the random source fails.
std::optional<std::string> make_engine_key();
// The decimal pid into `pid_file` (folder created); the error text on failure.
std::optional<std::string> write_pid_file(const std::filesystem::path& pid_file, std::uint32_t pid);
// Who listens on the port: the published endpoint waits for the child itself (see above).
enum class PortCheck { Ours, Other, NotYet };
PortCheck check_port(std::uint32_t pid, std::uint16_t port);

// Seams for tests: the clock and pause of the warm-up's waits, and the free-port answer.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
void set_clock(Clock clock);  // an empty member restores the real one
void set_port_picker(std::function<std::optional<std::uint16_t>()> picker);  // nullptr restores the real one
const Clock& clock();

}  // namespace brain_server
