/*
 * Keeps prompt pictures as files in one folder, each named after a hash of its bytes, so storing
 * the same picture twice yields one file. The leading bytes decide the format, not the name a file
 * came with. Storing, holding and pruning share a lock, and the file's modification time tells the
 * prune which pictures were touched recently and must stay although no prompt names them yet. A
 * table from web address to file name spares repeated downloads; it is only a cache, so its
 * failures count as misses.
 */
#include "library/prompts_pictures.hpp"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"
#include "library/prompts_sql.hpp"
#include "platform/data_folder.hpp"

namespace prompts {
namespace {

std::string system_text(const std::error_code& e) { return vx::error_text(e); }

// The whole file, through the one opener of files others may leave in a folder: a FIFO or a device named like a
// picture would otherwise block the read for good.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::string& failure) {
  try {
    auto bytes = vx::read_text_file(path);
    // A missing file comes back as an empty result rather than an exception, so its error text is
    // made here; callers can rely on failure being set when nothing is returned.
    if (!bytes) failure = vx::error_text(std::make_error_code(std::errc::no_such_file_or_directory));
    return bytes;
  } catch (const std::system_error& error) {
    failure = vx::error_text(error.code());
    return std::nullopt;
  }
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Storing, naming and pruning decide on the folder under this one lock (one Voxmere per data folder).
std::mutex& folder_lock() {
  // A local static is created on first use, so the lock is ready even for a caller that runs
  // during start-up.
  static std::mutex lock;
  return lock;
}

// Marks a stored picture as just stored or named, the mark the prune's grace reads.
void mark_fresh(const std::filesystem::path& path) {
  // A failure here is ignored on purpose: the picture is stored all the same and merely keeps its
  // older time.
  std::error_code ignored;
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), ignored);
}

bool is_fresh(const std::filesystem::directory_entry& entry) {
  std::error_code error;
  auto written = entry.last_write_time(error);
  if (error) return true;  // what cannot be read is not removed on a guess
  return std::filesystem::file_time_type::clock::now() - written < kFreshImageGrace;
}

}  // namespace

// Each length test guards the comparison after it, and input that is too short matches nothing.
// WebP needs both marks, since RIFF alone also opens other formats such as WAV; bytes 4 to 7
// between them hold a size and are skipped.
std::optional<ImageKind> sniff_image(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return ImageKind::Png;
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return ImageKind::Jpeg;
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return ImageKind::Webp;
  return std::nullopt;
}

// The endings must stay in step with is_image_name and image_content_type, or a newly stored
// picture could not be found again.
const char* image_ending(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "png";
    case ImageKind::Jpeg: return "jpg";
    case ImageKind::Webp: return "webp";
  }
  return "png";
}

const char* image_content_type(std::string_view name) {
  if (name.ends_with(".jpg")) return "image/jpeg";
  if (name.ends_with(".webp")) return "image/webp";
  return "image/png";
}

// The name depends only on the bytes and the kind. The arithmetic is unsigned, so the
// multiplication wraps at 64 bits by definition. The hash is not collision-proof, which is why
// store_image compares contents before reusing a name.
std::string image_name(std::string_view bytes, ImageKind kind) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  // Sixteen hex digits and the closing zero byte. The zero padding keeps the length fixed, so a
  // hash of 0x1f still takes all sixteen places that is_image_name expects.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return std::string("p-") + digits + "." + image_ending(kind);
}

// The layout is "p-" at 0, digits at 2 to 17, a dot at 18 and the ending from 19. The shortest
// valid name thus has 22 characters, and the length test keeps the indexing below in range. No
// path separator can pass, so a name that fits stays inside the folder it is joined to.
bool is_image_name(std::string_view name) {
  if (name.size() < 2 + 16 + 1 + 3 || name.substr(0, 2) != "p-") return false;
  for (size_t i = 2; i < 18; ++i)
    if (!is_hex(name[i])) return false;
  if (name[18] != '.') return false;
  std::string_view ending = name.substr(19);
  return ending == "png" || ending == "jpg" || ending == "webp";
}

bool is_web_link(std::string_view value) {
  std::string lower(value.substr(0, 8));
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

std::filesystem::path prompt_image_dir_path() { return data_folder::data_dir() / kImageFolder; }

std::string store_image(const std::filesystem::path& folder, std::string_view bytes) {
  auto kind = sniff_image(bytes);
  if (!kind) throw vx::Failure("That is not a PNG, JPEG or WebP image.");
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw vx::Failure(vx::because("Could not create the image folder", system_text(error)));
  std::string name = image_name(bytes, *kind);
  const auto path = folder / name;
  // Held from the existence check to the end, so a prune cannot delete the file between finding it
  // and marking it fresh.
  std::lock_guard guard(folder_lock());
  if (std::filesystem::exists(path, error)) {
    // Same name, other bytes: a hash collision or a file changed behind our back; never hand out the name.
    std::string failure;
    auto existing = read_file_bytes(path, failure);
    if (!existing) throw vx::Failure(vx::because("Could not save the image", failure));
    if (*existing != bytes) throw vx::Failure("Could not save the image, because another picture already has this name.");
    mark_fresh(path);  // chosen again: a picture being chosen, not an old leftover
    return name;
  }
  try {
    vx::write_file_atomic(path, bytes);
  } catch (const std::system_error& e) {
    throw vx::Failure(vx::not_saved_text(e.code(), "Could not save the image"));
  }
  return name;
}

vx::Bytes read_image_source(const std::filesystem::path& path) {
  std::error_code error;
  // The size is asked for first, so a huge file is refused without being loaded into memory.
  auto size = std::filesystem::file_size(path, error);
  if (error) throw vx::Failure(vx::because("Could not read that file", system_text(error)));
  if (size > kImageLimit)
    throw vx::Failure("That image is " + std::to_string(size / (1024 * 1024)) + " MB. Choose one under 10 MB.");
  std::string failure;
  auto bytes = read_file_bytes(path, failure);
  if (!bytes) throw vx::Failure(vx::because("Could not read that file", failure));
  if (bytes->size() > kImageLimit)  // grew after the size was read
    throw vx::Failure("That image is " + std::to_string(bytes->size() / (1024 * 1024)) +
                      " MB. Choose one under 10 MB.");
  if (!sniff_image(*bytes)) throw vx::Failure("That file is not a PNG, JPEG or WebP image.");
  return vx::Bytes(bytes->begin(), bytes->end());
}

std::optional<vx::Bytes> stored_image(const std::filesystem::path& folder, std::string_view name) {
  // The name is checked before it is joined to the folder, so a value such as "../x.png" never
  // reaches the file system. A bad name, a missing file and an unreadable one all give the same
  // empty answer.
  if (!is_image_name(name)) return std::nullopt;
  std::string failure;
  auto bytes = read_file_bytes(folder / std::string(name), failure);
  if (!bytes) return std::nullopt;
  return vx::Bytes(bytes->begin(), bytes->end());
}

std::optional<std::string> cached_image(sqlite3* db, const std::filesystem::path& folder, const std::string& url) {
  try {
    sql::Statement s(db, "SELECT name FROM library_images WHERE url = ?1");
    s.bind(1, url);
    if (!s.step()) return std::nullopt;
    std::string name = s.text(0);
    std::error_code error;
    // A row alone is not enough: if its file has been pruned or deleted, the answer is a miss and
    // the caller can fetch the picture again.
    if (!is_image_name(name) || !std::filesystem::is_regular_file(folder / name, error)) return std::nullopt;
    return name;
  } catch (const vx::Failure&) {
    return std::nullopt;
  }
}

// A later picture for the same address replaces the earlier name. A database failure is swallowed
// because it costs no more than another download.
void remember_image(sqlite3* db, const std::string& url, const std::string& name) {
  try {
    sql::Statement(db, "INSERT OR REPLACE INTO library_images (url, name) VALUES (?1, ?2)")
        .bind(1, url)
        .bind(2, name)
        .run();
  } catch (const vx::Failure&) {
  }
}

int prune_images(const std::filesystem::path& folder, const std::set<std::string>& in_use) {
  std::lock_guard guard(folder_lock());
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  if (error) return 0;
  int deleted = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    std::string name = it->path().filename().string();
    // A file goes only if it bears a stored picture's name, is not in use and is past the grace
    // period. Other files in the folder are left alone.
    if (!is_image_name(name) || in_use.count(name) || is_fresh(*it)) continue;
    std::error_code removal;
    if (std::filesystem::remove(it->path(), removal)) ++deleted;
  }
  return deleted;
}

// Confirms that each named picture exists and renews its time, so a prune that does not yet see
// the name in use spares it for the grace period. Blank values and web links have no file here and
// are skipped. The first missing picture throws; those before it stay marked.
void hold_named_images(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::lock_guard guard(folder_lock());
  for (const auto& value : names) {
    const std::string name(utf8::trim_white_space(value));
    if (name.empty() || is_web_link(name)) continue;
    std::error_code error;
    if (!is_image_name(name) || !std::filesystem::is_regular_file(folder / name, error))
      throw vx::Failure(kMissingImage);
    mark_fresh(folder / name);
  }
}

}  // namespace prompts
