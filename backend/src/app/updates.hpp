#pragma once
// Signed self-update. A manifest names the newest version and, per platform, the file's address and its
// signature; the signature (Ed25519 over the whole file, by the key the build carries) is the one check that
// decides whether a downloaded file may replace the running executable. The new file is written beside the
// executable, verified, given the old file's mode, flushed and renamed over it, and the process re-executes
// itself with its own arguments and environment; any failure removes the download and leaves the executable
// byte for byte as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "platform/window_shell.hpp"

namespace updates {

inline constexpr std::size_t kManifestLimit = 64 * 1024;
inline constexpr std::uint64_t kFileLimit = 512ull * 1024 * 1024;
inline constexpr const char* kPlatform = "linux-x86_64";

// Where the manifest is and which key signs updates: the build's settings, or while VOXMERE_UPDATE_URL names a
// loopback address, that address and (when set) VOXMERE_UPDATE_PUBKEY, with every file on loopback too.
struct Source {
  std::string manifest_url;
  std::string pubkey;
  bool loopback_only = false;
};
Source source();

struct Manifest {
  std::string version, notes, url, signature;
};
// Throws vx::Failure with a short phrase ("the manifest is not JSON") when the text does not describe an update
// for this platform.
Manifest parse_manifest(std::string_view text, bool loopback_only);

// Semantic-version order: negative, 0 or positive; nothing when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Nothing when `signature` (as the manifest carries it) is the build key's signature of `file`; else why not.
std::optional<std::string> signature_problem(std::string_view pubkey, std::string_view signature,
                                             std::string_view file);

// What an update touches around it; the application binds the real ones, tests their own.
struct Environment {
  window_shell::WindowShell* shell = nullptr;  // events and notifications
  std::filesystem::path executable;
  std::function<void()> stop_engines;
  std::function<void()> restart_cleanup_engine;  // after a failed install, when AI polish is on
  std::function<void(const std::filesystem::path& executable)> reexec;  // returns only when it failed
  std::function<std::int64_t()> now_seconds;
};
Environment application_environment(window_shell::WindowShell& shell);

// The update-status record ({checked, available, current, version, note, laterUntil, reason}); never fails.
vx::ordered_json check(const Environment& env, const Source& from, bool automatic);
// Checks, downloads, verifies and installs, then re-executes; throws vx::Failure with one sentence.
void install(const Environment& env, const Source& from);

// The command line the process was started with, for the re-execution.
void remember_command_line(int argc, char** argv);

}  // namespace updates
