#pragma once
// Prompt pictures: files in the folder "prompt-images" of the data folder, named after a 64-bit FNV-1a hash of
// their bytes, so a picture stored twice is one file and a stored name always means the same bytes. The store
// keeps only the names; the pages show them through the shells' asset protocol.
//
// A picture is stored before any prompt names it (the editor stores it when it is chosen and names it at the
// save), so the prune that the Prompts page runs from any window must spare a picture being chosen: a file stored
// or named within the last hour is no candidate, and storing, naming and pruning take one lock so that a sweep
// never removes a file between its check and another call's use of it.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"

namespace prompts {

inline constexpr const char* kImageFolder = "prompt-images";
inline constexpr std::uint64_t kImageLimit = 10 * 1024 * 1024;
// How long a stored or named picture is spared by the prune, whatever the store holds.
inline constexpr std::chrono::hours kFreshImageGrace{1};
inline constexpr const char* kMissingImage = "That picture is no longer stored. Choose it again.";

enum class ImageKind { Png, Jpeg, Webp };

std::optional<ImageKind> sniff_image(std::string_view bytes);
const char* image_ending(ImageKind kind);
const char* image_content_type(std::string_view name);  // by the name's ending
std::string image_name(std::string_view bytes, ImageKind kind);
bool is_image_name(std::string_view name);
// A picture value that is a web address ("http://" or "https://", any case) rather than a stored name.
bool is_web_link(std::string_view value);

std::filesystem::path prompt_image_dir_path();
// Stores the bytes under their name (written once, marked fresh again when it is already there); a file of that
// name holding other bytes is refused.
std::string store_image(const std::filesystem::path& folder, std::string_view bytes);
// A file the person chose, checked for size and kind before it is read whole.
vx::Bytes read_image_source(const std::filesystem::path& path);
// The bytes of a stored picture for the asset protocol; nothing unless the name is a stored picture name.
std::optional<vx::Bytes> stored_image(const std::filesystem::path& folder, std::string_view name);

std::optional<std::string> cached_image(sqlite3* db, const std::filesystem::path& folder, const std::string& url);
void remember_image(sqlite3* db, const std::string& url, const std::string& name);
// Deletes the stored pictures that are not in use and were not stored or named within the grace.
int prune_images(const std::filesystem::path& folder, const std::set<std::string>& in_use);
// Before a save that names these pictures (web addresses and empty values aside): refuses with kMissingImage when
// one is not stored, and marks the others fresh so that a prune already under way spares them.
void hold_named_images(const std::filesystem::path& folder, const std::vector<std::string>& names);

}  // namespace prompts
