/*
 * Decides whether a connection may open by asking the installed reader, and lets running transfers
 * notice a later cut through a counter.
 */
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

bool engaged() { return refusal().has_value(); }

std::optional<std::string> refusal(std::string_view on_sentence) {
  Reader reader;
  {
    std::lock_guard lock(reader_mutex());
    // Copied under the lock but called after its release, so that a slow reader does not hold up
    // set_reader or other callers.
    reader = installed_reader();
  }
  if (!reader) {
    vx::log("offline-lock", "no reader for the switch is installed; not connecting");
    return std::string(on_sentence);
  }
  try {
    if (!reader()) return std::nullopt;
  } catch (const vx::Failure& cause) {
    vx::log("offline-lock", "could not read the switch ({}); not connecting", cause.what());
    return std::string(cause.what());
  } catch (const std::exception& e) {
    // Falls through to on_sentence after logging, so this case refuses as well.
    vx::log("offline-lock", "could not read the switch ({}); not connecting", e.what());
  }
  return std::string(on_sentence);
}

void refuse_if_engaged() {
  if (auto why = refusal()) throw vx::Failure(*why);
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
  // Waits until every shared hold is released, so a thread that has one must not call this. A
  // transfer that takes its hold afterwards sees the new count in cut_since.
  std::unique_lock wait_for_chunks(cuts().handing_over);
  cuts().count.fetch_add(1);
}

std::shared_lock<std::shared_mutex> hold_against_cut() { return std::shared_lock(cuts().handing_over); }

}  // namespace offline_gate
