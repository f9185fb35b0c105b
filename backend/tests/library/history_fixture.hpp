#pragma once
// A data folder of its own for each test of the history, with the key state reset before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "library/history_db.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"

namespace history_fixture {

inline const history_key::Key kKey = sql_support::key_of(42);

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override(dir.path());
  }
  void TearDown() override {
    data_lock::set_state({});
    data_folder::set_data_dir_override({});
  }
  void encrypt_from_now_on() { data_lock::set_state({data_lock::Phase::Ready, kKey}); }

  std::filesystem::path history_path() const { return dir / history_db::kFileName; }
  std::filesystem::path archive_path() const { return dir.path() / "archive" / history_db::kArchiveFileName; }

  // A connection straight to a file, for building the files the way older releases left them.
  data_lock::Connection raw(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    return data_lock::open(path);
  }

  test_support::TempDir dir;
};

}  // namespace history_fixture
