#pragma once
// Where the application keeps its data: "$XDG_DATA_HOME/com.tollanvik.voxmere" (XDG_DATA_HOME defaults to
// ~/.local/share). Tests and the bridge shell point the whole application at another folder with
// `set_data_dir_override`, so that nothing touches a person's data.
#include <filesystem>

namespace data_folder {

inline constexpr const char* kIdentifier = "com.tollanvik.voxmere";

std::filesystem::path data_dir();
void set_data_dir_override(const std::filesystem::path& folder);

}  // namespace data_folder
