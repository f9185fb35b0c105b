#pragma once
// A test's own data folder: the whole application reads and writes its settings there.
#include <gtest/gtest.h>

#include <string>

#include "common/files.hpp"
#include "platform/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { data_folder::set_data_dir_override(folder.path()); }

  std::filesystem::path settings_file() const { return folder / "settings.json"; }
  void write_settings(const std::string& text) const {
    std::FILE* f = std::fopen(settings_file().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::string read_settings() const { return vx::read_text_file(settings_file()).value_or("<missing>"); }

  TempDir folder;
};

}  // namespace test_support
