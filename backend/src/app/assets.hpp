#pragma once
// The embedded front end: a constant table from path to Brotli-compressed bytes, with the script-src hashes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"

namespace assets {

struct Entry {
  const char* path;
  const unsigned char* data;
  size_t size;
};

// Generated at build time (asset_table.cpp).
extern const Entry kEntries[];
extern const size_t kEntryCount;
extern const char* const kScriptHashes[];
extern const size_t kScriptHashCount;
extern const char* const kBundlePath;

// The uncompressed bytes of an exact path; nothing when absent or when the entry does not decompress.
std::optional<vx::Bytes> lookup(std::string_view path);
std::vector<std::string> paths();
// "'sha256-…'" of "/theme-init.js", then of the script bundle.
std::vector<std::string> script_hashes();
// The inline-script hashes of each page: "/index.html" has none.
std::vector<std::string> inline_script_hashes(std::string_view page);
// The MIME type the shells serve a path with.
std::string mime_type(std::string_view path);

}  // namespace assets
