/*
 * Runs the jobs that encrypt and decrypt the stored files, and the quick commands that unlock them
 * or set them aside. turn_on and turn_off do their checks on the calling thread, take the
 * process-wide job lock and move it into a background worker, which reports by events and releases
 * the lock as its last step. Between them they share data_lock's state (phase and key), its
 * CONVERTING count and the installed dictation check. The key and its spare copy are removed only
 * when no file is counted as encrypted.
 */
#include "app/encryption_jobs.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "backup/base/backup_crypto.hpp"
#include "backup/backup_run_files.hpp"
#include "backup/backup_run_list.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "common/secret.hpp"
#include "common/threads.hpp"
#include "protection/data_folder_privacy.hpp"
#include "protection/data_lock.hpp"
#include "protection/data_lock_convert.hpp"
#include "protection/data_lock_text.hpp"

namespace encryption_jobs {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKeychainName = "Secret Service keyring";
constexpr const char* kBusyDictation = "Finish your dictation first.";
constexpr const char* kImportRunning =
    "An import of another app's history is running. Wait for it to finish, then try again.";
constexpr const char* kJobRunning = "A backup or an import is running. Wait for it to finish, then try again.";

std::mutex dictation_mutex;
std::function<bool()> dictation_busy;

bool dictating() {
  std::function<bool()> busy;
  {
    // The function is copied under the mutex and called outside it, so a slow check, or one that
    // takes locks of its own, cannot hold up set_dictation_busy. With no check installed the
    // answer is no.
    std::lock_guard lock(dictation_mutex);
    busy = dictation_busy;
  }
  return busy && busy();
}

std::int64_t now_unix() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 reads as 0.
  return s < 0 ? 0 : s;
}

data_lock::Files files_of(app_handle::AppHandle& app) { return data_folder_privacy::lock_files(app.data_dir()); }

void send_phase(app_handle::AppHandle& app) { app.emit("history-key-state", data_lock::json_text(data_lock::phase())); }

void send_failed(app_handle::AppHandle& app, const std::string& message) {
  // A stop is told from a failure by its text alone, so kStoppedSentence has to arrive here
  // unchanged; how_far passes it through as it is.
  app.emit("encryption-failed", vx::json{{"message", message}, {"cancelled", message == data_lock::kStoppedSentence}});
}

data_lock::Progress step_events(app_handle::AppHandle& app, bool on) {
  // The returned function keeps a reference to app, so app must outlive the conversion that calls
  // it.
  return [&app, on](unsigned index, unsigned total, std::string_view step) {
    app.emit("encryption-step", vx::json{{"index", index}, {"total", total}, {"step", std::string(step)}, {"on", on}});
  };
}

// The disk filled part-way through: the stores converted so far stay converted and the next press converts the rest,
// so the person is told that, rather than the failed write's own "nothing was saved".
std::string how_far(const std::string& message, bool on, std::pair<std::uint32_t, std::uint32_t> tally) {
  const auto [encrypted, plain] = tally;
  // The tally is (encrypted, plain) in both directions. With (3, 2), turning on reports 3 of the 5
  // files encrypted, and turning off reports 2 of the 5 decrypted. When none is done yet, the
  // original message stands.
  const std::uint32_t done = on ? encrypted : plain;
  if (message != vx::kDiskFullSentence || done == 0) return message;
  return "The disk is full, so " + std::to_string(done) + " of the " + std::to_string(encrypted + plain) +
         " data files " + (done == 1 ? "is " : "are ") + (on ? "encrypted" : "decrypted") +
         " so far; free some space and turn encryption " + (on ? "on" : "off") + " again to finish.";
}

data_lock::Stop cancel_flag() {
  // The flag is read at each call, so a stop requested in the middle of a conversion is seen.
  return [] { return backup_run::cancel_requested(); };
}

void refuse_when_busy_elsewhere() {
  // Both callers ask this before they take the job lock. The dictation is tested first, so its
  // sentence wins when both apply.
  if (dictating()) throw vx::Failure(kBusyDictation);
  if (data_lock::WRITERS.load() > 0) throw vx::Failure(kImportRunning);
}

// The passphrase must open the newest locked backup: that is the one the person would restore from.
void check_backup_passphrase(const fs::path& backup, const std::string& passphrase) {
  try {
    auto locked = backup_crypto::read_header(std::make_unique<backup_crypto::FileSource>(backup));
    // The unlocked backup is dropped at once; that unlock did not throw is the proof wanted.
    std::move(locked).unlock(std::string_view(passphrase));
  } catch (const backup_crypto::BackupError& error) {
    if (error.kind() == backup_crypto::BackupError::Kind::BadPassphrase)
      throw vx::Failure("That is not the passphrase of your last backup. It is the one your backups are locked with.");
    // The stop came during the check, before anything was changed.
    if (error.kind() == backup_crypto::BackupError::Kind::Cancelled) throw vx::Failure(vx::kClosingSentence);
    throw vx::Failure(error.sentence());
  }
}

void turn_on_worker(app_handle::AppHandle& app, std::string passphrase, backup_run::JobLock lock) {
  bool fresh = false;
  data_lock::Files files = files_of(app);
  try {
    // The order from here on protects the data: the key is stored, read back and saved as a
    // passphrase-wrapped spare before the first file is encrypted. A failure in any of these steps
    // leaves the files as they were.
    data_lock::Chosen chosen = data_lock::choose_key(history_key::recall(), files);
    fresh = chosen.fresh;
    if (fresh)
      if (auto failure = history_key::store(chosen.key)) throw vx::Failure(*failure);
    // Reading the key back shows that the keyring really holds this key; otherwise files could be
    // encrypted with a key that the next start cannot recall.
    history_key::Recall back = history_key::recall();
    if (back.outcome != history_key::Recall::Outcome::Key || !back.key || !(*back.key == chosen.key))
      throw vx::Failure(std::string("The key could not be read back from the ") + kKeychainName +
                        ", so nothing was changed.");
    try {
      // The spare is what unlock opens with the passphrase when the keyring has lost the key, so
      // it must exist before any file depends on the key.
      history_key::save_wrapped(files.spare, chosen.key, passphrase, backup_crypto::kWriterSettings);
    } catch (const backup_crypto::BackupError& error) {
      // The stop ends the spare key's making as it ends the conversion.
      if (error.kind() == backup_crypto::BackupError::Kind::Cancelled) throw vx::Failure(data_lock::kStoppedSentence);
      throw vx::Failure(error.sentence());
    }
    data_lock::State ready;
    ready.phase = data_lock::Phase::Ready;
    ready.key = chosen.key;
    // The key is in force before the conversion starts, so code that asks data_lock for it finds
    // it from the first converted file on.
    data_lock::set_state(std::move(ready));
    ++data_lock::CONVERTING;
    try {
      data_lock::encrypt_all(files, chosen.key, cancel_flag(), step_events(app, true));
    } catch (...) {
      // The count is lowered on both ways out, here before the rethrow and below after success, so
      // a failed run does not leave it raised.
      --data_lock::CONVERTING;
      throw;
    }
    --data_lock::CONVERTING;
    vx::log("lock", "the history is encrypted");
    app.emit("encryption-finished", vx::json{{"on", true}});
  } catch (const std::exception& error) {
    std::string message = error.what();
    vx::log("lock", "turning encryption on stopped: {}", message);
    // What is on disk decides the clean-up, not the step that failed. With no encrypted file the
    // state goes back to its default, and a key made in this run is removed along with its spare;
    // a key that existed before is kept. With even one encrypted file, the key, spare and state
    // stay, since that file needs them.
    const auto tally = data_lock::tally(files);
    if (tally.first == 0) {
      data_lock::set_state(data_lock::State{});
      if (fresh) {
        std::error_code ignored;
        fs::remove(files.spare, ignored);
        history_key::forget();
      }
    }
    send_failed(app, how_far(message, true, tally));
  }
  vx::wipe(passphrase);
  // Sent after the outcome on both paths, once the state is settled, so listeners get the phase
  // that finally holds.
  send_phase(app);
  lock.release();
}

void turn_off_worker(app_handle::AppHandle& app, history_key::Key key, backup_run::JobLock lock) {
  ++data_lock::CONVERTING;
  try {
    data_lock::Files files = files_of(app);
    data_lock::decrypt_all(files, key, cancel_flag(), step_events(app, false));
    // A return without an exception is not taken as proof: the files are counted again, and while
    // one is still encrypted the key and spare are kept for another try.
    if (data_lock::tally(files).first > 0) {
      vx::log("lock", "turning encryption off left files encrypted");
      send_failed(app, "Some files are still encrypted. Try again.");
    } else {
      data_lock::set_state(data_lock::State{});
      std::error_code ignored;
      fs::remove(files.spare, ignored);
      // A key that could not be removed does not undo the success; the event carries it as
      // keyRemoved.
      bool removed = history_key::forget();
      vx::log("lock", "the history is plain again (key removed: {})", removed);
      app.emit("encryption-finished", vx::json{{"on", false}, {"keyRemoved", removed}});
    }
  } catch (const std::exception& error) {
    vx::log("lock", "turning encryption off stopped: {}", error.what());
    // The file list is built again because the one above ended with the try block.
    send_failed(app, how_far(error.what(), false, data_lock::tally(files_of(app))));
  }
  send_phase(app);
  --data_lock::CONVERTING;
  lock.release();
}  // the key copy is wiped as it goes out of scope

backup_run::JobLock take_lock(const char* refusal) {
  auto lock = backup_run::JobLock::take(backup_run::JobKind::Encrypt);
  if (!lock) throw vx::Failure(refusal);
  return std::move(*lock);
}

}  // namespace

Needs encryption_needs(const backup_run::Prefs& prefs, std::int64_t now) {
  // The folder is tested only when protected backups are set up with one; otherwise the missing
  // backup is what gets reported.
  if (prefs.configured && prefs.is_protected && prefs.folder) {
    std::error_code error;
    if (!fs::is_directory(*prefs.folder, error)) return {"folder", std::nullopt};
  }
  auto newest = backup_run::newest_locked_backup(prefs);
  if (!newest) return {"backups", std::nullopt};
  std::int64_t age = now - newest->created_unix;
  // The limit itself still counts as fresh: an age of 86,400 seconds passes and 86,401 gives
  // "fresh-backup". The creation time is returned either way.
  return {age <= kFreshFor ? std::nullopt : std::optional<std::string>("fresh-backup"), newest->created_unix};
}

vx::ordered_json status(app_handle::AppHandle& app) {
  fs::path data_dir = app.data_dir();
  data_lock::Files files = data_folder_privacy::lock_files(data_dir);
  auto [encrypted, plain] = data_lock::tally(files);
  Needs needs = encryption_needs(backup_run::read_prefs(data_dir), now_unix());
  std::error_code error;
  // symlink_status does not follow a link, so a link with a missing target still counts as a
  // spare. An error counts as none.
  bool has_spare = fs::symlink_status(files.spare, error).type() != fs::file_type::not_found && !error;
  vx::ordered_json out;
  out["phase"] = data_lock::json_text(data_lock::phase());
  out["encrypted"] = encrypted;
  out["plain"] = plain;
  out["hasSpare"] = has_spare;
  // Asks the job lock and not CONVERTING, so it is already true while the worker is still storing
  // the key and making the spare.
  out["converting"] = backup_run::held_by(backup_run::JobKind::Encrypt);
  out["needs"] = needs.needs ? vx::ordered_json(*needs.needs) : vx::ordered_json(nullptr);
  out["lastBackupUnix"] = needs.last_backup_unix ? vx::ordered_json(*needs.last_backup_unix) : vx::ordered_json(nullptr);
  return out;
}

void turn_on(app_handle::AppHandle& app, std::string passphrase) {
  // Wipes the passphrase parameter on every way out of this function, a refusal by exception
  // included. The worker wipes the copy it was given.
  struct Wipe {
    std::string& text;
    ~Wipe() { vx::wipe(text); }
  } wipe_on_refusal{passphrase};
  fs::path data_dir = app.data_dir();
  backup_run::Prefs prefs = backup_run::read_prefs(data_dir);
  Needs needs = encryption_needs(prefs, now_unix());
  if (needs.needs == "folder") {
    // Reading prefs.folder is sound here, since "folder" is answered only when it is set.
    if (auto refusal = vx::not_a_folder(*prefs.folder))
      throw vx::Failure("Your backup folder " + *refusal + " Choose a folder on the Backup page, then try again.");
    throw vx::Failure("Your backup folder could not be found. If it is on a drive, connect it and try again.");
  }
  if (needs.needs == "backups")
    throw vx::Failure(
        "Set up backups with a passphrase first: that passphrase is what unlocks your history if this computer ever "
        "loses its key.");
  if (needs.needs == "fresh-backup")
    throw vx::Failure(
        "Make a backup first: your last one is more than a day old, and a fresh backup is the safety net while your "
        "history is converted.");
  // Looked up again for its path, as Needs carries only the time; the backup may have gone since
  // the first look.
  auto newest = backup_run::newest_locked_backup(prefs);
  if (!newest) throw vx::Failure("Make a backup first.");
  check_backup_passphrase(newest->path, passphrase);
  // Asked after the passphrase check, so a dictation begun during that check is still noticed.
  refuse_when_busy_elsewhere();
  backup_run::JobLock lock = take_lock(kJobRunning);
  if (data_lock::swap_pending(files_of(app).databases)) throw vx::Failure(data_lock::kUnresolvedSentence);
  // A shared_ptr lets the lambda be copied while the lock keeps one owner; the worker moves the
  // lock out when it runs.
  auto held = std::make_shared<backup_run::JobLock>(std::move(lock));
  if (!vx::spawn_background("encryption-on", [&app, passphrase = std::move(passphrase), held]() mutable {
        turn_on_worker(app, std::move(passphrase), std::move(*held));
      }))
    throw vx::Failure(vx::kClosingSentence);
}

void turn_off(app_handle::AppHandle& app) {
  // Key and phase are taken together in one answer, so the refusals below judge the same moment.
  data_lock::KeyAtHand at_hand = data_lock::key_at_hand();
  std::optional<history_key::Key>& key = at_hand.key;
  // A history that was never encrypted has no key either, and is not locked.
  if (!key && at_hand.phase == data_lock::Phase::Plain) throw vx::Failure(kNotEncrypted);
  if (!key) throw vx::Failure(data_lock::no_key_sentence(at_hand.phase, "Your history is locked: unlock it first."));
  refuse_when_busy_elsewhere();
  // Tested before the job lock is taken, so this refusal has no lock to give back.
  if (data_lock::swap_pending(files_of(app).databases)) throw vx::Failure(data_lock::kUnresolvedSentence);
  backup_run::JobLock lock = take_lock(
      "Another job is running (a backup, an import, or tidying up after deleting recordings). Wait for it to finish, "
      "then try again.");
  auto held = std::make_shared<backup_run::JobLock>(std::move(lock));
  if (!vx::spawn_background("encryption-off", [&app, key = std::move(*key), held]() mutable {
        turn_off_worker(app, std::move(key), std::move(*held));
      }))
    throw vx::Failure(vx::kClosingSentence);
}

namespace {
// No store or side file of the folder is encrypted: what the person's files are, not only what the start found.
bool nothing_encrypted(const data_lock::Files& files) {
  // Looks at the files themselves, because the phase can say Plain while an encrypted file lies in
  // the folder; unlock refuses only when both agree.
  for (const auto& db : files.databases)
    if (history_key::file_kind(db) == history_key::FileKind::Encrypted) return false;
  for (const auto& side : files.side_files)
    if (data_lock::is_sealed(side)) return false;
  return true;
}
}  // namespace

vx::ordered_json unlock(app_handle::AppHandle& app, const std::string& passphrase) {
  data_lock::Files files = files_of(app);
  // A history that was never encrypted has no spare key to speak of: the passphrase has nothing to open.
  if (data_lock::phase() == data_lock::Phase::Plain && nothing_encrypted(files)) throw vx::Failure(kNothingToUnlock);
  history_key::Key key = data_lock::unlock_with(files, passphrase);
  std::optional<std::string> note;
  // A keyring failure does not stop the unlock: the key still serves this run, and the reason goes
  // into the note for the person.
  if (auto failure = history_key::store(key))
    note = std::string("Your history is open, but the key could not be saved back to the ") + kKeychainName +
           ", so it will ask again next time. " + *failure;
  data_lock::State ready;
  ready.phase = data_lock::Phase::Ready;
  ready.key = key;
  // From here the key is in force; the clean-up of each database and the phase event follow it.
  data_lock::set_state(std::move(ready));
  for (const auto& db : files.databases) data_lock::finish_cleanup(db);
  vx::log("lock", "unlocked with the passphrase");
  send_phase(app);
  vx::ordered_json out;
  out["phase"] = data_lock::json_text(data_lock::phase());
  out["note"] = note ? vx::ordered_json(*note) : vx::ordered_json(nullptr);
  return out;
}

std::string set_aside(app_handle::AppHandle& app) {
  auto phase = data_lock::phase();
  // Only a history whose key is absent or refused may be set aside, so an open or plain one is
  // never moved away by this command.
  if (phase != data_lock::Phase::Absent && phase != data_lock::Phase::Refused)
    throw vx::Failure("Your history is not locked.");
  backup_run::JobLock lock = take_lock(kJobRunning);
  fs::path data_dir = app.data_dir();
  fs::path folder = data_lock::set_aside(data_folder_privacy::lock_files(data_dir), data_dir, backup_run::local_stamp());
  lock.release();
  vx::log("lock", "the locked history was set aside in {}", folder.string());
  send_phase(app);
  return backup_run::path_text(folder);
}

bool begin_data_lock(const fs::path& data_dir) {
  // plug_in comes before begin, which examines the databases and side files.
  data_lock::plug_in();
  data_lock::Files files = data_folder_privacy::lock_files(data_dir);
  return data_lock::begin(files.databases, files.side_files);
}

std::string load_history_key(const fs::path& data_dir) {
  data_lock::Files files = data_folder_privacy::lock_files(data_dir);
  // Only the phase's log name is returned, so the caller can write it to the log without handling
  // the key.
  return data_lock::log_name(data_lock::load_key(files.databases));
}

void set_dictation_busy(std::function<bool()> busy) {
  std::lock_guard lock(dictation_mutex);
  // A later call replaces the earlier check, and an empty function means never busy.
  dictation_busy = std::move(busy);
}

}  // namespace encryption_jobs
