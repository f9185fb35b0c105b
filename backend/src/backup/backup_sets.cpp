/*
 * Decides whether the next backup is a full one or an update, has it written, and records the
 * outcome on which the next decision rests. A run sweeps stale partial files, plans from a
 * snapshot of the state, writes the backup without holding STATE_LOCK, then takes the lock, reads
 * the state again, adds the new file, prunes old sets and saves. The state is kept as JSON in the
 * data folder, or in memory while that folder can only be read. The scheduling functions work from
 * the recorded success, attempt and failure count.
 */
#include "backup/backup_sets.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "backup/backup_data_json.hpp"
#include "backup/backup_run_files.hpp"
#include "backup/backup_run_list.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "platform/data_folder.hpp"

namespace backup_sets {
namespace {

namespace fs = std::filesystem;
using namespace backup_data::json_in;
using vx::or_null;
using vx::ordered_json;

constexpr std::size_t kLongestSet = 20;  // a set takes updates while it has at most this many files
constexpr std::int64_t kStalePartialSeconds = 1800;
constexpr const char* kBackupPrefix = "Voxmere backup ";

// A clock set before 1970 gives 0 rather than a negative time.
std::int64_t now_unix() {
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return seconds > 0 ? seconds : 0;
}

fs::path state_path(const fs::path& data_dir) { return data_dir / kStateFile; }

ordered_json tracked_json(const Tracked& t) {
  return {{"name", t.name}, {"createdUnix", t.created_unix}, {"bytes", t.bytes}, {"seq", t.seq}};
}
ordered_json set_json(const TrackedSet& s) {
  ordered_json files = ordered_json::array();
  for (const auto& f : s.files) files.push_back(tracked_json(f));
  return {{"setId", s.set_id}, {"files", files}};
}
ordered_json sets_json(const std::vector<TrackedSet>& sets) {
  ordered_json out = ordered_json::array();
  for (const auto& s : sets) out.push_back(set_json(s));
  return out;
}

// Missing keys take their defaults; a key present with the wrong type breaks the whole file.
Tracked tracked_from(const vx::json& v) {
  const auto& o = object(v);
  Tracked t;
  if (auto f = find(o, "name")) t.name = text(*f);
  if (auto f = find(o, "createdUnix")) t.created_unix = integer(*f);
  if (auto f = find(o, "bytes")) t.bytes = unsigned_integer(*f);
  if (auto f = find(o, "seq")) t.seq = u32(*f);
  return t;
}
TrackedSet set_from(const vx::json& v) {
  const auto& o = object(v);
  TrackedSet s;
  if (auto f = find(o, "setId")) s.set_id = text(*f);
  if (auto f = find(o, "files"))
    for (const auto& file : array(*f)) s.files.push_back(tracked_from(file));
  return s;
}
std::vector<TrackedSet> sets_from(const vx::json& o, const char* key) {
  std::vector<TrackedSet> out;
  if (auto f = find(o, key))
    for (const auto& s : array(*f)) out.push_back(set_from(s));
  return out;
}
// Takes a missing key and an explicit null alike as none, which is how the empty optionals that
// state_text writes as null come back. Any other value goes to the reader, which throws on a wrong
// type.
template <typename Read>
auto nullable(const vx::json& o, const char* key, Read read) -> std::optional<decltype(read(o))> {
  auto f = find(o, key);
  if (!f || f->is_null()) return std::nullopt;
  return read(*f);
}

bool is_regular(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Not recursive: read_state and write_state do not take it and may be called while it is held, but
// record_failure and update_state lock it themselves and would deadlock there.
std::mutex STATE_LOCK;

// The keys must match those in state_from_text. One renamed on a single side would raise no error
// there; its field would quietly fall back to the default.
std::string state_text(const State& s) {
  ordered_json out = ordered_json::object();
  out["folder"] = or_null(s.folder);
  out["libraryId"] = s.library_id;
  out["protected"] = s.is_protected;
  out["includeAudio"] = s.include_audio;
  out["current"] = s.current ? set_json(*s.current) : ordered_json(nullptr);
  out["upto"] = backup_data::marks_json(s.upto);
  out["carried"] = or_null(s.carried);
  out["older"] = sets_json(s.older);
  out["leftover"] = sets_json(s.leftover);
  out["lastSuccessUnix"] = or_null(s.last_success_unix);
  out["lastAttemptUnix"] = or_null(s.last_attempt_unix);
  out["lastError"] = or_null(s.last_error);
  out["needsPassphrase"] = s.needs_passphrase;
  out["failures"] = s.failures;
  out["lastNotices"] = s.last_notices;
  return out.dump(2);
}

State state_from_text(std::string_view text) {
  const auto value = parse_payload({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  const auto& o = object(value);
  State s;
  s.folder = nullable(o, "folder", backup_data::json_in::text);
  if (auto f = find(o, "libraryId")) s.library_id = backup_data::json_in::text(*f);
  if (auto f = find(o, "protected")) s.is_protected = boolean(*f);
  if (auto f = find(o, "includeAudio")) s.include_audio = boolean(*f);
  s.current = nullable(o, "current", set_from);
  if (auto f = find(o, "upto")) s.upto = backup_data::marks_from(*f);
  s.carried = nullable(o, "carried", unsigned_integer);
  s.older = sets_from(o, "older");
  s.leftover = sets_from(o, "leftover");
  s.last_success_unix = nullable(o, "lastSuccessUnix", integer);
  s.last_attempt_unix = nullable(o, "lastAttemptUnix", integer);
  s.last_error = nullable(o, "lastError", backup_data::json_in::text);
  if (auto f = find(o, "needsPassphrase")) s.needs_passphrase = boolean(*f);
  if (auto f = find(o, "failures")) s.failures = u32(*f);
  if (auto f = find(o, "lastNotices"))
    for (const auto& notice : array(*f)) s.last_notices.push_back(backup_data::json_in::text(notice));
  return s;
}

namespace {

// A data folder that can only be read keeps no file of its runs, yet the schedule and keepSets go by that record:
// without it every tick would find the last success days back and make another full backup, and no older set
// would ever be dropped. So while the file cannot be saved because the folder can only be read, the record is
// kept for the session and read from there; the first save that goes through again writes it and lets it go.
struct SessionRecord {
  std::mutex mutex;
  std::optional<std::pair<fs::path, State>> kept;
};
// A function-local static is built on first use, and the language makes that safe when two threads
// arrive together.
SessionRecord& session_record() {
  static SessionRecord record;
  return record;
}

// Gives a copy made under the record's mutex, so the caller can work on it without holding that
// lock. The mutex may be taken inside STATE_LOCK, never the other way round.
std::optional<State> session_state(const fs::path& data_dir) {
  SessionRecord& record = session_record();
  std::lock_guard lock(record.mutex);
  if (record.kept && record.kept->first == data_dir) return record.kept->second;
  return std::nullopt;
}

// Holds the state of one data folder at a time; passing none lets it go only if it belongs to this
// folder. The log line comes when nothing was held before, not at each later save.
void keep_for_the_session(const fs::path& data_dir, std::optional<State> state) {
  SessionRecord& record = session_record();
  std::lock_guard lock(record.mutex);
  if (state && !record.kept)
    vx::log("backup", "the data folder can only be read: the backup record is kept until Voxmere closes");
  if (state) record.kept.emplace(data_dir, std::move(*state));
  else if (record.kept && record.kept->first == data_dir) record.kept.reset();
}

// Turns its failures into BackupError, the one type that write_state and record_failure catch.
void save_state_file(const fs::path& data_dir, const State& state) {
  std::error_code error;
  fs::create_directories(data_dir, error);
  if (error) throw BackupError::io(vx::error_text(error));
  const fs::path path = state_path(data_dir);
  // A file that no longer reads is kept aside rather than overwritten: the sets it names can still be found.
  const auto reads = [](std::string_view text) {
    try {
      // Judged by the same strict reader that read_state uses, so a file which read_state would
      // take for an empty state is the one moved aside before the new text replaces it.
      state_from_text(std::string(text));
      return true;
    } catch (const std::exception&) {
      return false;
    }
  };
  try {
    if (auto aside = vx::keep_aside_unless_it_reads(path, reads))
      vx::log("backup", "the backup record could not be read; it is kept as {} and a new set starts",
              aside->filename().string());
    vx::write_file_atomic(path, state_text(state));
  } catch (const std::system_error& e) {
    throw BackupError::io(vx::error_text(e.code()));
  } catch (const std::exception& e) {
    throw BackupError::io(e.what());
  }
}

}  // namespace

State read_state(const fs::path& data_dir) {
  // The session copy goes first, because while it exists the file on disk is older or absent.
  if (auto kept = session_state(data_dir)) return *kept;
  try {
    auto text = vx::read_text_file(state_path(data_dir));
    // A missing file and an unreadable one both give the default state. It has no current set, so
    // the next plan is a full backup.
    if (!text) return State{};
    return state_from_text(*text);
  } catch (const std::exception&) {
    return State{};
  }
}

void write_state(const fs::path& data_dir, const State& state) {
  try {
    save_state_file(data_dir, state);
  } catch (const BackupError&) {
    // Only a folder that can only be read falls back to the session copy; other write failures go
    // on to the caller.
    if (!data_folder::can_only_be_read(data_dir)) throw;
    keep_for_the_session(data_dir, state);
    return;
  }
  // Once the file is written the session copy must go, or read_state would keep giving that older
  // state.
  keep_for_the_session(data_dir, std::nullopt);
}

// Leaves the sets, the marks and the last success as they are, so a failed attempt changes only
// the outcome fields and the retry time. A state that cannot be saved is logged and returned, not
// thrown.
std::optional<BackupError> record_failure(const fs::path& data_dir, const std::string& message,
                                          bool needs_passphrase) {
  std::optional<BackupError> failure;
  {
    std::lock_guard lock(STATE_LOCK);
    State state = read_state(data_dir);
    state.last_attempt_unix = now_unix();
    state.last_error = message;
    state.needs_passphrase = needs_passphrase;
    // Stops at the largest value: wrapping round to 0 would read as no failures and drop the retry
    // delay.
    if (state.failures != UINT32_MAX) ++state.failures;
    try {
      write_state(data_dir, state);
    } catch (const BackupError& e) {
      failure = e;
    }
  }
  if (failure) vx::log_line("backup", "could not save the backup record: " + failure->sentence());
  return failure;
}

// ---- plan and run ----

std::optional<backup_crypto::SetId> unhex_id(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Sixteen bytes at two hex digits each; any other length left after trimming is no id.
  if (text.size() != 32) return std::nullopt;
  backup_crypto::SetId id{};
  for (std::size_t i = 0; i < 16; ++i) {
    unsigned value = 0;
    for (char c : text.substr(2 * i, 2)) {
      // The first digit moves up four bits to make room for the second: for "a7" the value goes
      // 10, then 160, then 160 | 7 = 167.
      value <<= 4;
      if (c >= '0' && c <= '9') value |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') value |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= unsigned(c - 'A' + 10);
      else return std::nullopt;
    }
    id[i] = std::uint8_t(value);
  }
  return id;
}

// The first check that fails gives the reason for a full backup, with seq 0 and no set id; an
// update needs all of them to pass. Cheap comparisons of the record come before the work on files
// and rows. The reason ends up in the log.
Plan plan(const State& state, const BackupJob& job, const std::string& folder_text, const std::string& library_id,
          const backup_data::Marks& now, const std::function<std::uint64_t()>& carried_now) {
  auto full = [](const char* reason) { return Plan{reason, 0, std::nullopt}; };
  if (job.force_full) return full("a full backup was asked for");
  if (!state.current) return full("there is no set yet");
  const TrackedSet& set = *state.current;
  if (set.files.empty()) return full("the set has no files");
  if (!state.folder || *state.folder != folder_text) return full("the folder changed");
  if (state.library_id != library_id) return full("this is a different data folder from the one the set followed");
  // Compares whether there is a lock, not which passphrase it is; run tests the passphrase itself
  // against the set's first file.
  if (state.is_protected != job.passphrase.has_value()) return full("the lock changed");
  if (state.include_audio != job.include_audio) return full("the recordings choice changed");
  // A set of 20 files still passes and grows to 21; the run after that starts a new set.
  if (set.files.size() > kLongestSet) return full("the set has grown long");
  for (const auto& file : set.files)
    if (!is_regular(job.folder / file.name)) return full("a file of the set is no longer in the folder");
  // Marks that went backwards mean that rows were removed from the end: a set that saw history up
  // to 120 gets a full backup when the store now ends at 90. Equal marks pass, even with nothing
  // new to add.
  if (now.history_id < state.upto.history_id || now.archive_rowid < state.upto.archive_rowid ||
      now.notes_id < state.upto.notes_id)
    return full("rows this set had seen are gone");
  // An update carries only new rows: an edited or scrubbed one would come back from the set as it was.
  if (!state.carried) return full("the record does not say what the set holds");
  // Covers what the marks cannot show: a row changed or deleted below them leaves the marks equal
  // but alters the fingerprint.
  if (carried_now() != *state.carried) return full("a dictation or note the set holds was changed or deleted");
  auto id = unhex_id(set.set_id);
  if (!id) return full("the set's id is damaged");
  // An update written before a failed state write would repeat its seq and hide its rows behind the next one.
  std::set<std::string> known;
  // Compared by set id and name, so other sets in the same folder do not matter.
  for (const auto& file : set.files) known.insert(file.name);
  for (const auto& listed : backup_run::list_backups(job.folder))
    if (listed.set_id == set.set_id && !known.count(listed.name))
      return full("the folder holds a file of this set that the record does not know");
  // Counts on from the last file written, so a set holding seq 0, 1 and 2 continues with 3. The id
  // is passed on so that the new file joins that set.
  return Plan{std::nullopt, set.files.back().seq + 1, id};
}

void sweep_partials(const fs::path& folder, std::int64_t now) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A folder that cannot be listed is left alone; sweeping is no condition for the backup that
  // follows.
  if (error) return;
  for (const auto& entry : it) {
    const std::string name = backup_run::lossy_utf8(entry.path().filename().string());
    if (!name.starts_with(kBackupPrefix) || !name.ends_with(".vxbackup.partial")) continue;
    struct stat info {};
    // Never follow a link out of the folder: only a regular file under this name is removed.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // The age spares a partial file that another run may still be writing. With now at 10000, one
    // last changed at 8200 is 1800 seconds old and goes, while one from 8201 stays.
    if (now - std::int64_t(info.st_mtime) >= kStalePartialSeconds) ::unlink(entry.path().c_str());
  }
}

// Only a failed unlink puts a file in the result, to be tried again later. Files that are missing,
// cannot be opened or read, or turn out to belong to another set are skipped: they stay as they
// are and drop out of the record.
std::vector<Tracked> remove_set_files(const fs::path& folder, const TrackedSet& set, Pruned& totals) {
  std::vector<Tracked> remaining;
  for (const auto& file : set.files) {
    const fs::path path = folder / file.name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (!file.name.starts_with(kBackupPrefix)) continue;
    std::error_code error;
    auto opened = vx::open_regular_file(path, error);  // never a link, a FIFO or a device
    if (!opened) continue;
    // Taken before the open file is moved into the header reader, after which it can no longer be
    // asked.
    const std::uint64_t size = std::uint64_t(opened->info().st_size);
    std::string header_set;
    try {
      auto header = backup_crypto::read_header(std::make_unique<backup_crypto::FileSource>(std::move(*opened)));
      header_set = backup_data::hex(header.set_id);
    } catch (const std::exception&) {
      continue;
    }
    // The name alone is not enough to delete by: the set id in the file's own header must match,
    // so another backup that now bears a recorded name is kept.
    if (header_set != set.set_id) continue;
    if (::unlink(path.c_str()) == 0) {
      totals.files += 1;
      totals.bytes += size;
    } else {
      remaining.push_back(file);
    }
  }
  return remaining;
}

RunResult run(const fs::path& data_dir, const backup_data::BackupStores& stores, const std::string& version,
              const BackupJob& job, const std::atomic<std::uint8_t>& cancel, const backup_data::ProgressFn& progress) {
  sweep_partials(job.folder, now_unix());
  // A snapshot taken without the lock, used for planning only. The state is read again under
  // STATE_LOCK after the backup is written, so changes saved in the meantime are not overwritten
  // with this older copy.
  const State seen = read_state(data_dir);
  const std::string folder_text = backup_run::path_text(job.folder);
  const std::string library_id = backup_data::hex(stores.library_id);
  const auto now = backup_data::current_marks(stores.history.get(), stores.archive.get());
  // The fingerprint is handed over as a function, so the rows are read only if plan reaches that
  // check.
  Plan planned = plan(seen, job, folder_text, library_id, now,
                      [&] { return backup_data::carried_fingerprint(stores.sources(version), seen.upto); });

  // Before an update is added, the passphrase must open the set's first file, or one set would end
  // up with files under different passphrases. A wrong one is recorded as needing the passphrase
  // and stops the run; any other BackupError turns the plan into a full backup, which does not
  // depend on the old file.
  if (!planned.full_reason && job.passphrase) {
    try {
      backup_run::open_unlocked(job.folder / seen.current->files.front().name, *job.passphrase);
    } catch (const BackupError& e) {
      if (e.kind() == BackupError::Kind::BadPassphrase) {
        record_failure(data_dir, kWrongKeptPassphrase, true);
        throw BackupError::invalid_input(kWrongKeptPassphrase);
      }
      planned = Plan{"the first file of the set could not be read", 0, std::nullopt};
    }
  }
  if (planned.full_reason)
    vx::log_line("backup", "making a full backup: " + *planned.full_reason);
  else
    vx::log_line("backup", "making update " + std::to_string(planned.seq));

  backup_run::BackupPlan request;
  request.passphrase = job.passphrase;
  request.settings = job.settings;
  request.includes_audio = job.include_audio;
  // For an update, the rows start after the marks the set has reached. A full backup leaves these
  // three fields at their defaults.
  if (!planned.full_reason) {
    request.since = seen.upto;
    request.seq = planned.seq;
    request.set_id = planned.set_id;
  }
  const std::int64_t started = now_unix();
  backup_run::BackupSummary summary;
  try {
    summary = backup_run::create_backup(job.folder, stores, version, request, cancel, progress);
  } catch (const BackupError& e) {
    // A cancelled run is not recorded as a failure, so it neither raises the count nor delays the
    // next try.
    if (e.kind() != BackupError::Kind::Cancelled) record_failure(data_dir, e.sentence(), false);
    throw;
  }

  std::lock_guard lock(STATE_LOCK);
  State state = read_state(data_dir);
  const Tracked written{summary.name, summary.created_unix, summary.bytes, summary.seq};
  // Seq 0 marks a full backup, which starts a new set and moves the former one to the older sets.
  // After a change of folder the older and leftover sets are forgotten instead: pruning looks only
  // in the job's folder, so their files stay where they are.
  if (summary.seq == 0) {
    std::optional<TrackedSet> old = std::move(state.current);
    if (state.folder && *state.folder == folder_text) {
      if (old) state.older.push_back(std::move(*old));
    } else {
      state.older.clear();
      state.leftover.clear();
    }
    state.current = TrackedSet{summary.set_id, {written}};
  } else if (state.current) {
    state.current->files.push_back(written);
  }
  state.folder = folder_text;
  state.library_id = library_id;
  state.is_protected = job.passphrase.has_value();
  state.include_audio = job.include_audio;
  state.upto = summary.upto;
  // A full backup starts the fingerprint afresh and an update adds its share: 500 and then 40 make
  // 540. The next plan compares this sum with the fingerprint of the rows up to the new marks, so
  // both must move together.
  state.carried = summary.seq == 0 ? summary.carried : state.carried.value_or(0) + summary.carried;
  state.last_success_unix = summary.created_unix;
  state.last_attempt_unix = std::max(summary.created_unix, started);
  state.last_error.reset();
  state.needs_passphrase = false;
  state.failures = 0;
  state.last_notices = summary.notices;

  Pruned pruned;
  std::vector<TrackedSet> leftover;
  // Whatever could not be deleted is collected under its set id and saved as leftover, so the next
  // run tries it again.
  auto prune = [&](const TrackedSet& set) {
    auto remaining = remove_set_files(job.folder, set, pruned);
    if (!remaining.empty()) leftover.push_back({set.set_id, std::move(remaining)});
  };
  for (const auto& set : state.leftover) prune(set);
  // The current set counts towards the number kept: with 3, pruning goes on until two older sets
  // remain beside it, and with 1 no older set stays. New sets are appended, so the front is the
  // oldest.
  const std::size_t keep = std::clamp<std::size_t>(job.keep_sets, 1, 20);
  while (!state.older.empty() && state.older.size() >= keep) {
    prune(state.older.front());
    state.older.erase(state.older.begin());
  }
  state.leftover = std::move(leftover);
  // The backup is already on disk, so a record that cannot be saved does not fail the run. If it
  // was an update, the next plan finds a file of the set that the record does not know and makes a
  // full backup.
  try {
    write_state(data_dir, state);
  } catch (const BackupError& e) {
    vx::log_line("backup", "could not save the backup record: " + e.sentence());
    return {summary, Pruned{}};
  }
  if (pruned.files > 0)
    vx::log_line("backup", "removed " + std::to_string(pruned.files) + " old backup files (" +
                               std::to_string(pruned.bytes) + " bytes)");
  return {summary, pruned};
}

// ---- status ----

std::optional<std::int64_t> next_due(const backup_run::Prefs& prefs, const State& state) {
  if (prefs.schedule == backup_run::Schedule::Off) return std::nullopt;
  // 23 hours, or 6 days and 23 hours: an hour short of the full period, so that a backup made a
  // little late does not push the next one later still.
  const std::int64_t period = prefs.schedule == backup_run::Schedule::Daily ? 82800 : 601200;
  // Without an earlier success the base is 0, which makes a backup due at once unless a retry
  // delay holds it back.
  const std::int64_t base = state.last_success_unix ? *state.last_success_unix + period : 0;
  std::int64_t retry = 0;
  if (state.failures > 0 && state.last_attempt_unix) {
    // The delay grows from 15 minutes to 30, 60 and then 120, where it stays.
    const std::int64_t backoff = state.failures == 1 ? 900 : state.failures == 2 ? 1800 : state.failures == 3 ? 3600 : 7200;
    retry = *state.last_attempt_unix + backoff;
  }
  // The later time wins. With a daily schedule, a success at 1000000 makes the next due at
  // 1082800; a first failure at 1082900 moves that to 1083800.
  return std::max(base, retry);
}

Status status(const backup_run::Prefs& prefs, const State& state) {
  Status s;
  s.last_success_unix = state.last_success_unix;
  s.last_attempt_unix = state.last_attempt_unix;
  s.last_error = state.last_error;
  s.needs_passphrase = state.needs_passphrase;
  s.failures = state.failures;
  s.next_due_unix = next_due(prefs, state);
  s.last_notices = state.last_notices;
  // Run over the older sets and the current one. Leftover files are not counted, since their sets
  // have already been dropped.
  auto count = [&](const TrackedSet& set) {
    s.sets += 1;
    s.files += std::uint32_t(set.files.size());
    for (const auto& f : set.files) s.bytes += f.bytes;
  };
  for (const auto& set : state.older) count(set);
  if (state.current) count(*state.current);
  return s;
}

std::atomic<std::int64_t> LAST_SCHEDULED_ATTEMPT{0};

// Goes from not due, through reasons that pass by themselves (Wait), to those the person has to
// settle (Refuse). Being asked in this order, a refusal does not come up while a dictation runs or
// the battery is low.
Decision decide(const backup_run::Prefs& prefs, const State& state, const ScheduleContext& context) {
  using Kind = Decision::Kind;
  // The schedule must be ruled out as Off here, because next_due gives none for it and the next
  // line reads its value unchecked.
  if (!prefs.configured || prefs.schedule == backup_run::Schedule::Off || !prefs.folder) return {};
  if (context.now < *next_due(prefs, state)) return {};
  if (context.dictating) return {Kind::Wait};
  // Holds back only on a known charge: on battery, 39 percent waits and 40 goes on, and an unknown
  // level does not stop the backup.
  if (!context.on_ac && context.battery_known && context.battery_percent < 40) return {Kind::Wait};
  // Asked before the missing folder, so that a chosen path which is a file gets its own sentence
  // and not the one about an unconnected drive.
  if (context.not_a_folder)
    return {Kind::Refuse, *context.not_a_folder + " Choose a folder for automatic backups under Change settings.", false};
  if (!context.folder_exists)
    return {Kind::Refuse, "The backup folder could not be found. It may be on a drive that is not connected.", false};
  if (prefs.is_protected && !prefs.remember_passphrase)
    return {Kind::Refuse,
            "Automatic backups are locked with a passphrase that this computer was not asked to keep. Open Backup "
            "and choose to keep it, or make a backup yourself.",
            true};
  return {Kind::Run};
}

// Values that are not set are written as null rather than left out, so the keys are the same
// whatever the state.
vx::ordered_json status_json(const Status& s) {
  return {{"lastSuccessUnix", or_null(s.last_success_unix)},
          {"lastAttemptUnix", or_null(s.last_attempt_unix)},
          {"lastError", or_null(s.last_error)},
          {"needsPassphrase", s.needs_passphrase},
          {"failures", s.failures},
          {"nextDueUnix", or_null(s.next_due_unix)},
          {"sets", s.sets},
          {"files", s.files},
          {"bytes", s.bytes},
          {"lastNotices", s.last_notices}};
}

}  // namespace backup_sets
