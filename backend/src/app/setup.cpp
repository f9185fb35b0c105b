#include "app/setup.hpp"

#include <system_error>

#include "app/encryption_jobs.hpp"
#include "common/log.hpp"
#include "protection/data_folder_privacy.hpp"

namespace setup {

void run(app_handle::AppHandle& app) {
  std::error_code error;
  std::filesystem::create_directories(app.data_dir(), error);
  if (error) vx::log("setup", "could not create the data folder {}: {}", app.data_dir().string(), error.message());
  // On Linux the app data folder and the app local data folder are the same folder.
  data_folder_privacy::restrict_data_folder({app.data_dir()});
  encryption_jobs::start_up(app);
}

}  // namespace setup
