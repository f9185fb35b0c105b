/*
 * Turns a folder into a sorted list of backup files and turns an entry into JSON. Each directory
 * entry passes a name check, then is opened once, and its header bytes are parsed from memory; an
 * entry that fails a step is dropped without an error. The search for the newest locked backup
 * rests on the newest-first order of that list.
 */
#include "backup/backup_run_list.hpp"

#include <algorithm>

#include "backup/base/backup_crypto.hpp"
#include "backup/backup_run_files.hpp"
#include "common/files.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;

// Takes the extension in either letter case, so "a.VXBackup" passes. Bytes from 0x80 up are
// refused before tolower, which could treat them by locale.
bool is_backup_name(const fs::path& path) {
  std::string extension = path.extension().string();  // ".vxbackup", empty for a name whose only dot leads
  if (extension.size() != 9) return false;
  std::string wanted = ".vxbackup";
  for (size_t i = 0; i < extension.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(extension[i]);
    if (c >= 0x80 || std::tolower(c) != wanted[i]) return false;
  }
  return true;
}

// A file shorter than a header gives none, as does a read error.
std::optional<backup_crypto::Header> read_header_bytes(vx::RegularFile& file) {
  backup_crypto::Header header{};
  try {
    if (file.read_fully(header.data(), header.size()) != header.size()) return std::nullopt;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  return header;
}

// The high half of each byte comes first: 0x0A becomes "0a".
std::string hex(const backup_crypto::SetId& id) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto byte : id) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::optional<BackupFile> describe_file(const fs::path& path) {
  std::error_code error;
  auto opened = vx::open_regular_file(path, error);  // a FIFO, a device or a link is no backup file
  if (!opened) return std::nullopt;
  auto header = read_header_bytes(*opened);
  if (!header) return std::nullopt;
  // Size and time come from the file already open, so they belong to the same file as the header
  // even if the path is replaced meanwhile.
  const struct stat& info = opened->info();
  backup_crypto::LockedBackup backup;
  try {
    backup = backup_crypto::read_header(std::make_unique<backup_crypto::SliceSource>(header->data(), header->size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  BackupFile file;
  file.path = path;
  file.path_text = lossy_utf8(path.string());
  file.name = lossy_utf8(path.filename().string());
  file.bytes = std::uint64_t(info.st_size);
  // A time before 1970 is shown as 0.
  file.modified_unix = info.st_mtim.tv_sec < 0 ? 0 : std::int64_t(info.st_mtim.tv_sec);
  file.created_unix = std::int64_t(backup.created);
  file.is_protected = backup.locked;
  file.set_id = hex(backup.set_id);
  return file;
}

}  // namespace

bool listed_before(const BackupFile& a, const BackupFile& b) {
  if (a.created_unix != b.created_unix) return a.created_unix > b.created_unix;
  return a.path.filename().string() > b.path.filename().string();  // byte order: std::string compares as char
}

// Files created at 100 named "b" and "a" and one created at 50 named "c" end up as c, a, b.
void set_listing(std::vector<BackupFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const BackupFile& a, const BackupFile& b) {
    if (a.created_unix != b.created_unix) return a.created_unix < b.created_unix;
    return a.path.filename().string() < b.path.filename().string();
  });
}

std::vector<BackupFile> list_backups(const fs::path& folder) {
  std::vector<BackupFile> files;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error || folder.empty()) return files;
  // An error part-way ends the listing but keeps the files found so far.
  for (auto it = fs::begin(entries); it != fs::end(entries); it.increment(error)) {
    if (error) break;
    if (!is_backup_name(it->path())) continue;
    if (auto file = describe_file(it->path())) files.push_back(std::move(*file));
  }
  // The directory hands out its entries in no set order, so the sort is what makes the result
  // repeatable.
  std::stable_sort(files.begin(), files.end(), listed_before);
  return files;
}

vx::ordered_json backup_file_json(const BackupFile& file) {
  vx::ordered_json out;
  out["path"] = file.path_text;
  out["name"] = file.name;
  out["bytes"] = file.bytes;
  out["modifiedUnix"] = file.modified_unix;
  out["createdUnix"] = file.created_unix;
  out["protected"] = file.is_protected;
  out["setId"] = file.set_id;
  return out;
}

std::optional<BackupFile> newest_locked_backup(const Prefs& prefs) {
  if (!prefs.configured || !prefs.is_protected || !prefs.folder) return std::nullopt;
  // The first locked file in newest-first order is the newest one; newer files without a
  // passphrase are passed over.
  for (auto& file : list_backups(*prefs.folder))
    if (file.is_protected) return file;
  return std::nullopt;
}

}  // namespace backup_run
