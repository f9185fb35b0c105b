#pragma once
// The side-file layer's text functions: every read and write of a small side file ("snippets.json",
// "vocabulary.txt") goes through these two, so that sealing those files later changes no caller. They keep
// the side-file contract: a missing file reads as nothing, text that is not UTF-8 is refused, and a write
// replaces the file whole or leaves the old one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace data_lock {

// The whole file as text, or nothing when it does not exist. Throws vx::Failure with a sentence for the
// person when the file cannot be read or is not valid UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Replaces the file whole (a temporary sibling renamed over it). Throws vx::Failure with a sentence for the
// person when it cannot be written; the old file then stays as it was.
void write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace data_lock
