#pragma once
// The backup passphrase kept on this computer, so that locked backups can run by themselves: one keychain item
// (service "com.tollanvik.voxmere", account "backup-passphrase"). The passphrase never reaches a log line, an
// event, the preferences or the state file.
#include <filesystem>
#include <string>

#include "backup/backup_run_prefs.hpp"
#include "protection/keychain_store.hpp"

namespace backup_secret {

inline constexpr const char* kAccount = "backup-passphrase";

keychain_store::Probe recall();
// Why a recall that gave no value leaves backups without the passphrase, as the sentence for the person.
const char* missing_sentence(const keychain_store::Probe& kept);
// Removes the kept passphrase; true when it is gone afterwards.
bool forget();

// The commands: keep the passphrase (tested against the newest locked backup, else rated) or stop keeping it.
// Each gives the saved preferences or throws vx::Failure with the sentence for the person.
backup_run::Prefs remember_passphrase(const std::filesystem::path& data_dir, const std::string& passphrase);
backup_run::Prefs forget_passphrase(const std::filesystem::path& data_dir);

}  // namespace backup_secret
