// The application with one command that never returns, standing in for any call stuck in the system (a file
// that never answers, a lost network): `backup_list` writes "stuck-call-started" into the data folder and then
// waits for ever on its worker; `greet` does the same on the main thread ("stuck-main-started").
#include <fstream>
#include <future>

#include "app/app_handle.hpp"
#include "app/lib.hpp"

int main(int argc, char** argv) {
  return lib::run(argc, argv, [](command_table::CommandTable& table) {
    table.implement("backup_list", [](app_handle::AppHandle& app, const command_table::Args&) -> command_table::Reply {
      std::ofstream(app.data_dir() / "stuck-call-started") << "waiting\n";
      std::promise<void>().get_future().wait();
      return command_table::ok();
    });
    table.implement("greet", [](app_handle::AppHandle& app, const command_table::Args&) -> command_table::Reply {
      std::ofstream(app.data_dir() / "stuck-main-started") << "waiting\n";
      std::promise<void>().get_future().wait();
      return command_table::ok();
    });
  });
}
