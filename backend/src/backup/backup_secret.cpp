/*
 * Keeps one backup passphrase in the keychain and holds the preferences and the backup state in
 * step with it. Keeping goes in a fixed order: the passphrase is tested or rated, then stored,
 * then the preference is set, and last a state that waits for a passphrase is released. Stopping
 * tries the keychain first, but changes the preferences whatever came of that and reports a
 * refused removal at the end.
 */
#include "backup/backup_secret.hpp"

#include <sys/stat.h>

#include "backup/backup_run_inspect.hpp"
#include "backup/backup_run_list.hpp"
#include "backup/backup_sets.hpp"
#include "backup/base/backup_passphrase.hpp"
#include "common/failure.hpp"
#include "protection/data_lock_convert.hpp"

namespace backup_secret {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a symbolic link under a backup's name does not count as a file.
bool is_regular(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The backup a kept passphrase must open: the current set's full backup, else the newest locked file.
std::optional<fs::path> file_to_test(const backup_run::Prefs& prefs, const backup_sets::State& state) {
  if (!prefs.folder) return std::nullopt;
  if (state.current && !state.current->files.empty()) {
    // The record can outlive the file it names, so the name counts only while a regular file of
    // that name is there; otherwise the folder's list is searched.
    fs::path first = *prefs.folder / state.current->files.front().name;
    if (is_regular(first)) return first;
  }
  for (const auto& file : backup_run::list_backups(*prefs.folder))
    if (file.is_protected) return file.path;
  return std::nullopt;
}

}  // namespace

keychain_store::Probe recall() { return keychain_store::keychain_probe(keychain_store::kService, kAccount); }

const char* missing_sentence(const keychain_store::Probe& kept) {
  // Absent is asked first: with no item kept, neither starting nor unlocking a keyring would bring
  // the passphrase back.
  if (kept.outcome == keychain_store::Probe::Outcome::Absent)
    return "Voxmere no longer has your backup passphrase. Open Backup and enter it again to keep it.";
  if (kept.unreachable)
    return "No keyring is running on this computer, so Voxmere cannot use the passphrase it keeps. Install or start "
           "a Secret Service keyring such as GNOME Keyring, or open Backup and enter the passphrase.";
  return "The keyring did not let Voxmere use the passphrase it keeps. Unlock the keyring, or open Backup and enter "
         "the passphrase again to keep it.";
}

bool forget() {
  keychain_store::keychain_clear(keychain_store::kService, kAccount);
  // The item is probed again instead of trusting the clear, and any outcome but Absent gives
  // false.
  return recall().outcome == keychain_store::Probe::Outcome::Absent;
}

backup_run::Prefs remember_passphrase(const fs::path& data_dir, const std::string& passphrase) {
  backup_run::Prefs prefs = backup_run::read_prefs(data_dir);
  if (!prefs.is_protected) throw vx::Failure("Your backups have no passphrase, so there is nothing to keep.");
  // A passphrase that opens a locked backup is taken without being rated, since those files are
  // already locked with it. Only when there is no such file does its strength decide.
  if (auto file = file_to_test(prefs, backup_sets::read_state(data_dir))) {
    try {
      backup_run::inspect_file(*file, passphrase);
    } catch (const backup_crypto::BackupError& e) {
      if (e.kind() == backup_crypto::BackupError::Kind::BadPassphrase)
        throw vx::Failure(
            "That is not the passphrase of your last backup. Check it, or choose a new one under Change settings.");
      throw vx::Failure(e.sentence());
    }
  } else if (!backup_passphrase::check(passphrase).acceptable) {
    throw vx::Failure("That passphrase is not strong enough.");
  }
  // Stored before the preference is set, so the preference is not saved as true when the keychain
  // refused.
  if (auto failure = keychain_store::keychain_write(keychain_store::kService, kAccount, passphrase))
    throw vx::Failure(*failure);
  try {
    data_lock::spare_follows(data_dir / "history-key.vxkey", passphrase, backup_crypto::kWriterSettings);
  } catch (const std::exception&) {
    // the spare copy keeps its old passphrase; keeping this one still stands
  }
  backup_run::Prefs saved;
  auto failure = backup_run::update_prefs(data_dir, [&](backup_run::Prefs& now) {
    now.remember_passphrase = true;
    saved = now;
  });
  if (failure) {
    // With the preference unsaved, the item is taken out again, so no passphrase stays behind that
    // the preferences do not show.
    forget();
    throw vx::Failure(*failure);
  }
  try {
    backup_sets::update_state<bool>(data_dir, [](backup_sets::State& state) {
      // Only a failure over the passphrase is cleared, which also ends its retry delay; other
      // failures keep their count and message. If this save fails, the passphrase and the
      // preference still stand.
      if (state.needs_passphrase) {
        state.needs_passphrase = false;
        state.failures = 0;
        state.last_error.reset();
      }
      return true;
    });
  } catch (const std::exception&) {
  }
  return saved;
}

backup_run::Prefs forget_passphrase(const fs::path& data_dir) {
  const bool gone = forget();
  backup_run::Prefs saved;
  auto failure = backup_run::update_prefs(data_dir, [&](backup_run::Prefs& now) {
    now.remember_passphrase = false;
    // A locked backup cannot run by itself without the kept passphrase, so the schedule goes off
    // with it; unlocked backups keep theirs.
    if (now.is_protected) now.schedule = backup_run::Schedule::Off;
    saved = now;
  });
  if (failure) throw vx::Failure(*failure);
  if (!gone)
    throw vx::Failure(
        "Voxmere has stopped using the passphrase, but the keyring would not let it be removed. Open your keyring's "
        "manager (such as Passwords and Keys), search for \"com.tollanvik.voxmere\" and delete the item named "
        "backup-passphrase.");
  return saved;
}

}  // namespace backup_secret
