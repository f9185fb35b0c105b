// The open-source notices: a JSON document generated at build time from the dependency lists of this build
// (scripts/gen_notices.py) and embedded in the executable, answered as text.
#include <cstddef>
#include <string>

#include "app/command_bodies.hpp"

namespace open_source_data {
extern const unsigned char kJson[];
extern const std::size_t kJsonSize;
}  // namespace open_source_data

namespace command_bodies {

void install_notices_commands(command_table::CommandTable& table) {
  table.implement("get_open_source_notices", [](auto&, const command_table::Args&) {
    if (open_source_data::kJsonSize == 0) {
      return command_table::fail("The open-source notices could not be found in this copy of the app.");
    }
    return command_table::ok(
        std::string(reinterpret_cast<const char*>(open_source_data::kJson), open_source_data::kJsonSize));
  });
}

}  // namespace command_bodies
