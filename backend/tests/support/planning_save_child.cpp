// Runs one day save on a data folder and reports it, for the crash test of the planning saves: prints "start"
// just before the save begins and the save's receipt as one JSON line once it has returned, so that a kill can
// be aimed anywhere inside the save.
// Usage: vx_planning_save_child DATA_DIR KEY_SEED|plain NOW DAY_SAVE_JSON
#include <cstdio>
#include <exception>
#include <string>

#include "common/json.hpp"
#include "platform/data_folder.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql_support.hpp"
#include "tasks/planning.hpp"
#include "tasks/tasks.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: vx_planning_save_child DATA_DIR KEY_SEED|plain NOW DAY_SAVE_JSON\n");
    return 2;
  }
  try {
    data_folder::set_data_dir_override(argv[1]);
    if (std::string(argv[2]) != "plain")
      data_lock::set_state({data_lock::Phase::Ready, sql_support::key_of(std::stoi(argv[2]))});
    const planning::DaySave input = planning::day_save_from_json(vx::json::parse(argv[4]));
    auto db = tasks::open_tasks_db();
    std::printf("start\n");
    std::fflush(stdout);
    const planning::Receipt receipt = planning::save_day(db.get(), reminders::Ctx::create(argv[3], 0), input);
    std::printf("%s\n", planning::receipt_to_json(receipt).dump().c_str());
    std::fflush(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
