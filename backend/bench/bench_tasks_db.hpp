#pragma once
// A tasks database of a benchmark's own in the temporary folder, plain or encrypted, filled once by a statement.
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks.hpp"

namespace bench_tasks_db {

class Folders {
 public:
  explicit Folders(std::string name) : name_(std::move(name)) {}

  std::filesystem::path folder(bool encrypted) const {
    return std::filesystem::temp_directory_path() / ("voxmere-" + name_ + "-bench-" + (encrypted ? "e" : "p"));
  }
  // Points the data folder (and, encrypted, the data lock's key) at the database.
  void use(bool encrypted) const {
    data_lock::set_state({});
    if (encrypted) {
      std::uint8_t bytes[32];
      for (int i = 0; i < 32; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
      data_lock::set_state({data_lock::Phase::Ready, history_key::Key(bytes)});
    }
    data_folder::set_data_dir_override(folder(encrypted));
  }
  void fill_once(bool encrypted, const char* fill) const {
    use(encrypted);
    std::filesystem::remove_all(folder(encrypted));
    auto db = tasks::open_tasks_db();
    sql::exec(db.get(), "BEGIN");
    sql::exec(db.get(), fill);
    sql::exec(db.get(), "COMMIT");
  }
  void remove_both() const {
    for (bool encrypted : {false, true}) std::filesystem::remove_all(folder(encrypted));
  }

 private:
  std::string name_;
};

}  // namespace bench_tasks_db
