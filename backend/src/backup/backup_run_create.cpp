#include "backup/backup_run_create.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "backup/backup_run_files.hpp"
#include "backup/backup_run_keys.hpp"
#include "common/files.hpp"

namespace backup_run {
namespace {

namespace fs = std::filesystem;
using backup_data::BackupStores;

constexpr int kRenameTries = 6;
constexpr const char* kFolderMissing = "That folder could not be found. It may be on a drive that is not connected.";
constexpr const char* kNameTooLong =
    "That folder's name is too long for this computer. Choose a folder with a shorter name for the backups.";
constexpr const char* kNotWritable = "Voxmere cannot save into that folder. Choose another folder for the backups.";

BackupError io_of(int error) { return BackupError::io(describe(std::error_code(error, std::generic_category()))); }

// Why the folder cannot hold a backup, when the system tells: a name too long is not a missing folder.
BackupError folder_refusal(const std::error_code& error) {
  if (error == std::errc::filename_too_long) return BackupError::invalid_input(kNameTooLong);
  if (error && error != std::errc::no_such_file_or_directory) return BackupError::io(describe(error));
  return BackupError::invalid_input(kFolderMissing);
}

// The backup's file cannot be made in a folder that is there: the folder cannot be written, whatever the system
// calls it (a folder of the system's own answers "no such file").
BackupError unwritable(int error) {
  if (error == ENOENT || error == EACCES || error == EPERM || error == EROFS)
    return BackupError::invalid_input(kNotWritable);
  if (error == ENAMETOOLONG) return BackupError::invalid_input(kNameTooLong);
  return io_of(error);
}

bool taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails the same way when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string set_id_text(const backup_crypto::Header& header) { return backup_data::hex({header.data() + 48, 16}); }

void stop_if_asked(const std::atomic<std::uint8_t>& cancel) {
  if (cancel.load() != 0) throw BackupError::cancelled();
}

// The file as the writer fills it and as verification or a restore reads it back: a stop is looked at before
// every chunk, so that one long recording, or the reading of a large file, never keeps a stop waiting.
class StoppableSink : public backup_crypto::Sink {
 public:
  StoppableSink(std::unique_ptr<backup_crypto::Sink> sink, const std::atomic<std::uint8_t>& cancel)
      : sink_(std::move(sink)), cancel_(cancel) {}
  void write(const std::uint8_t* data, std::size_t size) override {
    stop_if_asked(cancel_);
    sink_->write(data, size);
  }
  void flush() override { sink_->flush(); }

 private:
  std::unique_ptr<backup_crypto::Sink> sink_;
  const std::atomic<std::uint8_t>& cancel_;
};

class StoppableSource : public backup_crypto::Source {
 public:
  StoppableSource(std::unique_ptr<backup_crypto::Source> source, const std::atomic<std::uint8_t>& cancel)
      : source_(std::move(source)), cancel_(cancel) {}
  std::size_t read(std::uint8_t* out, std::size_t size) override {
    stop_if_asked(cancel_);
    return source_->read(out, size);
  }

 private:
  std::unique_ptr<backup_crypto::Source> source_;
  const std::atomic<std::uint8_t>& cancel_;
};

}  // namespace

std::function<int(const fs::path&, const fs::path&)> RENAME_CALL = rename_no_replace;
std::atomic<int> RENAME_WAIT_MS{400};

std::string candidate_name(const std::string& stamp, unsigned n) {
  std::string name = "Voxmere backup " + stamp;
  if (n > 1) name += " (" + std::to_string(n) + ")";
  return name + ".vxbackup";
}

fs::path partial_of(const fs::path& path) {
  if (!path.has_filename()) return path / ".partial";
  fs::path out = path;
  out.replace_filename(path.filename().string() + ".partial");
  return out;
}

backup_crypto::BackupReader open_unlocked(const fs::path& path, std::optional<std::string_view> passphrase,
                                          const DerivedKeys* keys, const std::atomic<std::uint8_t>* cancel) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);
  if (!file) throw BackupError::io(describe(error));
  std::unique_ptr<backup_crypto::Source> source = std::make_unique<backup_crypto::FileSource>(std::move(*file));
  if (cancel) source = std::make_unique<StoppableSource>(std::move(source), *cancel);
  auto locked = backup_crypto::read_header(std::move(source));
  const vx::SecretBytes* derived = keys && passphrase ? keys->find(locked, *passphrase) : nullptr;
  return std::move(locked).unlock(passphrase, derived);
}

bool rename_with_retries(const fs::path& from, const fs::path& to) {
  int error = 0;
  for (int attempt = 1; attempt <= kRenameTries; ++attempt) {
    error = RENAME_CALL(from, to);
    if (error == 0) return true;
    if (error == EEXIST) return false;
    if (attempt < kRenameTries) std::this_thread::sleep_for(std::chrono::milliseconds(RENAME_WAIT_MS.load()));
  }
  throw io_of(error);
}

vx::ordered_json summary_json(const BackupSummary& s) {
  return {{"path", path_text(s.path)},
          {"name", s.name},
          {"bytes", s.bytes},
          {"protected", s.is_protected},
          {"createdUnix", s.created_unix},
          {"counts", backup_data::counts_json(s.counts)},
          {"kind", s.kind},
          {"seq", s.seq},
          {"setId", s.set_id},
          {"upto", backup_data::marks_json(s.upto)},
          {"notices", s.notices}};
}

BackupSummary create_backup(const fs::path& folder, const BackupStores& stores, const std::string& version,
                            const BackupPlan& plan, const std::atomic<std::uint8_t>& cancel,
                            const backup_data::ProgressFn& progress) {
  if (auto refusal = vx::not_a_folder(folder)) throw BackupError::invalid_input(*refusal + " Choose a folder for the backups.");
  std::error_code error;
  if (!fs::is_directory(folder, error)) throw folder_refusal(error);
  const std::string stamp = local_stamp();
  unsigned n = 1;
  auto next_free = [&] {
    for (;; ++n) {
      fs::path path = folder / candidate_name(stamp, n);
      if (!taken(path) && !taken(partial_of(path))) return path;
    }
  };
  fs::path final_path = next_free();
  const fs::path partial = partial_of(final_path);
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw unwritable(errno);

  try {
    auto owned = std::make_unique<backup_crypto::FileSink>(fd);
    backup_crypto::FileSink* file = owned.get();
    auto writer = backup_crypto::BackupWriter::create(
        std::make_unique<StoppableSink>(std::move(owned), cancel),
        plan.passphrase ? std::optional<std::string_view>(*plan.passphrase) : std::nullopt, plan.settings, plan.set_id);
    const auto header = writer.header();
    const auto exported = backup_data::export_set(writer, stores.sources(version), plan.since, plan.seq,
                                                  plan.includes_audio, cancel, progress);
    writer.write_chunk(true);
    file->drain();  // a full disk is told as too little free space here as everywhere the file is written
    if (::fdatasync(file->fd()) != 0) throw io_of(errno);

    stop_if_asked(cancel);  // the sync of a large file may take a while
    auto reader = open_unlocked(partial, plan.passphrase ? std::optional<std::string_view>(*plan.passphrase)
                                                         : std::nullopt,
                                nullptr, &cancel);
    const auto verified = backup_data::verify(std::move(reader));
    if (verified.counts != exported.counts) throw BackupError::damaged();

    // Never replace a file that took the name meanwhile: on a clash, the next free candidate.
    while (!rename_with_retries(partial, final_path)) {
      ++n;
      final_path = next_free();
    }
    sync_folder(folder);

    BackupSummary summary;
    summary.bytes = fs::file_size(final_path, error);
    if (error) throw BackupError::io(describe(error));  // the file stays: it is whole and proven
    summary.path = final_path;
    summary.name = lossy_utf8(final_path.filename().string());
    summary.is_protected = plan.passphrase.has_value();
    summary.created_unix = verified.manifest.created_unix;
    summary.counts = exported.counts;
    summary.kind = verified.manifest.kind;
    summary.seq = verified.manifest.seq;
    summary.set_id = set_id_text(header);
    summary.upto = exported.upto;
    summary.notices = exported.notices;
    summary.carried = exported.carried;
    return summary;
  } catch (...) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw;
  }
}

}  // namespace backup_run
