#pragma once
// The setup sequence, run once on the main thread when the event loop has started.
#include "app/app_handle.hpp"

namespace setup {

void run(app_handle::AppHandle& app);

}  // namespace setup
