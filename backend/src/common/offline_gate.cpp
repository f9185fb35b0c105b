#include "common/offline_gate.hpp"

#include <atomic>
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
  Reader reader;
  {
    std::lock_guard lock(reader_mutex());
    reader = installed_reader();
  }
  if (!reader) {
    if (engaged()) throw vx::Failure(std::string(kRefusal));
    return;
  }
  bool on = true;
  try {
    on = reader();
  } catch (const vx::Failure& cause) {
    // A switch that could not be read for a cause of its own (no descriptor left) is refused with that cause:
    // the lock may well be off, and the person would look for it in Settings.
    vx::log("offline-lock", "could not read the switch ({}); not connecting", cause.what());
    throw;
  } catch (const std::exception& e) {
    vx::log("offline-lock", "could not read the switch ({}); not connecting", e.what());
  }
  if (on) throw vx::Failure(std::string(kRefusal));
}

namespace {

struct Cuts {
  std::shared_mutex handing_over;
  std::atomic<std::uint64_t> count{0};
};
Cuts& cuts() {
  static Cuts kept;
  return kept;
}

}  // namespace

std::uint64_t mark() { return cuts().count.load(); }

bool cut_since(std::uint64_t mark) { return cuts().count.load() != mark; }

void cut_connections() {
  std::unique_lock wait_for_chunks(cuts().handing_over);
  cuts().count.fetch_add(1);
}

std::shared_lock<std::shared_mutex> hold_against_cut() { return std::shared_lock(cuts().handing_over); }

}  // namespace offline_gate
