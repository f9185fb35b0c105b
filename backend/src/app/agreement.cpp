/*
 * Decides from the stored JSON record whether dictation may go on. The file is read afresh on each
 * check, so a newly saved acceptance counts at once, and whatever cannot be read or parsed ends as
 * not accepted.
 */
#include "app/agreement.hpp"

#include "common/files.hpp"
#include "common/log.hpp"

namespace agreement {

std::filesystem::path agreement_file(const std::filesystem::path& data_dir) { return data_dir / "agreement.json"; }

vx::json stored_acceptance(const std::filesystem::path& data_dir) {
  std::optional<std::string> text;
  try {
    text = vx::read_text_file(agreement_file(data_dir));
  } catch (const std::exception& e) {
    vx::log("setup", "could not read the agreement: {}", e.what());
  }
  if (!text) return vx::json::object();
  // With exceptions off, broken text gives a discarded value, which is not an object.
  vx::json stored = vx::json::parse(*text, nullptr, false);
  return stored.is_object() ? stored : vx::json::object();
}

bool reads_as_acceptance(std::string_view text) {
  return vx::json::parse(text.begin(), text.end(), nullptr, false).is_object();
}

bool accepted(const std::filesystem::path& data_dir) {
  vx::json stored = stored_acceptance(data_dir);
  // The match is exact: "1.1" or the number 1.0 does not count.
  return stored.contains("version") && stored["version"].is_string() && stored["version"] == kTermsVersion;
}

bool blocked_by_agreement(window_shell::WindowShell& shell, const std::filesystem::path& data_dir) {
  if (accepted(data_dir)) return false;
  vx::log("agreement", "blocked: the License Agreement has not been accepted");
  shell.emit("agreement-required", kTermsVersion);
  return true;
}

}  // namespace agreement
