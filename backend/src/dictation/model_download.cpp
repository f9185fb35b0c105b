/*
 * Fetches a catalogue model over HTTP into a partial file, checks it and renames it to its final
 * name. run_download makes the early refusals and download_entry does the transfer: fetch, verify
 * and install run in that order, and a failure in one of them skips the rest. Failures travel as
 * Stop exceptions that become a "model-error" event, while the application's own stop travels as
 * CutByTheStop and is just logged. The HTTP callbacks do not throw their file errors; they store
 * them in the shared Transfer for fetch to raise.
 */
#include "dictation/model_download.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "common/json_read.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/http_client.hpp"
#include "common/log.hpp"
#include "common/offline_gate.hpp"
#include "dictation/model_catalogue.hpp"
#include "settings/settings.hpp"
#include "common/threads.hpp"

namespace model_download {
namespace {

constexpr std::size_t kHashPiece = 1 << 20;
// One hour, in milliseconds.
constexpr long kTimeoutMs = 3600L * 1000;

// A failed download with the sentence to show for it; download_entry catches it, discards the
// partial file and emits the message. It is unrelated to the application's stop, which is
// CutByTheStop.
struct Stop {
  std::string message;
};
// The application's stop cut the download: it ends with its partial file removed and no event, as nothing failed.
struct CutByTheStop {};

std::string system_text(int error) { return vx::error_text(std::error_code(error, std::generic_category())); }

bool ok_status(long status) { return status >= 200 && status <= 299; }

// Answers 0 when the length is absent or unreadable, which turns off both the percentages and the
// length check. The value must be digits to its end: "120" gives 120, "120x" gives 0.
std::uint64_t content_length(const http_client::Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-length") continue;
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) return length;
  }
  return 0;
}

// Letter case is ignored, so a digest written in capitals still matches the lower-case one from
// sha256_file.
bool same_digest(std::string_view expected, std::string_view computed) {
  if (expected.size() != computed.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(expected[i])) != std::tolower(static_cast<unsigned char>(computed[i])))
      return false;
  return true;
}

// The partial file of one transfer: created when the first 2xx body byte (or the end of an empty body) arrives,
// deleted on every failure.
class PartialFile {
 public:
  explicit PartialFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~PartialFile() { close(); }

  void create() {
    std::error_code error;
    auto file = vx::create_file(path_, error, 0666);  // never written through a FIFO or a link left in its place
    if (!file) throw Stop{vx::error_text(error)};
    fd_ = file->release();
  }
  // Stays true after close, so fetch can tell a finished file from an empty body for which no file
  // was made yet.
  bool created() const { return fd_ >= 0 || closed_; }
  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      // One call may take fewer bytes than offered, so the loop drops what was written and offers
      // the rest; an interrupted call is repeated.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Stop{system_text(errno)};
      bytes.remove_prefix(std::size_t(n));
    }
  }
  void close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    closed_ = true;
  }
  // Closes before removing. A removal error is ignored, so the failure that led here remains the
  // one reported.
  void discard() {
    close();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool closed_ = false;
};

// State shared by the two HTTP callbacks and fetch. `emit` and `part` are references, so both must
// outlive the transfer. A `total` of 0 means the length is unknown, and `last_pct` starting at 0
// means no event is sent for 0 percent.
struct Transfer {
  std::string id;
  const Emit& emit;
  PartialFile& part;
  long status = 0;
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  unsigned last_pct = 0;
  std::optional<Stop> stop;  // a failure of our own side (file) that ended the transfer
};

bool on_head(Transfer& t, long status, const http_client::Headers& headers) {
  t.status = status;
  if (!ok_status(status)) return false;  // the error body is not kept
  t.total = content_length(headers);
  try {
    t.part.create();
  } catch (const Stop& stop) {
    // Kept for fetch, which throws it once the client has given up; returning false ends the
    // transfer.
    t.stop = stop;
    return false;
  }
  return true;
}

bool on_data(Transfer& t, std::string_view chunk) {
  try {
    t.part.write(chunk);
  } catch (const Stop& stop) {
    t.stop = stop;
    return false;
  }
  t.received += chunk.size();
  if (t.total != 0) {
    // Whole percents, rounded down, and an event on a change alone: with a total of 2000, 1010
    // bytes give 50, 1015 give 50 again and stay silent, 1020 give 51.
    unsigned pct = unsigned(t.received * 100 / t.total);
    if (pct != t.last_pct) {
      t.last_pct = pct;
      t.emit("model-progress", {{"id", t.id}, {"pct", pct}});
    }
  }
  return true;
}

std::string incomplete(const Transfer& t) {
  return "Download incomplete: got " + std::to_string(t.received) + " of " + std::to_string(t.total) +
         " bytes. Nothing was saved. Please try again.";
}

// Runs the request to its end and leaves a closed partial file of the announced length, or throws
// Stop or CutByTheStop.
void fetch(Transfer& t, const std::string& url) {
  http_client::Request request;
  request.url = url;
  request.timeout_ms = kTimeoutMs;
  request.on_head = [&t](long status, const http_client::Headers& headers) { return on_head(t, status, headers); };
  request.on_data = [&t](std::string_view chunk) { return on_data(t, chunk); };
  http_client::Response response;
  try {
    response = http_client::send(request);
  } catch (const http_client::TransferFailure& failure) {
    // The order of these tests picks the message. The application's stop comes first, as it is no
    // failure; then our own file error and a refused status, both of which end the transfer from a
    // callback and would otherwise be reported in the client's words.
    if (failure.kind == http_client::FailureKind::Stopped) throw CutByTheStop{};
    if (t.stop) throw *t.stop;
    if (t.status && !ok_status(t.status)) throw Stop{"Download failed (" + http_client::status_text(t.status) + ")"};
    // A body cut short of its announced length is the incomplete download, whatever the client calls it.
    if (failure.kind == http_client::FailureKind::CutShort && t.total != 0 && t.received < t.total)
      throw Stop{incomplete(t)};
    throw Stop{failure.what()};
  } catch (const vx::Failure& failure) {
    throw Stop{failure.what()};
  }
  t.status = response.status;
  if (!ok_status(response.status)) throw Stop{"Download failed (" + http_client::status_text(response.status) + ")"};
  if (!t.part.created()) {  // an empty body: no chunk ever came
    t.total = content_length(response.headers);
    t.part.create();
  }
  t.part.close();
  // Catches a body that is too long as well as one too short; with no announced length there is
  // nothing to compare.
  if (t.total != 0 && t.received != t.total) throw Stop{incomplete(t)};
}

// Compares the file on disk with the entry's digest; an entry that has none passes without being
// read.
void verify(const model_catalogue::ModelSpec& spec, const PartialFile& part) {
  if (!spec.sha256) return;
  std::string computed;
  try {
    computed = sha256_file(part.path());
  } catch (const vx::Failure& failure) {
    // sha256_file throws the same type for a read error and for the application's stop, so the
    // stop flag tells them apart.
    if (vx::stopping()) throw CutByTheStop{};
    throw Stop{std::string("Could not verify the download: ") + failure.what()};
  }
  if (!same_digest(*spec.sha256, computed)) {
    vx::log("models", "{} checksum MISMATCH: expected {}, got {}", spec.id, *spec.sha256, computed);
    throw Stop{
        "This download did not match its expected contents and was discarded. Nothing was installed. Please try "
        "again. If it keeps happening, do not use this file."};
  }
}

void emit_error(const Emit& emit, const std::string& id, const std::string& message) {
  emit("model-error", {{"id", id}, {"message", message}});
}

void install(const PartialFile& part, const std::filesystem::path& final_path) {
  std::error_code error;
  // The partial file lies in the same folder as the final one, so the rename copies no data and
  // replaces an older file of that name in one step.
  std::filesystem::rename(part.path(), final_path, error);
  if (error) throw Stop{vx::error_text(error)};
}

}  // namespace

std::string sha256_file(const std::filesystem::path& path) {
  std::error_code opened;
  auto file = vx::open_regular_file(path, opened);  // a FIFO named like a model would block the check for good
  if (!file) throw vx::Failure(vx::error_text(opened));
  // From here the descriptor is a plain number that nothing closes by itself, so each way out
  // below closes it.
  int fd = file->release();
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    throw vx::Failure("The digest could not be computed.");
  }
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kHashPiece]);
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kHashPiece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      throw vx::Failure(system_text(error));
    }
    if (n == 0) break;
    if (vx::stopping()) {  // a file of gigabytes takes seconds; the stop does not wait for it
      ::close(fd);
      throw vx::Failure(vx::kClosingSentence);
    }
    EVP_DigestUpdate(context.get(), buffer.get(), std::size_t(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // High half first, then low: byte 0xAF gives "af", and the 32 bytes give 64 characters.
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The Offline Lock is asked before the id is looked up, so under the lock an unknown id gets the
// lock's refusal.
void run_download(const std::filesystem::path& data_dir, const std::string& id, const Emit& emit) {
  auto fail = [&](const std::string& message) { emit_error(emit, id, message); };
  if (auto why = settings::offline_lock_refusal(offline_gate::kRefusal)) {
    fail(*why);
    return;
  }
  const model_catalogue::ModelSpec* spec = model_catalogue::spec_for(id);
  if (!spec) {
    fail("Unknown model " + json_read::quoted_part(id) + ".");
    return;
  }
  download_entry(data_dir, *spec, emit);
}

void download_entry(const std::filesystem::path& data_dir, const model_catalogue::ModelSpec& spec, const Emit& emit) {
  std::string id(spec.id);
  auto fail = [&](const std::string& message) { emit_error(emit, id, message); };
  // Held until this function returns, so it covers the check and the rename too. Two transfers of
  // one id would write the same ".part" file; the second request ends here with a log line and no
  // event.
  auto guard = model_catalogue::DownloadGuard::take(id);
  if (!guard) {
    vx::log("models", "{} is already downloading", id);
    return;
  }
  // A model is the data folder's: none is fetched while the folder is away, and the partial file and the install
  // go through the folder this copy holds, so a move during the download never puts them at the old path.
  if (auto refusal = vx::held_folder_refusal(data_dir / "models")) {
    fail(*refusal);
    return;
  }
  std::filesystem::path folder;
  try {
    folder = vx::through_held_folder(model_catalogue::models_dir(data_dir));
  } catch (const vx::Failure& failure) {
    fail(failure.what());
    return;
  }
  std::filesystem::path final_path = folder / spec.file;
  PartialFile part(folder / (std::string(spec.file) + ".part"));
  Transfer transfer{id, emit, part, 0, 0, 0, 0, std::nullopt};
  // The final name appears after both checks have passed, so a cut or mismatched download leaves a
  // model installed earlier untouched.
  try {
    fetch(transfer, model_catalogue::download_url(spec));
    verify(spec, part);
    install(part, final_path);
  } catch (const Stop& stop) {
    part.discard();
    fail(stop.message);
    return;
  } catch (const CutByTheStop&) {
    part.discard();
    vx::log("models", "the download of {} ended with the stop; its partial file is removed", id);
    return;
  }
  vx::log("models", "downloaded {}", id);
  emit("model-done", id);
}

std::optional<std::string> download_ai_model(const std::filesystem::path& data_dir, const std::string& id, Emit emit) {
  // The thread can outlive this call, so the folder, the id and the emitter are held by the
  // closure itself.
  if (!vx::spawn_background("model-download", [data_dir, id, emit = std::move(emit)] { run_download(data_dir, id, emit); }))
    return std::string(vx::kClosingSentence);
  return std::nullopt;
}

}  // namespace model_download
