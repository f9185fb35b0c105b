/*
 * Gathers the facts of one chosen backup and of the set around it. The chosen header gives the set
 * id, the folder's files with that id make the set, and each manifest is then read. Duplicates are
 * taken out before check_chain looks for gaps, since a repeated number would itself look like a
 * break. A locked file without a passphrase ends early with header facts and the file list. A
 * BackupError in another file of the set becomes a sentence in the gaps, while one in the chosen
 * file is thrown.
 */
#include "backup/backup_run_inspect.hpp"

#include <algorithm>

#include "backup/backup_run_create.hpp"
#include "backup/backup_run_files.hpp"
#include "backup/backup_run_keys.hpp"
#include "backup/backup_run_list.hpp"
#include "common/files.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;
using backup_data::Counts;
using backup_data::Manifest;
using vx::or_null;

// Without then_name, files equal in seq and creation time keep their incoming order, because the
// sort is stable.
void by_seq_then_created(std::vector<NamedManifest>& files, bool then_name) {
  std::stable_sort(files.begin(), files.end(), [then_name](const NamedManifest& a, const NamedManifest& b) {
    if (a.manifest.seq != b.manifest.seq) return a.manifest.seq < b.manifest.seq;
    if (a.manifest.created_unix != b.manifest.created_unix) return a.manifest.created_unix < b.manifest.created_unix;
    return then_name && a.name < b.name;
  });
}

// Compares spelling only and never asks the disk: "a/./b" equals "a/b", but a link and its target
// differ.
bool same_file(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

// Rows add up over a set (each update carries only newer rows); the whole stores are in every file.
void add_up(Counts& total, const Counts& file) {
  total.history += file.history;
  total.history_audio += file.history_audio;
  total.archive += file.archive;
  total.archive_audio += file.archive_audio;
  total.notes += file.notes;
  total.notes_audio += file.notes_audio;
  total.audio_bytes += file.audio_bytes;
  // The largest count wins, not the newest: prompts of 7 and then 5 stay 7, while history of 7 and
  // then 5 gives 12.
  for (auto member : {&Counts::prompts, &Counts::snippets, &Counts::vocabulary, &Counts::tasks,
                      &Counts::task_categories, &Counts::goals, &Counts::reminders, &Counts::conversations})
    total.*member = std::max(total.*member, file.*member);
}

vx::ordered_json set_file_json(const SetFile& f) {
  return {{"path", f.path_text}, {"name", f.name},         {"bytes", f.bytes}, {"createdUnix", f.created_unix},
          {"kind", or_null(f.kind)}, {"seq", or_null(f.seq)}, {"readable", f.readable}};
}

// Null says the counts are not known, which a row of zeros would not.
vx::ordered_json counts_or_null(const std::optional<Counts>& counts) {
  return counts ? backup_data::counts_json(*counts) : vx::ordered_json(nullptr);
}

}  // namespace

std::string unreadable_gap(const std::string& name, const std::string& sentence) {
  return name + " could not be read (" + sentence + "), so it will be left out.";
}

// The first file of each seq stays and the later ones are named: seq 0, 1, 1, 1 gives the last two
// names. The list is taken by value, so sorting it leaves the caller's order alone.
std::vector<std::string> duplicates(std::vector<NamedManifest> files) {
  by_seq_then_created(files, true);
  std::vector<std::string> out;
  for (std::size_t i = 1; i < files.size(); ++i)
    if (files[i].manifest.seq == files[i - 1].manifest.seq) out.push_back(files[i].name);
  return out;
}

// Expects a list without duplicates: two files with seq 2 would be told as a gap, since 2 is not 2
// + 1. An empty list gives no notices.
Chain check_chain(std::vector<NamedManifest> files) {
  by_seq_then_created(files, false);
  Chain chain;
  for (const auto& f : files) {
    if (f.manifest.is_update())
      ++chain.updates;
    else
      chain.base_present = true;
  }
  if (!files.empty() && !chain.base_present)
    chain.notices.push_back(
        "The full backup these updates follow is not in this folder, so only what the updates hold can come back.");
  for (std::size_t i = 1; i < files.size(); ++i) {
    const Manifest& earlier = files[i - 1].manifest;
    const Manifest& later = files[i].manifest;
    // With seq 0, 1, 3 the last pair fails, as 3 is not 1 + 1, and one sentence names those two
    // files.
    const bool seq_gap = later.seq != earlier.seq + 1;
    // Even with consecutive numbers, an update that starts elsewhere than the earlier file ended
    // is a break. Files lacking either mark are judged by seq alone.
    const bool marks_gap = earlier.upto && later.since && !(*earlier.upto == *later.since);
    if (seq_gap || marks_gap)
      chain.notices.push_back("An update is missing between " + files[i - 1].name + " and " + files[i].name +
                              ". What they hold is still imported.");
  }
  return chain;
}

vx::ordered_json file_info_json(const FileInfo& info) {
  vx::ordered_json files = vx::ordered_json::array();
  for (const auto& f : info.set.files) files.push_back(set_file_json(f));
  vx::ordered_json set{{"files", files},
                       {"totalBytes", info.set.total_bytes},
                       {"updates", or_null(info.set.updates)},
                       {"basePresent", or_null(info.set.base_present)},
                       {"gaps", info.set.gaps}};
  return {{"protected", info.is_protected},
          {"locked", info.locked},
          {"createdUnix", info.created_unix},
          {"appVersion", or_null(info.app_version)},
          {"includesAudio", or_null(info.includes_audio)},
          {"counts", counts_or_null(info.counts)},
          {"fileCounts", counts_or_null(info.file_counts)},
          {"set", set}};
}

FileInfo inspect_file(const fs::path& path, const std::optional<std::string>& passphrase) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);  // a FIFO or a link under a backup's name never blocks
  if (!file) throw BackupError::io(describe(error));
  // Read before the file is moved into the source below; needed when the folder listing does not
  // hold this file.
  const std::uint64_t own_size = std::uint64_t(file->info().st_size);
  auto locked = backup_crypto::read_header(std::make_unique<backup_crypto::FileSource>(std::move(*file)));
  const std::string set_id = backup_data::hex(locked.set_id);

  std::vector<BackupFile> listed;
  for (auto& f : list_backups(path.parent_path()))
    if (f.set_id == set_id) listed.push_back(std::move(f));
  set_listing(listed);

  FileInfo info;
  info.is_protected = locked.locked;
  info.created_unix = std::int64_t(locked.created);
  for (const auto& f : listed)
    info.set.files.push_back({f.path, f.path_text, f.name, f.bytes, f.created_unix, {}, {}, true});
  const bool listed_itself =
      std::any_of(listed.begin(), listed.end(), [&](const BackupFile& f) { return same_file(f.path, path); });
  // The set must hold the file that was asked about even when the listing passed over it. Its
  // entry has creation time 0; the header's time is in info.created_unix.
  if (!listed_itself)
    info.set.files.push_back({path, path_text(path), lossy_utf8(path.filename().string()), own_size, 0, {}, {}, true});
  for (const auto& f : info.set.files) info.set.total_bytes += f.bytes;

  // No manifest can be read yet, so counts, updates and base_present stay empty and go out as
  // null.
  if (!passphrase && locked.locked) {
    info.locked = true;
    return info;
  }
  const std::optional<std::string_view> key = passphrase ? std::optional<std::string_view>(*passphrase) : std::nullopt;
  // Every locked file of the set needs its own derivation: they run side by side before any is opened.
  DerivedKeys keys;
  if (passphrase && locked.locked) {
    std::vector<fs::path> paths;
    for (const auto& entry : info.set.files) paths.push_back(entry.path);
    keys = DerivedKeys::of_files(paths, *passphrase);
  }
  // std::move is only a cast here, so keys.find still sees the whole header before unlock runs. A
  // failure is not caught: without its own manifest the chosen file has nothing to show.
  const Manifest own = backup_data::inspect(std::move(locked).unlock(key, key ? keys.find(locked, *key) : nullptr));

  // Runs in step with info.set.files: index i means the same file in both. An empty manifest is
  // pushed too, and neither list may be sorted or shortened before the last usable() call.
  std::vector<std::optional<Manifest>> manifests;
  for (auto& entry : info.set.files) {
    std::optional<Manifest> manifest;
    if (same_file(entry.path, path)) {
      manifest = own;
    } else {
      try {
        manifest = backup_data::inspect(open_unlocked(entry.path, key, &keys));
      } catch (const BackupError& e) {
        info.set.gaps.push_back(unreadable_gap(entry.name, e.sentence()));
      }
    }
    if (manifest) {
      entry.kind = manifest->kind;
      entry.seq = manifest->seq;
    } else {
      entry.readable = false;
    }
    manifests.push_back(std::move(manifest));
  }

  // Called twice, because the duplicate pass between the calls clears `readable` on some entries.
  auto usable = [&] {
    std::vector<NamedManifest> out;
    for (std::size_t i = 0; i < info.set.files.size(); ++i)
      if (info.set.files[i].readable && manifests[i]) out.push_back({info.set.files[i].name, *manifests[i]});
    return out;
  };
  for (const auto& name : duplicates(usable())) {
    for (auto& entry : info.set.files) {
      // Marks one entry for each reported name; an entry already marked is passed over.
      if (entry.readable && entry.name == name) {
        entry.readable = false;
        break;
      }
    }
    info.set.gaps.push_back(name +
                            " looks like a second copy of a file that is already in the set (a sync conflict copy), "
                            "so it is left out.");
  }
  const auto remaining = usable();
  Chain chain = check_chain(remaining);
  info.set.gaps.insert(info.set.gaps.end(), chain.notices.begin(), chain.notices.end());
  info.set.updates = chain.updates;
  info.set.base_present = chain.base_present;

  Counts total;
  // Only files that were readable and not duplicates count towards the total.
  for (const auto& f : remaining) add_up(total, f.manifest.approx);
  info.counts = total;
  // These are the chosen file's own counts, kept even if it was left out of the total as a second
  // copy.
  info.file_counts = own.approx;
  info.app_version = own.app_version;
  info.includes_audio = own.includes_audio;
  return info;
}

}  // namespace backup_run
