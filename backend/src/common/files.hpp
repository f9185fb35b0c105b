#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

using Bytes = std::vector<std::uint8_t>;

// The whole file, or nothing when it does not exist; other read errors throw std::system_error.
std::optional<std::string> read_text_file(const std::filesystem::path& path);
std::optional<Bytes> read_binary_file(const std::filesystem::path& path);

// Writes the bytes to "<path>.tmp", flushes them to the disk, renames over the target and flushes the folder,
// so a crash leaves either the old or the new file whole. Throws std::system_error with the system's text.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same through a sibling of the caller's choosing (file formats name theirs); it is removed on failure.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       const std::filesystem::path& temporary);

}  // namespace vx
