/*
 * Gives each test a temporary data folder and replaces the process-wide hooks that the model code
 * reads: the folder, the memory figure, the Offline Lock reader and the engine services. SetUp
 * installs them before the test body, and TearDown takes the last three away again. Tests then
 * steer the code through model files, settings changes and the shared facts object.
 */
#pragma once
// A data folder of the test's own, chosen machine figures and the Offline Lock gate reading its settings: the
// ground of the model and engine tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "assistant/engine/assistant_engine.hpp"
#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/offline_gate.hpp"
#include "platform/data_folder.hpp"
#include "platform/system_facts.hpp"
#include "settings/settings.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"

namespace test_support {

class ModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    // The test and the hook share this object, so a new memory figure takes effect without
    // installing it again.
    facts = std::make_shared<system_facts::MemoryFacts>();
    system_facts::set_facts(facts);
    offline_gate::set_reader([] { return settings::load_settings().offline_lock; });
    assistant_engine::link_engine_services(dictation_services::services());
  }
  void TearDown() override {
    system_facts::set_facts(nullptr);
    offline_gate::set_reader({});
    dictation_services::install_services({});
  }

  std::filesystem::path models() const { return dir.path() / "models"; }
  void put_model_file(const std::string& name, const std::string& bytes = "model") const {
    std::filesystem::create_directories(models());
    std::ofstream(models() / name, std::ios::binary) << bytes;
  }
  bool model_file(const std::string& name) const { return std::filesystem::exists(models() / name); }
  void change(const std::function<void(settings::AppSettings&)>& edit) const {
    ASSERT_EQ(settings::update(edit), std::nullopt);
  }

  TempDir dir;
  std::shared_ptr<system_facts::MemoryFacts> facts;
  LogWatch log;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied, because the pointer from getenv may not survive the setenv below.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object, as a literal does.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace test_support
