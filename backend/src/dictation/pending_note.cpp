/*
 * Keeps at most one pair behind a mutex; taking swaps in nullopt, since a moved-from optional
 * still counts as full.
 */
#include "dictation/pending_note.hpp"

#include <mutex>
#include <utility>

namespace pending_note {
namespace {
std::mutex mutex;
std::optional<Pending> cell;
}  // namespace

void put(Pending pending) {
  std::lock_guard lock(mutex);
  cell = std::move(pending);
}

std::optional<Pending> take() {
  std::lock_guard lock(mutex);
  return std::exchange(cell, std::nullopt);
}

}  // namespace pending_note
