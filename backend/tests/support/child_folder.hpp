#pragma once
// The crash children's data folder: made if missing, with the assistant on over the local engine and its
// runtime chosen (and the task list on where the child applies cards to tasks).
#include <filesystem>

#include "platform/data_folder.hpp"
#include "settings/settings.hpp"

namespace test_support {

inline void use_child_folder(const char* dir, bool tasks_on) {
  data_folder::set_data_dir_override(dir);
  std::filesystem::create_directories(dir);
  settings::update([&](settings::AppSettings& s) {
    s.assistant_enabled = true;
    s.assistant_engine = "local";
    s.assistant_runtime = true;
    s.assistant_runtime_chosen = true;
    if (tasks_on) s.tasks_enabled = true;
  });
}

}  // namespace test_support
