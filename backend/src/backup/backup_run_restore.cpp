/*
 * Imports a set of backup files into the stores of the data folder, reading the files twice. The
 * first pass reads each file through and discards its items, so that faults show before any store
 * is opened; the second pass adds the items. History, archive and note rows are written while
 * reading and committed after the last file, whereas the other kinds are gathered from the newest
 * file and merged store by store afterwards. Failures and cancellation travel as exceptions to
 * `Restore::run`, which turns them into the failed event. `report_` counts what was added so far
 * and `kept_` what is known to be written, so a late failure can say what stays.
 */
#include "backup/backup_run_restore.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "backup/backup_data.hpp"
#include "backup/backup_run_create.hpp"
#include "backup/backup_run_inspect.hpp"
#include "backup/backup_run_keys.hpp"
#include "backup/backup_run_merge.hpp"
#include "backup/base/backup_run_lock.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/log.hpp"
#include "protection/sql.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;
using backup_crypto::BackupError;
using backup_data::Item;

// One file that passed verification.
struct Checked {
  fs::path path;
  std::string name;
  backup_data::Verified verified;
};

// The restore's own ending: the sentence, and whether the passphrase is to blame.
struct Failed {
  std::string message;
  bool cancelled = false;
  bool wrong_passphrase = false;
};

// A missing passphrase and a wrong one set the same flag, so the receiver of the failed event can
// ask for it in both cases.
bool passphrase_fault(const BackupError& error) {
  return error.kind() == BackupError::Kind::BadPassphrase || error.kind() == BackupError::Kind::PassphraseNeeded;
}

// These kinds are taken from each file, so the progress total sums them over the whole set;
// `whole_items_of` is applied to the newest file alone.
std::uint64_t rows_of(const backup_data::Counts& c) { return c.history + c.archive + c.notes; }

std::string counted(std::uint64_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

// "the 300 notes and 4 tasks it added stay": what of the report stands, or nothing when nothing was added.
std::optional<std::string> added_that_stays(const RestoreReport& kept) {
  std::vector<std::string> parts;
  // History and archive are told as one number: 2 history rows and 1 archive row read as "3
  // dictations".
  const std::uint64_t dictations = kept.history_added + kept.archive_added;
  if (dictations) parts.push_back(counted(dictations, "dictation", "dictations"));
  if (kept.notes_added) parts.push_back(counted(kept.notes_added, "note", "notes"));
  if (kept.prompts_added) parts.push_back(counted(kept.prompts_added, "prompt", "prompts"));
  if (kept.snippets_added) parts.push_back(counted(kept.snippets_added, "snippet", "snippets"));
  if (kept.vocabulary_added) parts.push_back(counted(kept.vocabulary_added, "vocabulary term", "vocabulary terms"));
  if (kept.tasks_added) parts.push_back(counted(kept.tasks_added, "task", "tasks"));
  if (kept.conversations_added)
    parts.push_back(counted(kept.conversations_added, "conversation", "conversations"));
  if (parts.empty()) return std::nullopt;
  std::string list = parts[0];
  // The last part is joined with "and", the earlier ones with commas: "300 notes, 2 prompts and 4
  // tasks".
  for (std::size_t i = 1; i < parts.size(); ++i) list += (i + 1 == parts.size() ? " and " : ", ") + parts[i];
  // Singular only for a single part with the count 1. The blank after the digit keeps "12 notes"
  // plural.
  const bool one = parts.size() == 1 && list.rfind("1 ", 0) == 0;
  return "the " + list + " it added " + (one ? "stays" : "stay");
}

// A failure's sentence speaks of the write that failed ("The disk is full, so nothing was saved."); after earlier
// steps were kept, that last clause would deny them, so it goes.
std::string without_nothing_saved(std::string sentence) {
  // Each tail includes the full stop, so one is put back: the example above becomes "The disk is
  // full." Other sentences pass unchanged.
  for (std::string_view tail : {", so nothing was saved.", ", so nothing was changed."})
    if (sentence.ends_with(tail)) return sentence.substr(0, sentence.size() - tail.size()) + ".";
  return sentence;
}
std::uint64_t whole_items_of(const backup_data::Counts& c) {
  return c.prompts + c.tasks + c.reminders + c.conversations;
}

// Serves one run: counters, keys and flags build up in the members and are not reset. Several
// members are references to the constructor's arguments, which must outlive the object.
class Restore {
 public:
  Restore(const fs::path& data_dir, const RestoreRequest& request, const EmitFn& emit,
          const TasksChangedFn& tasks_changed)
      : data_dir_(data_dir),
        request_(request),
        emit_(emit),
        tasks_changed_(tasks_changed),
        progress_(throttled_progress([&](const std::string& event, const vx::json& payload) { emit(event, payload); },
                                     "restore-progress")) {}

  void run() {
    try {
      auto files = check();
      add(files);
      finish();
    } catch (const Failed& failed) {
      // `Failed` is thrown only by `check`, before any store is touched, so its message needs no
      // account of what stays.
      fail(failed);
    } catch (const BackupError& e) {
      if (e.kind() == BackupError::Kind::Cancelled) fail({stopped_sentence(e), true, false});
      else fail({what_stands_after(e.sentence())});
    } catch (const vx::Failure& e) {
      fail({what_stands_after(e.what())});
    } catch (const std::exception& e) {
      // The technical text goes to the log only; the person gets the fixed sentence.
      vx::log_line("restore", std::string("unexpected failure: ") + e.what());
      fail({what_stands_after(kRestorePanic)});
    }
  }

 private:
  void phase(const char* name) { emit_("restore-phase", {{"phase", name}}); }
  // Throwing lets a stop leave from inside the read and merge callbacks. During the row pass it
  // skips both commits, so `started_` is still false.
  void stop_check() const {
    if (cancel_requested()) throw BackupError::cancelled();
  }
  std::string stopped_sentence(const BackupError& e) const {
    if (e.kind() != BackupError::Kind::Cancelled) return e.sentence();
    return started_ ? kStoppedPartly : kStoppedUnchanged;
  }
  // A failure after some stores were written whole: its reason, then what of the import stands. A list of words
  // counts as added once its file is saved, which the report notes only then.
  std::string what_stands_after(const std::string& reason) const {
    // The word counts come from `report_` because `merge_words` handles two lists: if it saves the
    // snippets and then throws, that count would not yet have reached `kept_`.
    RestoreReport stands = kept_;
    stands.snippets_added = report_.snippets_added;
    stands.vocabulary_added = report_.vocabulary_added;
    const auto stays = added_that_stays(stands);
    // With nothing kept the reason stays whole, including a closing "so nothing was saved", which
    // is then true.
    if (!stays) return reason;
    // On a full disk the same import would stop at the same place: the person makes room first.
    const bool disk_full = reason == vx::kDiskFullSentence;
    return without_nothing_saved(reason) + " The import stopped part-way: " + *stays +
           (disk_full ? ", and once there is room, importing the backup again adds the rest."
                      : ", and importing the backup again adds the rest.");
  }

  // Every file opened with the one passphrase and read to its trailer; only the chosen file's failure ends it.
  std::vector<Checked> check() {
    phase("checking");
    if (request_.paths.empty()) throw Failed{"Choose a backup file to import."};
    std::vector<Checked> files;
    const std::uint64_t total = request_.paths.size();
    progress_({0, total});
    // Each locked file has its own salt: the keys are derived side by side once, for the check and the import.
    if (request_.passphrase) keys_ = DerivedKeys::of_files(request_.paths, *request_.passphrase);
    for (std::size_t i = 0; i < request_.paths.size(); ++i) {
      const fs::path& path = request_.paths[i];
      const std::string name = path.filename().string();
      try {
        // The items are dropped here and the callback serves only to allow a stop. What counts is
        // the returned manifest and counts, used for the order, the chain check and the progress
        // total.
        auto verified = backup_data::read_items_upto(open_unlocked(path, request_.passphrase, &keys_, &CANCEL),
                                                     [&](Item&&) { stop_check(); });
        files.push_back({path, name, std::move(verified)});
      } catch (const BackupError& e) {
        // Passed on untouched, since a stop would otherwise be reported as an unreadable file.
        if (e.kind() == BackupError::Kind::Cancelled) throw;
        // This also guarantees that the returned list holds at least the chosen file, which
        // `newest_of` relies on. A later file that fails becomes a gap in the report and the
        // import goes on without it.
        if (i == 0) throw Failed{e.sentence(), false, passphrase_fault(e)};
        report_.gaps.push_back(unreadable_gap(name, e.sentence()));
      }
      progress_({i + 1, total});
    }
    // Sequence number first, creation time only between equal numbers: number 2 follows number 1
    // even if its clock time is earlier. Full ties keep the order of the request.
    std::stable_sort(files.begin(), files.end(), [](const Checked& a, const Checked& b) {
      const auto &x = a.verified.manifest, &y = b.verified.manifest;
      return x.seq != y.seq ? x.seq < y.seq : x.created_unix < y.created_unix;
    });
    std::vector<NamedManifest> named;
    for (const auto& f : files) named.push_back({f.name, f.verified.manifest});
    // A sync-conflict copy is read like the others: whatever rows it holds beyond its twin come back too.
    const auto copies = duplicates(named);
    for (const auto& name : copies)
      report_.gaps.push_back(name +
                             " looks like a second copy of a file that is already in the set (a sync conflict copy); "
                             "what it holds beyond that file is imported too.");
    // Copies leave only the list given to the chain check, where a second file with the same place
    // would disturb the sequence. They stay in `files` and are imported.
    std::erase_if(named, [&](const NamedManifest& f) {
      return std::find(copies.begin(), copies.end(), f.name) != copies.end();
    });
    // Notices about the chain are added to the gaps and do not stop the import.
    Chain chain = check_chain(named);
    report_.gaps.insert(report_.gaps.end(), chain.notices.begin(), chain.notices.end());
    return files;
  }

  // The newest file by creation time gives the stores that every file carries whole.
  static std::size_t newest_of(const std::vector<Checked>& files) {
    std::size_t newest = 0;
    // Compares times rather than taking the last file, because the list is sorted by sequence
    // number first. On equal times the later position wins: 100, 200, 200 gives index 2.
    for (std::size_t i = 1; i < files.size(); ++i)
      if (files[i].verified.manifest.created_unix >= files[newest].verified.manifest.created_unix) newest = i;
    return newest;
  }

  // The total is raised when more items arrive than were counted, so progress never exceeds it:
  // the 11th item of 10 is sent as 11 of 11.
  void item_done() {
    ++done_;
    progress_({done_, std::max(done_, total_)});
  }

  void add(const std::vector<Checked>& files) {
    phase("adding");
    const std::size_t newest = newest_of(files);
    // Two files with 300 and 20 rows, the newest also holding 5 prompts, give a total of 325.
    for (std::size_t i = 0; i < files.size(); ++i) total_ += rows_of(files[i].verified.counts);
    total_ += whole_items_of(files[newest].verified.counts);
    progress_({0, total_});

    auto stores = backup_data::open_backup_stores(data_dir_, true);
    stop_check();  // opening the stores may have waited for another connection
    WholeStores whole;
    {
      // The transactions span all files, so a stop or fault in any of them comes before the first
      // commit. Notes live in the history store, so asking for notes alone opens that transaction
      // too.
      std::optional<sql::WriteTransaction> history, archive;
      if (request_.history || request_.notes) history.emplace(stores.history.get());
      if (request_.history) archive.emplace(stores.archive.get());
      // Read once, with the transaction already open, and then handed to each history row and note
      // that is added.
      if (history) known_ = KnownRows::read(stores.history.get());
      for (std::size_t i = 0; i < files.size(); ++i) {
        // Older files get no place to gather into, so `take` drops their prompts, words, tasks and
        // conversations.
        const bool take_whole = i == newest;
        stop_check();
        // The first pass used up its reader, so the file is opened again, this time with the keys
        // already derived.
        auto file = open_unlocked(files[i].path, request_.passphrase, &keys_, &CANCEL);
        backup_data::read_items_upto(std::move(file), [&](Item&& item) {
          stop_check();
          take(stores, std::move(item), take_whole ? &whole : nullptr);
        });
      }
      // Each count moves to `kept_` right after its own commit. If the archive commit then fails,
      // the history and notes already committed are still named in the message.
      commit(history);
      kept_.history_added = report_.history_added;
      kept_.notes_added = report_.notes_added;
      commit(archive);
      kept_.archive_added = report_.archive_added;
    }
    // Counts the files that passed the check, copies included; skipped ones appear only in the
    // gaps.
    report_.files = files.size();
    if (request_.prompts && stores.prompts && !whole.prompts.empty()) {
      // `kept_` and `started_` change only after the merge returns, so a throw inside it claims no
      // prompts as kept.
      merge_prompts(stores.prompts.get(), data_dir_, whole, [&] { each_whole_item(); }, report_);
      kept_.prompts_added = report_.prompts_added;
      started_ = true;
    }
    if (request_.words && (!whole.snippets.empty() || !whole.vocabulary.empty())) {
      stop_check();
      // No count is copied to `kept_` here, because `what_stands_after` takes the word counts from
      // `report_`.
      merge_words(data_dir_, whole, report_);
      started_ = true;
    }
    if (request_.tasks && stores.tasks) {
      stop_check();
      merge_tasks(stores.tasks.get(), whole.tasks, [&] { each_whole_item(); }, report_);
      kept_.tasks_added = report_.tasks_added;
      started_ = true;
      // Called after the merge so that the listener finds the imported tasks in the store. It also
      // runs when the merge added none.
      if (tasks_changed_) tasks_changed_(stores.tasks.get());
    }
    if (request_.conversations && stores.assistant &&
        (!whole.assistant.conversations.empty() || !whole.assistant.profile.empty())) {
      stop_check();
      // This merge returns its counts instead of filling the report, and it reports no single
      // steps to the progress.
      auto counts = assistant_store::merge(stores.assistant.get(), whole.assistant);
      report_.conversations_added = counts.added;
      report_.conversations_already_here = counts.already_here;
      kept_.conversations_added = counts.added;
      started_ = true;
    }
  }

  void each_whole_item() {
    stop_check();
    item_done();
  }

  // An empty optional means the store was not asked for. `started_` is set only after the commit
  // returns, so a failed commit does not count as a change.
  void commit(std::optional<sql::WriteTransaction>& transaction) {
    if (!transaction) return;
    transaction->commit();
    started_ = true;
  }

  // One item read back from a file: rows go to their store at once, the whole stores of the newest file are
  // gathered for after the rows.
  void take(const backup_data::BackupStores& stores, Item&& item, WholeStores* whole) {
    // The item is counted even when its kind was not asked for, because the total includes all
    // rows of each file.
    if (auto h = std::get_if<backup_data::HistoryItem>(&item)) {
      if (request_.history) add_history_row(stores.history.get(), *h, request_.audio, known_, report_);
      return item_done();
    }
    if (auto a = std::get_if<backup_data::ArchiveItem>(&item)) {
      if (request_.history) add_archive_row(stores.archive.get(), *a, request_.audio, report_);
      return item_done();
    }
    if (auto n = std::get_if<backup_data::NoteItem>(&item)) {
      if (request_.notes) add_note(stores.history.get(), *n, request_.audio, known_, report_);
      return item_done();
    }
    // Past this point only the kinds gathered whole remain. They are not counted here; the merges
    // count prompts and tasks as they go.
    if (!whole) return;
    std::visit(
        [&](auto&& value) {
          using T = std::decay_t<decltype(value)>;
          // Chosen at compile time, as each branch compiles only for its own type; a type without
          // a branch is ignored. Lists grow with each item, while the planning and the profile
          // keep the last one and a picture replaces an earlier one of the same name.
          if constexpr (std::is_same_v<T, prompts::Prompt>) whole->prompts.push_back(std::move(value));
          else if constexpr (std::is_same_v<T, backup_data::PictureItem>)
            whole->pictures[value.name] = std::move(value.bytes);
          else if constexpr (std::is_same_v<T, backup_data::SnippetsItem>)
            whole->snippets.insert(whole->snippets.end(), value.rows.begin(), value.rows.end());
          else if constexpr (std::is_same_v<T, backup_data::VocabularyItem>)
            whole->vocabulary.insert(whole->vocabulary.end(), value.terms.begin(), value.terms.end());
          else if constexpr (std::is_same_v<T, backup_data::TaskCategoryRow>)
            whole->tasks.categories.push_back(std::move(value));
          else if constexpr (std::is_same_v<T, backup_data::TaskRow>) whole->tasks.tasks.push_back(std::move(value));
          else if constexpr (std::is_same_v<T, backup_data::TaskPlanning>) whole->tasks.planning = std::move(value);
          else if constexpr (std::is_same_v<T, backup_data::TaskGoalTagRow>)
            whole->tasks.goal_tags.push_back(std::move(value));
          else if constexpr (std::is_same_v<T, assistant_store::ConversationRecord>)
            whole->assistant.conversations.push_back(std::move(value));
          else if constexpr (std::is_same_v<T, backup_data::ProfileItem>)
            whole->assistant.profile = std::move(value.entries);
        },
        std::move(item));
  }

  void finish() {
    // The count can end below the total, for instance when tasks were not asked for or
    // conversations were merged, so the full total is sent before the closing event.
    progress_({total_, total_});
    vx::log_line("restore", fmt::format("finished: {} files, {} dictations, {} archive entries, {} notes, {} prompts, "
                                        "{} tasks and {} conversations added",
                                        report_.files, report_.history_added, report_.archive_added,
                                        report_.notes_added, report_.prompts_added, report_.tasks_added,
                                        report_.conversations_added));
    emit_("restore-finished", report_json(report_));
  }

  // `started` tells the receiver whether any store was already changed, which the message alone
  // would not give in a form code can test.
  void fail(const Failed& failed) {
    vx::log_line("restore", "failed: " + failed.message);
    emit_("restore-failed", {{"message", failed.message},
                             {"cancelled", failed.cancelled},
                             {"wrongPassphrase", failed.wrong_passphrase},
                             {"started", started_}});
  }

  const fs::path& data_dir_;
  const RestoreRequest& request_;
  // Filled by `check` when there is a passphrase and used again by `add`; empty otherwise.
  DerivedKeys keys_;
  const EmitFn& emit_;
  const TasksChangedFn& tasks_changed_;
  ThrottledProgress progress_;
  RestoreReport report_;
  RestoreReport kept_;  // the counts of the steps written whole
  KnownRows known_;
  // Counted during the adding phase only; `check` reports its progress in files with numbers of
  // its own.
  std::uint64_t done_ = 0, total_ = 0;
  bool started_ = false;
};

}  // namespace

// Each pair begins with a string, so the library builds an object from the list, and the ordered
// type keeps the keys as listed.
vx::ordered_json report_json(const RestoreReport& r) {
  return {{"files", r.files},
          {"historyAdded", r.history_added},
          {"historyAlreadyHere", r.history_already_here},
          {"archiveAdded", r.archive_added},
          {"archiveAlreadyHere", r.archive_already_here},
          {"notesAdded", r.notes_added},
          {"notesAlreadyHere", r.notes_already_here},
          {"recordingsAdded", r.recordings_added},
          {"promptsAdded", r.prompts_added},
          {"promptsAlreadyHere", r.prompts_already_here},
          {"picturesAdded", r.pictures_added},
          {"snippetsAdded", r.snippets_added},
          {"vocabularyAdded", r.vocabulary_added},
          {"tasksAdded", r.tasks_added},
          {"tasksAlreadyHere", r.tasks_already_here},
          {"categoriesAdded", r.categories_added},
          {"goalsAdded", r.goals_added},
          {"conversationsAdded", r.conversations_added},
          {"conversationsAlreadyHere", r.conversations_already_here},
          {"gaps", r.gaps}};
}

// Runs to the end on the calling thread and returns nothing: the outcome arrives through `emit`.
// The temporary object refers to the arguments only for the length of this call.
void restore_set(const fs::path& data_dir, const RestoreRequest& request, const EmitFn& emit,
                 const TasksChangedFn& tasks_changed) {
  Restore(data_dir, request, emit, tasks_changed).run();
}

}  // namespace backup_run
