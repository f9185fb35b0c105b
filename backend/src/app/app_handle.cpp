/*
 * Asks data_folder on each call, so the handle caches no path.
 */
#include "app/app_handle.hpp"

#include "platform/data_folder.hpp"

namespace app_handle {

std::filesystem::path AppHandle::data_dir() const { return data_folder::data_dir(); }

}  // namespace app_handle
