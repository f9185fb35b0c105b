// A store of the data folder while the folder is moved under the running copy and a new folder is made at its
// path: no byte of the store (its journal included) lands in the new folder, a write after the move is refused
// with the sentence that says the folder moved, and a commit that was under way when the folder moved either
// stands whole in the moved folder or not at all, with no journal left there to undo it later.
//
// Once the store's path, resolved by SQLite through a link on the way to the folder, was not seen as the held
// folder's, so its writes went on after the move; and a journal was made and removed by the folder's old path,
// in the new folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/failure.hpp"
#include "common/folder_state.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) names.push_back(item.path().filename().string());
  return names;
}

// The folder held as a running copy holds its data folder, by the path it was given.
void hold(const fs::path& given) {
  const int fd = ::open(given.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat identity {};
  ASSERT_EQ(::fstat(fd, &identity), 0);
  vx::hold_folder_identity(given, fd, identity);
}

long long rows_in(const fs::path& store) {
  auto db = data_lock::open(store);
  return sql::integer_of(db.get(), "SELECT count(*) FROM notes");
}

struct Case {
  const char* name;
  bool through_a_link;      // the folder's path goes through a link, as a home folder's may
  bool commit_under_way;    // the row is written before the move and committed after it
};

TEST(MovedFolderStore, NoByteLandsInTheFolderMadeAtTheOldPath) {
  const Case cases[] = {
      {"a write after the move", false, false},
      {"a write after the move, the path through a link", true, false},
      {"a commit under way at the move", false, true},
      {"a commit under way at the move, the path through a link", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir place;
    const fs::path real = place / "real";
    fs::create_directories(real / "data");
    fs::create_directory_symlink(real, place / "link");
    const fs::path given = (c.through_a_link ? place / "link" : real) / "data";
    hold(given);
    const fs::path store = given / "voxmere-history.sqlite";
    bool committed = false;
    {
      auto db = data_lock::open(store);
      sql::exec(db.get(), "CREATE TABLE notes (body TEXT)");
      sql::exec(db.get(), "INSERT INTO notes VALUES ('tea at four')");
      std::optional<sql::WriteTransaction> under_way;
      if (c.commit_under_way) {
        under_way.emplace(db.get());
        sql::exec(db.get(), "INSERT INTO notes VALUES ('under way')");
      }
      fs::rename(real / "data", real / "data-moved");
      fs::create_directory(real / "data");
      try {
        if (under_way) under_way->commit();
        else sql::exec(db.get(), "INSERT INTO notes VALUES ('after the move')");
        committed = true;
      } catch (const vx::Failure& refused) {
        if (!c.commit_under_way) EXPECT_EQ(std::string(refused.what()), vx::kFolderMovedSentence);
      } catch (const std::exception& other) {
        ADD_FAILURE() << "refused with no sentence: " << other.what();
      }
      EXPECT_EQ(names_in(real / "data"), std::vector<std::string>{}) << "a byte landed in the new folder";
    }
    if (!c.commit_under_way) EXPECT_FALSE(committed) << "a write after the move was answered as done";
    // Put back, the folder holds what was answered, and no journal is left to change it at the next open.
    fs::remove(real / "data");
    fs::rename(real / "data-moved", real / "data");
    EXPECT_FALSE(fs::exists(real / "data" / "voxmere-history.sqlite-journal")) << "a journal was left behind";
    EXPECT_EQ(rows_in(real / "data" / "voxmere-history.sqlite"), committed ? 2 : 1);
  }
  // The held folder is the process's own: the other tests here go on beside one that stays where it is.
  static const test_support::TempDir stays;
  hold(stays.path());
}

}  // namespace
