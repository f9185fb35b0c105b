/*
 * Derives the raw keys of a set's locked files before they are opened, and hands them back by salt
 * and settings. Collecting the distinct salt and settings pairs comes first, then a thread count
 * is chosen, then the helpers and the calling thread draw indexes from one shared counter. A
 * lookup answers only for the passphrase the keys were made with, and a derivation that failed
 * leaves an empty key that is not handed out.
 */
#include "backup/backup_run_keys.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "platform/system_facts.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;

std::optional<backup_crypto::LockedBackup> header_of(const fs::path& path) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);
  if (!file) return std::nullopt;
  try {
    return backup_crypto::read_header(std::make_unique<backup_crypto::FileSource>(std::move(*file)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

vx::SecretBytes text_bytes(std::string_view text) {
  return vx::SecretBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

// With 1 GiB to be had and 65536 KiB per run, half the memory holds 512 / 64 = 8 runs, so 21 files
// on 16 threads get 8. Zero wanted files still give 1.
std::size_t derivations_at_once(std::size_t wanted, std::uint32_t memory_kib) {
  auto& facts = system_facts::facts();
  std::size_t at_once = std::max<std::size_t>(1, facts.logical_threads().value_or(1));
  if (auto free = facts.reusable_memory_bytes()) {
    const std::uint64_t each = std::max<std::uint64_t>(1, std::uint64_t(memory_kib) * 1024);
    at_once = std::min<std::size_t>(at_once, std::max<std::uint64_t>(1, *free / 2 / each));
  } else {
    at_once = 1;  // without a figure for the memory, one at a time as before
  }
  return std::clamp<std::size_t>(wanted, 1, at_once);
}

DerivedKeys DerivedKeys::of_files(const std::vector<fs::path>& paths, std::string_view passphrase) {
  DerivedKeys out;
  out.passphrase_ = text_bytes(passphrase);
  if (passphrase.empty()) return out;
  std::uint32_t most_memory = 0;
  for (const auto& path : paths) {
    auto header = header_of(path);
    if (!header || !header->locked || !backup_crypto::settings_in_range(header->settings)) continue;
    const bool known = std::any_of(out.keys_.begin(), out.keys_.end(), [&](const Key& key) {
      return key.salt == header->salt && key.settings == header->settings;
    });
    if (known) continue;
    // The list must be complete before a thread starts, because the threads hold on to its
    // elements while they write.
    out.keys_.push_back({header->salt, header->settings, {}});
    most_memory = std::max(most_memory, header->settings.memory_kib);
  }
  const std::size_t at_once = derivations_at_once(out.keys_.size(), most_memory);
  std::atomic<std::size_t> next{0};
  auto derive = [&] {
    // The atomic counter gives each index to one thread, so no two threads write the same key and
    // no lock is needed.
    for (std::size_t i; (i = next++) < out.keys_.size();) {
      try {
        out.keys_[i].raw = backup_crypto::derive_raw_key(passphrase, out.keys_[i].salt, out.keys_[i].settings);
      } catch (const std::exception&) {
        // left without a key: opening the file derives again and reports the failure in its words
      }
    }
  };
  std::vector<std::thread> helpers;
  for (std::size_t n = 1; n < at_once; ++n) {
    try {
      helpers.emplace_back(derive);
    } catch (const std::system_error&) {
      break;  // fewer helpers: this thread does the rest
    }
  }
  derive();
  // The helpers use locals of this function by reference, so they must end before it returns.
  for (auto& helper : helpers) helper.join();
  return out;
}

const vx::SecretBytes* DerivedKeys::find(const backup_crypto::LockedBackup& file, std::string_view passphrase) const {
  if (!(text_bytes(passphrase) == passphrase_)) return nullptr;
  for (const auto& key : keys_)
    if (key.salt == file.salt && key.settings == file.settings && key.raw.size() == 32) return &key.raw;
  return nullptr;
}

}  // namespace backup_run
