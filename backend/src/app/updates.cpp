/*
 * Looks up the newest version in a manifest and, when asked, replaces the running executable with
 * it. Both paths start from a Source and go through fetch_manifest and parse_manifest; check turns
 * the outcome into a status record, while install goes on to download, verify, rename and
 * re-execute. The stages report trouble by throwing, and check and install turn that into a reason
 * or a sentence for the person. The saved command line is shared state under its own mutex and has
 * to be stored by remember_command_line before install re-executes the process.
 */
#include "app/updates.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <vector>

#include <fmt/format.h>

#include "app/app_context.hpp"
#include "app/login_item.hpp"
#include "common/base64.hpp"
#include "common/descriptors.hpp"
#include "common/failure.hpp"
#include "common/http_client.hpp"
#include "common/threads.hpp"
#include "common/log.hpp"
#include "common/service_address.hpp"
#include "dictation/assistant_proc.hpp"
#include "dictation/brain_server.hpp"
#include "platform/data_folder.hpp"
#include "platform/system_notify.hpp"
#include "settings/settings.hpp"

extern char** environ;

namespace updates {

namespace {

constexpr const char* kOffline =
    "Offline Lock is on, so this app is not connecting to the internet. Turn it off in Settings to continue.";

std::string sentence(std::string text) {
  if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?') text += '.';
  return text;
}

std::mutex& command_line_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::vector<std::string>& command_line() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void remember_command_line(int argc, char** argv) {
  std::lock_guard lock(command_line_mutex());
  command_line().assign(argv, argv + argc);
}

Source source() {
  if (auto url = service_address::loopback_override("VOXMERE_UPDATE_URL")) {
    const char* key = std::getenv("VOXMERE_UPDATE_PUBKEY");
    return {*url, key && *key ? key : app_context::kUpdatePubkey, true};
  }
  return {app_context::kUpdateEndpoint, app_context::kUpdatePubkey, false};
}

Manifest parse_manifest(std::string_view text, bool loopback_only) {
  if (text.size() > kManifestLimit) throw vx::Failure("the manifest is too large");
  // Parsing without exceptions yields a discarded value for bad text, which is not an object, so
  // broken JSON and valid JSON of another shape, such as a list, end in the same failure.
  vx::json json = vx::json::parse(text, nullptr, false);
  if (!json.is_object()) throw vx::Failure("the manifest is not JSON");
  auto text_of = [](const vx::json& object, const char* key) -> std::string {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Manifest manifest;
  manifest.version = text_of(json, "version");
  manifest.notes = text_of(json, "notes");
  // Comparing the version with itself is a validity test: the result is empty only when
  // parse_version rejects the text.
  if (!compare_versions(manifest.version, manifest.version)) throw vx::Failure("the manifest names no version");
  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object() || !platforms->contains(kPlatform) ||
      !(*platforms)[kPlatform].is_object())
    throw vx::Failure("the manifest has no update for this computer");
  const vx::json& entry = (*platforms)[kPlatform];
  manifest.url = text_of(entry, "url");
  manifest.signature = text_of(entry, "signature");
  const bool loopback = service_address::is_loopback_url(manifest.url);
  if (loopback_only ? !loopback : !(manifest.url.starts_with("https://") || loopback))
    throw vx::Failure("the manifest's file address is not one the app downloads from");
  if (manifest.signature.empty()) throw vx::Failure("the manifest carries no signature");
  return manifest;
}

namespace {

struct Version {
  std::vector<long long> core;
  std::vector<std::string> pre;
};

// Accepts exactly three numbers with an optional leading v, pre-release part and build part.
// "v1.4.0-rc.2+b7" gives core 1, 4, 0 and pre "rc", "2"; the build part is matched but not
// captured, so it has no effect on order. "1.4" and "01.4.0" are refused.
std::optional<Version> parse_version(std::string_view text) {
  static const std::regex pattern(R"(v?(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17})(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?)");
  std::cmatch m;
  if (!std::regex_match(text.begin(), text.end(), m, pattern)) return std::nullopt;
  Version v;
  // The pattern allows at most 18 digits per number, which fits a long long, so stoll cannot go
  // out of range.
  for (int i = 1; i <= 3; ++i) v.core.push_back(std::stoll(m[i].str()));
  if (m[4].matched) {
    std::string pre = m[4].str();
    std::size_t start = 0;
    while (true) {
      std::size_t dot = pre.find('.', start);
      std::string piece = pre.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (piece.empty()) return std::nullopt;
      v.pre.push_back(piece);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  return v;
}

bool numeric(const std::string& piece) {
  return !piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos;
}

int compare_pieces(const std::string& a, const std::string& b) {
  const bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // For digits without leading zeros, comparing by length and then as text gives numeric order
    // with no conversion that could overflow: "9" comes before "10" because it is shorter.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numbers sort before words
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

// The three numbers are compared first, then the pre-release pieces from left to right, and the
// first difference decides. An empty result is not the same as 0, so callers choose a fallback;
// check and install both take it as nothing newer.
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (x->core[i] != y->core[i]) return x->core[i] < y->core[i] ? -1 : 1;
  // With equal numbers, a version without a pre-release part is the later one: 1.4.0-rc.1 sorts
  // before 1.4.0, and two plain versions are equal.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i)
    if (int c = compare_pieces(x->pre[i], y->pre[i])) return c;
  // When the shared pieces are all equal, the longer list wins, so 1.4.0-rc comes before
  // 1.4.0-rc.1.
  return x->pre.size() == y->pre.size() ? 0 : (x->pre.size() < y->pre.size() ? -1 : 1);
}

namespace {

// The second line of a two-line text given as base64, decoded from base64 once more.
std::optional<std::string> second_line_bytes(std::string_view wrapped) {
  auto text = vx::base64_decode(wrapped);
  if (!text) return std::nullopt;
  const std::size_t first = text->find('\n');
  if (first == std::string::npos) return std::nullopt;
  std::string line = text->substr(first + 1);
  if (const std::size_t end = line.find('\n'); end != std::string::npos) line.resize(end);
  return vx::base64_decode(line);
}

// Ed25519 takes the message in a single call and has no separate digest to name, which is why the
// digest argument is null and the whole file is in memory. Any result other than 1, errors
// included, counts as not verified.
bool ed25519_verify(std::string_view key, std::string_view signature, std::string_view message) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (pkey == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

}  // namespace

std::optional<std::string> signature_problem(std::string_view pubkey, std::string_view signature,
                                             std::string_view file) {
  auto key = second_line_bytes(pubkey);
  // The decoded key is 42 bytes: the two letters, 8 bytes that tell keys apart and the 32-byte raw
  // Ed25519 key. The signature has the same layout with 64 bytes at the end, hence 74 below. The
  // exact sizes make the substr(10) calls valid and fix the lengths given to the verifier.
  if (!key || key->size() != 42 || key->compare(0, 2, "Ed") != 0) return "the build's update key cannot be read";
  auto sig = second_line_bytes(signature);
  if (!sig || sig->size() != 74 || sig->compare(0, 2, "Ed") != 0) return "the signature cannot be read";
  if (sig->compare(2, 8, *key, 2, 8) != 0) return "the file is signed with another key";
  if (!ed25519_verify(std::string_view(*key).substr(10), std::string_view(*sig).substr(10), file))
    return "the signature does not match the file";
  return std::nullopt;
}

namespace {

// The manifest, read whole up to its limit; throws vx::Failure with the client's or the reader's text.
Manifest fetch_manifest(const Source& from) {
  http_client::Request request;
  request.url = from.manifest_url;
  request.timeout_ms = 30'000;
  // A redirect could lead away from the loopback address, so it is not followed in loopback mode.
  request.follow_redirects = !from.loopback_only;
  request.max_body_bytes = kManifestLimit;
  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const http_client::TransferFailure& failure) {
    if (failure.kind == http_client::FailureKind::TooLarge) throw vx::Failure("the manifest is too large");
    throw;
  }
  if (response.status != 200) throw vx::Failure(fmt::format("the update server answered {}", response.status));
  return parse_manifest(response.body, from.loopback_only);
}

vx::ordered_json status_record(bool checked, bool available, const std::string& reason) {
  vx::ordered_json out;
  out["checked"] = checked;
  out["available"] = available;
  out["current"] = app_context::kVersion;
  if (!reason.empty()) out["reason"] = reason;
  return out;
}

void tell(const Environment& env, const vx::ordered_json& status) {
  if (env.shell) env.shell->emit("update-status", status);
}

}  // namespace

namespace {
// Why a check that did not reach the server did not: no descriptor left for the transfer or the settings is said
// as such, and a stop as the stop.
std::string unreached_reason(const std::exception& error) {
  if (http_client::cut_by_stop(error)) return "Voxmere is closing";
  if (error.what() == std::string_view(vx::kNoFilesLeftSentence)) return vx::kNoFilesLeftSentence;
  return "could not reach the update server";
}
}  // namespace

// Unreadable settings, a refusal and a failed fetch each become a record with checked false and a
// reason, and the window is told of it as well. The offline lock is tested before any request is
// made; auto_update_check holds back only automatic checks, not one the person asks for.
vx::ordered_json check(const Environment& env, const Source& from, bool automatic) {
  settings::AppSettings record;
  try {
    record = settings::load_settings_or_refuse();
  } catch (const vx::Failure& cause) {
    vx::log("update", "check not made: {}", cause.what());
    const vx::ordered_json status = status_record(false, false, cause.what());
    tell(env, status);
    return status;
  }
  vx::ordered_json status;
  if (record.offline_lock) {
    status = status_record(false, false, "Offline Lock is on");
  } else if (automatic && !record.auto_update_check) {
    status = status_record(false, false, "automatic checks are turned off");
  } else if (from.pubkey.empty()) {
    status = status_record(false, false, "this build does not take updates");
  } else {
    try {
      Manifest manifest = fetch_manifest(from);
      const bool available = compare_versions(manifest.version, app_context::kVersion).value_or(0) > 0;
      const std::int64_t now = env.now_seconds();
      bool tell_person = false;
      settings::update([&](settings::AppSettings& r) {
        r.update_last_check = now;
        // The version is noted in the same update that decides to notify, so repeated checks do
        // not announce it again: with 1.4.0 offered and 1.3.0 noted the person is told, and the
        // next check finds 1.4.0 noted and stays quiet.
        if (available && r.update_notified_version != manifest.version) {
          r.update_notified_version = manifest.version;
          tell_person = true;
        }
      });
      status = status_record(true, available, "");
      status["version"] = manifest.version;
      status["note"] = manifest.notes;
      status["laterUntil"] = record.update_later_until > 0 ? vx::ordered_json(record.update_later_until) : nullptr;
      vx::log("update", "checked: {} offered, {} running", manifest.version, app_context::kVersion);
      if (tell_person && env.shell)
        system_notify::system_notify(*env.shell, fmt::format("Voxmere {} is available", manifest.version),
                                     "Open Settings → Privacy to install it.");
    } catch (const std::exception& error) {
      vx::log("update", "check failed: {}", error.what());
      status = status_record(false, false, unreached_reason(error));
    }
  }
  tell(env, status);
  return status;
}

namespace {

// Downloads the file to `target` (created exclusively), at most kFileLimit bytes; throws vx::Failure.
void download(const Manifest& manifest, const Source& from, const std::filesystem::path& target) {
  // O_EXCL refuses a name that already exists, a symbolic link included, instead of writing
  // through it. Mode 0600 keeps the unfinished file to its owner until install sets the old file's
  // mode.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw vx::Failure(fmt::format("{} could not be created", target.filename().string()));
  std::uint64_t written = 0;
  bool too_large = false, write_failed = false;
  http_client::Request request;
  request.url = manifest.url;
  request.timeout_ms = 0;
  request.follow_redirects = !from.loopback_only;
  request.on_data = [&](std::string_view chunk) {
    // Tested before writing, so the file on disk stays within kFileLimit whatever length the
    // server announced. Exactly 512 MB passes.
    if (written + chunk.size() > kFileLimit) {
      too_large = true;
      return false;
    }
    for (std::size_t at = 0; at < chunk.size();) {
      ssize_t n = ::write(fd, chunk.data() + at, chunk.size() - at);
      if (n <= 0) {
        write_failed = true;
        return false;
      }
      at += static_cast<std::size_t>(n);
    }
    written += chunk.size();
    return true;
  };
  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const vx::Failure& failure) {
    ::close(fd);
    if (too_large) throw vx::Failure("the update is larger than 512 MB");
    if (write_failed) throw vx::Failure("the update could not be written to the disk");
    throw;
  }
  // The content is flushed before install renames the file, so that a power cut does not leave the
  // executable's name pointing at data that never reached the disk.
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  if (response.status != 200) throw vx::Failure(fmt::format("the update server answered {}", response.status));
  if (!flushed) throw vx::Failure("the update could not be written to the disk");
}

std::string read_whole(const std::filesystem::path& file) {
  // Reading the stored file back means the signature is checked against what was written and not
  // against the bytes as they arrived. O_NOFOLLOW makes the open fail if the name is a symbolic
  // link.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw vx::Failure("the download could not be read back");
  std::string bytes;
  char buffer[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) throw vx::Failure("the download could not be read back");
  return bytes;
}

void flush_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

// The cheap refusals come first, before anything is written to the folder, and the engines keep
// running until the new file has been verified and given its mode, so a bad download does not
// interrupt them.
void install(const Environment& env, const Source& from) {
  if (auto why = settings::offline_lock_refusal(kOffline)) throw vx::Failure(*why);
  if (from.pubkey.empty()) throw vx::Failure("The update could not be installed: this build does not take updates.");
  Manifest manifest;
  try {
    manifest = fetch_manifest(from);
  } catch (const vx::Failure& failure) {
    // A stop during the fetch is passed on unchanged, so that closing the app is not reported as
    // an unreachable server.
    if (http_client::cut_by_stop(failure)) throw;
    throw vx::Failure(sentence(fmt::format("Could not reach the update server: {}", failure.what())));
  }
  if (compare_versions(manifest.version, app_context::kVersion).value_or(0) <= 0)
    throw vx::Failure("There is no newer version to install.");

  const std::filesystem::path executable = env.executable;
  const std::filesystem::path folder = executable.parent_path();
  if (::access(folder.c_str(), W_OK) != 0)
    throw vx::Failure(fmt::format("The update could not be installed: {} cannot be written.", folder.string()));
  struct stat old_file {};
  if (::stat(executable.c_str(), &old_file) != 0)
    throw vx::Failure("The update could not be installed: the running app's file cannot be found.");

  // The download goes into the executable's own folder because rename works only within one file
  // system, where it swaps the name in one step. For an executable called app and process 4312 the
  // name is ".app.update-4312".
  const std::filesystem::path download_path =
      folder / fmt::format(".{}.update-{}", executable.filename().string(), ::getpid());
  bool engines_stopped = false;
  try {
    download(manifest, from, download_path);
    if (auto problem = signature_problem(from.pubkey, manifest.signature, read_whole(download_path)))
      throw vx::Failure(*problem);
    // The file was created with 0600 and could not be executed after the rename. The mask 07777
    // keeps the permission bits of st_mode and drops the file type.
    if (::chmod(download_path.c_str(), old_file.st_mode & 07777) != 0)
      throw vx::Failure("the new file's permissions could not be set");
    vx::log("update", "{} verified; stopping the engines and installing", manifest.version);
    env.stop_engines();
    engines_stopped = true;
    if (::rename(download_path.c_str(), executable.c_str()) != 0)
      throw vx::Failure(fmt::format("the new file could not take the old one's place ({})", std::strerror(errno)));
    flush_folder(folder);
  } catch (const std::exception& error) {
    std::error_code ignored;
    std::filesystem::remove(download_path, ignored);
    vx::log("update", "install failed: {}", error.what());
    if (engines_stopped && settings::load_settings().ai_polish_enabled) env.restart_cleanup_engine();
    if (http_client::cut_by_stop(error)) throw vx::Failure(vx::kClosingSentence);
    throw vx::Failure(sentence(fmt::format("The update could not be installed: {}", error.what())));
  }
  env.reexec(executable);
  // Only a failed re-execution comes back: the new version is in place and starts next time.
  if (settings::load_settings().ai_polish_enabled) env.restart_cleanup_engine();
  throw vx::Failure("The update could not be installed: the new version could not be started. Quit and open Voxmere again.");
}

Environment application_environment(window_shell::WindowShell& shell) {
  Environment env;
  env.shell = &shell;
  env.executable = login_item::running_executable();
  const std::filesystem::path data_dir = data_folder::data_dir();
  // The data folder is captured by value, because these functions are called after
  // application_environment has returned.
  env.stop_engines = [data_dir] {
    brain_server::stop_brain_server(data_dir);
    assistant_proc::stop(data_dir);
  };
  env.restart_cleanup_engine = [data_dir] { brain_server::spawn_brain_server_inner(data_dir); };
  env.reexec = [](const std::filesystem::path& executable) {
    std::vector<std::string> args;
    {
      std::lock_guard lock(command_line_mutex());
      args = command_line();
    }
    if (args.empty()) args.push_back(executable.string());
    std::vector<char*> argv;
    // The pointers lead into args, so args must not change from here until execve, which also
    // requires the closing null pointer.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Nothing this run opened (sockets, databases, locks) may leak into the new process.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execve(executable.c_str(), argv.data(), environ);
    // Reached only when execve failed. The descriptors were marked to close on exec rather than
    // closed, so this process still has them and install can go on to restart the engine.
    vx::log("update", "could not start the new version: {}", std::strerror(errno));
  };
  env.now_seconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return env;
}

}  // namespace updates
