#pragma once
// Inspecting a backup file for the import screen: its facts from the header and the manifest, and the set it
// belongs to (the files of its folder with the same set id), with a sentence for every file of the set that
// cannot be used and for every gap in the chain of updates. Only headers and first records are read; a full
// check happens when the import runs. Nothing is written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/backup_data.hpp"
#include "common/json.hpp"

namespace backup_run {

struct SetFile {
  std::filesystem::path path;
  std::string path_text, name;
  std::uint64_t bytes = 0;
  std::int64_t created_unix = 0;
  std::optional<std::string> kind;
  std::optional<std::uint32_t> seq;
  bool readable = true;
};

struct SetInfo {
  std::vector<SetFile> files;
  std::uint64_t total_bytes = 0;
  std::optional<std::uint32_t> updates;
  std::optional<bool> base_present;
  std::vector<std::string> gaps;
};

struct FileInfo {
  bool is_protected = false;
  bool locked = false;
  std::int64_t created_unix = 0;
  std::optional<std::string> app_version;
  std::optional<bool> includes_audio;
  std::optional<backup_data::Counts> counts, file_counts;
  SetInfo set;
};

vx::ordered_json file_info_json(const FileInfo& info);

FileInfo inspect_file(const std::filesystem::path& path, const std::optional<std::string>& passphrase);

// The sentence for a file of the set that cannot be used.
std::string unreadable_gap(const std::string& name, const std::string& sentence);

// One readable file of a set, as the set checks see it.
struct NamedManifest {
  std::string name;
  backup_data::Manifest manifest;
};

// The names of files whose "seq" another file before them (by seq, createdUnix, name) already has.
std::vector<std::string> duplicates(std::vector<NamedManifest> files);

struct Chain {
  std::vector<std::string> notices;
  std::uint32_t updates = 0;
  bool base_present = false;
};
Chain check_chain(std::vector<NamedManifest> files);

}  // namespace backup_run
