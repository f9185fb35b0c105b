#include "common/offline_gate.hpp"

#include <mutex>
#include <string>

#include "common/failure.hpp"
#include "common/log.hpp"

namespace offline_gate {
namespace {

std::mutex& reader_mutex() {
  static std::mutex mutex;
  return mutex;
}

Reader& installed_reader() {
  static Reader reader;
  return reader;
}

}  // namespace

void set_reader(Reader reader) {
  std::lock_guard lock(reader_mutex());
  installed_reader() = std::move(reader);
}

bool engaged() {
  Reader reader;
  {
    std::lock_guard lock(reader_mutex());
    reader = installed_reader();
  }
  if (!reader) {
    vx::log("offline-lock", "no reader for the switch is installed; not connecting");
    return true;
  }
  try {
    return reader();
  } catch (const std::exception& e) {
    vx::log("offline-lock", "could not read the switch ({}); not connecting", e.what());
    return true;
  }
}

void refuse_if_engaged() {
  if (engaged()) throw vx::Failure(std::string(kRefusal));
}

}  // namespace offline_gate
