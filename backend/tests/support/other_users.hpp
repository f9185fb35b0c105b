#pragma once
// Users of this computer other than the test's own, for the checks that the data folder is the person's alone:
// a user made for the test with useradd (only root may) and removed when it goes, and the application's file
// where such a user may run it.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/shell_command.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

// The application's file where another user may run it: the build folder may sit in a folder only its owner can
// enter (a clone into a private temporary folder).
inline const std::string& binary_another_user_runs() {
  static const TempDir place;
  static const std::string copy = [] {
    namespace fs = std::filesystem;
    const fs::path path = place / "voxmere";
    fs::copy_file(VX_BINARY, path, fs::copy_options::overwrite_existing);
    fs::permissions(place.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    return path.string();
  }();
  return copy;
}

// A user made with useradd, with `home` as its home folder (made, and owned by it) and a group of its own;
// removed, with its group, when it goes. `made()` is false where the test is not root or useradd failed.
class LocalUser {
 public:
  LocalUser(const std::string& name, const std::filesystem::path& home) : name_(name) {
    if (::geteuid() != 0) return;
    run_shell("userdel '" + name_ + "' >/dev/null 2>&1");  // left by a run that was killed
    if (run_shell("useradd --create-home --user-group --shell /bin/false --home-dir '" + home.string() + "' '" +
                  name_ + "' 2>&1")
            .status != 0)
      return;
    if (const passwd* entry = ::getpwnam(name_.c_str())) {
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
    }
  }
  ~LocalUser() {
    if (uid_) run_shell("userdel '" + name_ + "' >/dev/null 2>&1");
  }
  LocalUser(const LocalUser&) = delete;
  LocalUser& operator=(const LocalUser&) = delete;
  bool made() const { return uid_.has_value(); }
  uid_t uid() const { return *uid_; }
  gid_t gid() const { return gid_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::optional<uid_t> uid_;
  gid_t gid_ = 0;
};

}  // namespace test_support
