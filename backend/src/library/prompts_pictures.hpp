#pragma once
// Prompt pictures: files in the folder "prompt-images" of the data folder, named after a 64-bit FNV-1a hash of
// their bytes, so a picture stored twice is one file and a stored name always means the same bytes. The store
// keeps only the names; the pages show them through the shells' asset protocol.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "common/files.hpp"

namespace prompts {

inline constexpr const char* kImageFolder = "prompt-images";
inline constexpr std::uint64_t kImageLimit = 10 * 1024 * 1024;

enum class ImageKind { Png, Jpeg, Webp };

std::optional<ImageKind> sniff_image(std::string_view bytes);
const char* image_ending(ImageKind kind);
const char* image_content_type(std::string_view name);  // by the name's ending
std::string image_name(std::string_view bytes, ImageKind kind);
bool is_image_name(std::string_view name);

std::filesystem::path prompt_image_dir_path();
// Stores the bytes under their name (written once); a file of that name holding other bytes is refused.
std::string store_image(const std::filesystem::path& folder, std::string_view bytes);
// A file the person chose, checked for size and kind before it is read whole.
vx::Bytes read_image_source(const std::filesystem::path& path);
// The bytes of a stored picture for the asset protocol; nothing unless the name is a stored picture name.
std::optional<vx::Bytes> stored_image(const std::filesystem::path& folder, std::string_view name);

std::optional<std::string> cached_image(sqlite3* db, const std::filesystem::path& folder, const std::string& url);
void remember_image(sqlite3* db, const std::string& url, const std::string& name);
int prune_images(const std::filesystem::path& folder, const std::set<std::string>& in_use);

}  // namespace prompts
