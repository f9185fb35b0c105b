/*
 * Serves the built-in page files from compiled-in tables. A path is matched exactly, its entry is
 * unpacked with Brotli on every lookup, and the content type comes from the ending of the name
 * alone.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

namespace assets {

std::optional<vx::Bytes> lookup(std::string_view path) {
  for (size_t i = 0; i < kEntryCount; ++i) {
    if (path != kEntries[i].path) continue;
    vx::Bytes out;
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    size_t available_in = kEntries[i].size;
    const uint8_t* next_in = kEntries[i].data;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    uint8_t buffer[65536];
    // Each round empties the 64 KiB buffer into out while the decoder moves next_in on by itself:
    // 150,000 bytes take rounds of 65,536, 65,536 and 18,928.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      size_t available_out = sizeof buffer;
      uint8_t* next_out = buffer;
      result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
      out.insert(out.end(), buffer, next_out);
    }
    BrotliDecoderDestroyInstance(state);
    // An entry that is cut short ends the loop asking for more input; its partial output is
    // dropped and the caller sees the same nullopt as for an unknown path.
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::vector<std::string> paths() {
  std::vector<std::string> out;
  for (size_t i = 0; i < kEntryCount; ++i) out.emplace_back(kEntries[i].path);
  return out;
}

std::vector<std::string> script_hashes() {
  std::vector<std::string> out;
  for (size_t i = 0; i < kScriptHashCount; ++i) out.emplace_back(kScriptHashes[i]);
  return out;
}

std::vector<std::string> inline_script_hashes(std::string_view) { return {}; }

std::string mime_type(std::string_view path) {
  auto ends = [&](std::string_view suffix) {
    // The length check comes first, because the subtraction would wrap round for a path shorter
    // than the suffix.
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".webp")) return "image/webp";
  if (ends(".png")) return "image/png";
  if (ends(".txt")) return "text/plain; charset=utf-8";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace assets
