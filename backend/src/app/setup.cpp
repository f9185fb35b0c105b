#include "app/setup.hpp"

#include <system_error>

#include "app/encryption_jobs.hpp"
#include "common/log.hpp"

namespace setup {

void run(app_handle::AppHandle& app) {
  std::error_code error;
  std::filesystem::create_directories(app.data_dir(), error);
  if (error) vx::log("setup", "could not create the data folder {}: {}", app.data_dir().string(), error.message());
  encryption_jobs::start_up(app);
}

}  // namespace setup
