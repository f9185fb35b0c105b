#pragma once
// Adding what a backup holds to the live stores, only where it is missing. Each function works inside the
// transaction its caller holds (or opens its own where it says so) and counts into the restore's report; a
// stop, seen through `check`, throws Cancelled and leaves that transaction to be rolled back.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "assistant/store/assistant_store.hpp"
#include "backup/backup_data.hpp"
#include "backup/backup_run_restore.hpp"
#include "library/prompts.hpp"

namespace backup_run {

// The stores a backup carries whole, as the newest file of the set holds them.
struct WholeStores {
  std::vector<prompts::Prompt> prompts;
  std::map<std::string, vx::Bytes> pictures;  // by name
  std::vector<backup_data::SnippetRow> snippets;
  std::vector<std::string> vocabulary;
  backup_data::TaskStore tasks;
  assistant_store::AssistantStore assistant;
};

using StopCheck = std::function<void()>;  // throws BackupError::cancelled() once a stop was asked for

// The dictations and notes the history database holds, read once inside the restore's transaction and kept up to
// date as rows are added, so that each row's check costs no search of the table.
struct KnownRows {
  std::unordered_set<std::string> dictations;  // timestamp and text
  std::unordered_set<std::string> scrubbed;    // timestamps of scrubbed dictations
  std::unordered_set<std::string> notes;       // createdAt and body
  static KnownRows read(sqlite3* history);
};

// One row of history, the archive or notes; its recording comes along only with `audio`.
void add_history_row(sqlite3* db, const backup_data::HistoryItem& item, bool audio, KnownRows& known,
                     RestoreReport& report);
void add_archive_row(sqlite3* db, const backup_data::ArchiveItem& item, bool audio, RestoreReport& report);
void add_note(sqlite3* db, const backup_data::NoteItem& item, bool audio, KnownRows& known, RestoreReport& report);

// The personal prompts in one transaction of their own, each picture they name stored by its content.
void merge_prompts(sqlite3* db, const std::filesystem::path& data_dir, const WholeStores& whole,
                   const StopCheck& check, RestoreReport& report);
// Snippets by trigger and vocabulary terms; each file that changes is first copied as it is into
// "before-restore/latest/", and a file that cannot be read is left alone with a gap in the report.
void merge_words(const std::filesystem::path& data_dir, const WholeStores& whole, RestoreReport& report);
// The task store in one BEGIN IMMEDIATE transaction of its own.
void merge_tasks(sqlite3* db, const backup_data::TaskStore& store, const StopCheck& check, RestoreReport& report);

}  // namespace backup_run
